// What the browser pages show of a running schedule timer: one immutable snapshot per change,
// built on the GUI thread and read on the server's.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvo::share {

struct TimerColours {
  std::string title_foreground, title_background;
  std::string time_foreground, time_background;
  std::string next_foreground, next_background;
};

// The thin bar of the time used along the top of both windows, while the stages are on.
struct TimerBar {
  bool shown = false;
  double used = 0;     // its share of the width, 0 to 1
  std::string colour;  // the stage's colour

  bool operator==(const TimerBar&) const = default;
};

// The warning and danger stages the count has reached, as the time's colour shows them.
enum class CountStage { counting, warning, danger };

// One event of the schedule as the run knows it; times in seconds since the epoch.
struct EventState {
  std::string title;
  std::optional<long long> planned_start;  // none before the first event the run began with
  int planned_seconds = 0;                 // as scheduled when the run started
  int given_seconds = 0;                   // as the run has it, adjustments and a plan's cuts in
  std::optional<long long> started;        // when it last began in this run
  std::optional<long long> ended;          // when it was last left
  bool current = false;                    // the event on show

  bool operator==(const EventState&) const = default;
};

struct TimerState {
  bool running = false;   // false: no schedule timer open
  std::string title;      // the title label's text (the time-up text once time is up)
  std::string time_text;  // the time label's text, sign included in overtime
  int seconds = 0;        // still to count, counted up, or overtime seconds once time is up
  int remaining = 0;      // still to count (count-up: to the target); minus the overtime once time is up
  CountStage count_stage = CountStage::counting;
  std::string next;    // "NEXT: ..." as the next label shows it
  std::string labels;  // which labels the presentation window shows ("Title, Time, Next", ...)
  bool time_up = false;
  bool paused = false;
  std::string stage;  // "counting", "warning", "danger", "time up" or "paused", as the windows show it
  bool can_previous = false;
  bool can_next = false;
  std::string sign;     // the time-up sign in front of the overtime, "" for none
  std::string message;  // the message to the speaker on show, "" for none
  // As the time label wears them: the warning or danger stage's colour, dimmed while paused.
  TimerColours colours;
  TimerBar bar;
  // Where the show stands, from the first event on: seconds behind (< 0: ahead), the planned
  // and projected ends in seconds since the epoch.
  std::optional<long long> behind_seconds;
  long long planned_end = 0;
  long long projected_end = 0;
  std::string standing;  // as the control window's status line says it, without the time of day
  std::string notice;    // the status line's short notice (a command refused, and why), "" for none
  // On the clock: "pre_show" or "break" while an event waits for its planned start (the time
  // text counts to it), else ""; and "12:30 Lunch must start now" while one is late, else "".
  std::string waiting;
  std::string clock_warning;
  std::vector<EventState> events;

  bool operator==(const TimerState&) const = default;
};

// The snapshot as the pages read it: {"type":"state", ...}, all text JSON-escaped.
std::string state_json(const TimerState& state);

// What the time shows, in one word for the gear that follows it: "counting", "warning",
// "danger", "time up" or "paused"; "" while no timer runs.
std::string stage(const TimerState& state);

// The snapshot as the HTTP API gives it: the time, remaining seconds, title, next, stage,
// behind seconds and message, and the schedule's events with their times.
std::string api_state_json(const TimerState& state);

}  // namespace kelvo::share
