// The run of a schedule as plain values: the position in the schedule, whether the event on
// show counts, stands paused or is in time-up, what it was given and has used, its overtime, and
// where the show stands. No window and no Tk: the control window (TimerScreenOne) drives it and
// shows what it holds, and tests drive it on a clock of their own.
//
// Every time here is whole seconds. A count tick is a prompt, the clock is the truth: each tick
// asks the chain's monotonic deadline how many seconds it stands for.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelvo_db/kelvo_db.h"
#include "runtimer/hard_starts.h"
#include "runtimer/show_standing.h"
#include "runtimer_export.h"
#include "tk/second_chain.h"
#include "tk/wall_clock.h"

namespace kelvo::runtimer {

// The clocks a run reads: the monotonic one for the counts, the time of day for the standing.
// Either left empty reads the process's default (what SecondChain and tk::wall_now read).
struct RunClock {
  tk::SecondChain::Clock steady;
  tk::WallClock wall;
};

// One event of the schedule as the run knows it, times of day: when it was planned to begin
// (none before the first event run), when it began and when it was last left in this run (none
// where the run has not seen it, or resumed past it).
struct EventTimes {
  std::optional<WallTime> planned_start;
  int planned_seconds = 0;  // its allowance as scheduled when the run started
  int given_seconds = 0;    // as the run has it: when left, now, or to come
  std::optional<WallTime> started;
  std::optional<WallTime> left;
};

enum class CountState {
  counting,
  paused,
  time_up,
  off_schedule,  // moved past the last event: nothing is counted
  waiting,       // at an event on the clock before its planned start: nothing is counted yet
};

// What a count tick did.
struct CountTick {
  enum class Outcome {
    nothing,  // paused or off the schedule: the chain ends
    shown,    // a second shown: the chain goes on
    ran_out,  // the allowance is used up: time-up starts
  };
  Outcome outcome = Outcome::nothing;
  int shown = 0;         // seconds on the time label (left, or counted up)
  int seconds_left = 0;  // of the allowance, after this second
  int counted = 0;       // seconds this tick stood for
};

// What an overtime tick shows.
struct OvertimeTick {
  int shown = 0;    // overtime seconds on the time label
  int seconds = 0;  // seconds the tick stood for
};

// What a minute added or taken away (the + and - keys) left the event in.
enum class MinuteChange {
  refused,           // off the schedule, or no room for it
  counting,          // the count goes on (or stays paused) with the new time
  overtime_goes_on,  // in time-up before and after
  back_to_counting,  // a minute added in overtime left time to count
};

// Where an event that was counting stands at a moment on the time of day, worked out from when
// it began and the time its count did not count: each whole second since is a second counted
// (the second running counts, as a tick counts the second it begins), and once they reach the
// time given the rest is overtime, counted from the moment the allowance ran out.
struct ResumedCount {
  int counted = 0;   // seconds of the time given counted, at most all of it
  int overtime = 0;  // seconds past the time given
  bool in_overtime = false;
  std::chrono::milliseconds into_second{0};  // how far into its second the count stands
};
// None when `now` comes before the event's start and its uncounted time (a state no run left).
RUNTIMER_EXPORT std::optional<ResumedCount> count_at(int time_given, WallTime event_start,
                                                     std::chrono::milliseconds uncounted, WallTime now);

// The anchors of the event on show on the time of day, as a resume counts from them.
struct EventAnchors {
  WallTime event_start;                   // its second 0
  std::chrono::milliseconds uncounted{};  // since then, not counted: its pauses
  std::optional<WallTime> paused_at;      // while paused: when the pause began
};

class RUNTIMER_EXPORT RunCore {
 public:
  // mode "Count Down" counts down; any other counts up to the allowance.
  explicit RunCore(std::string mode, RunClock clock = {});

  // The events' allowances in seconds as the schedule has them when the run starts (0 where one
  // cannot be used): the plan the standing measures against. Also the allowances to come until
  // a catch-up plan changes them.
  void plan(std::vector<int> allowances);
  // An allowance of an event to come changed in this run (a catch-up plan accepted).
  void set_allowance(int position, int seconds);

  bool counts_down() const { return mode == "Count Down"; }
  bool on_schedule() const { return index >= 0 && index < schedule_length; }
  CountState state() const;
  // At the last event once its time is up: the run ends normally from there.
  bool ended_normally() const;

  // Leaving the event on show by `step` positions: what it was given is kept for the standing,
  // a pause or time-up ends, the position moves. The counters stay for its record until
  // start_event (or leave_counters when no event is there).
  void move(int step);
  // Starting the event at the position moved to, with its allowance in seconds: the counters
  // start again, its second 0 is due now.
  void start_event(int allowance);
  // As above with the allowance the run has for it.
  void start_event();
  // The counters of the event left, once its record is made.
  void leave_counters();

  // A run on the clock: the planned start of each event. The standing aims at the next hard
  // start ahead of the event on show, then at the plan's end, instead of the end of the
  // allowances from the moment the run began.
  void on_the_clock(ClockRun run);
  const std::optional<ClockRun>& clock_run() const { return on_clock; }
  // The event at the position moved to waits for its planned start (before the show, or a break
  // before a hard start) until start_event; nothing is counted meanwhile.
  void wait_until(WallTime at) { waiting_for = at; }
  bool waiting() const { return waiting_for.has_value(); }
  std::optional<WallTime> waiting_for;
  // The time of day the event on show began.
  std::optional<WallTime> event_began;

  // One count tick. fired: its timer fired it (it stands for every second since its deadline);
  // otherwise it was run directly and stands for one second.
  CountTick count_tick(bool fired);
  // Time-up from now: overtime second 0 is due now.
  void begin_overtime();
  // For a fired tick that found the allowance used up after `counted` of its seconds: overtime
  // second 0 is the second it ran out, however late the tick woke.
  void overtime_from(int counted);
  OvertimeTick overtime_tick(bool fired);

  void pause();
  // The count goes on from now: paused time is not caught up, and is the event's uncounted time.
  void resume();

  // The event's anchors now: read off the monotonic clock's, so that a step of the time of day
  // since the event began is not in them.
  EventAnchors anchors() const;
  // What a resume needs of the event on show, into the state stored: its counters and anchors,
  // and now as the last moment the run went on.
  void note_event(RunState& state) const;

  // The event of a stored run taken up again, once start_event started it at the position
  // stored. One that was counting (or in overtime) counts the time since it stopped: the
  // speaker went on. One paused goes on paused with the counters it had, the time it was down
  // uncounted (the caller pauses it as a pause key would). The state passed run_state_problem.
  struct TakenUp {
    CountState state = CountState::counting;
    std::chrono::milliseconds into_second{0};  // in overtime: for resume_overtime
  };
  TakenUp take_up(const RunState& stored);
  // After begin_overtime for an event taken up in overtime: the overtime goes on from the
  // second it stands in.
  void resume_overtime(std::chrono::milliseconds into_second);

  // Whole minutes of `minutes` the time given can still take under the largest allowance.
  int minutes_that_fit(int minutes) const;
  // The menus' minutes: the time still to count (count-up: the target) and the time given.
  void add_minutes(int minutes);
  void subtract_minutes(int minutes);
  // One minute more or less at once, also in overtime. A minute added in overtime first covers
  // the overtime run so far, and the rest of it is counted again; one taken away in overtime
  // makes that much of the time counted overtime.
  MinuteChange add_one_minute();
  MinuteChange subtract_one_minute();
  // Out of time-up into counting, its second due now.
  void leave_overtime();
  // The subtract menu's minutes, worked out from the time still to count (count-up: the target).
  std::vector<int> subtract_options() const;

  // Seconds counted on the event shown: the count-up's own counter, else the count-down's.
  int counted() const { return counts_down() ? time_used : count_up_time; }
  int& counted_seconds() { return counts_down() ? time_used : count_up_time; }
  // What the time label shows while the count stands paused: the second whose tick counted last
  // (count-down: the time still to count before it; count-up: the seconds before it).
  int shown_paused() const;
  // The seconds counted as the time shows them (a tick counts the second it begins), overtime in.
  int seconds_used_shown() const;

  // Where the show stands at `now` (none before the first event began), and now by the run's
  // clock: the one figure the status line, the catch-up plan and the pages read.
  std::optional<Standing> standing_at(WallTime now) const;
  std::optional<Standing> standing() const { return standing_at(wall_now()); }
  WallTime wall_now() const;
  // Every event of the schedule, in order: planned, given and actual times.
  std::vector<EventTimes> event_times() const;

  std::string mode;
  int index = 0;  // the position of the event on show
  int schedule_length = 0;
  int event_time = 0;  // seconds: still to count (count-down) or the target (count-up)
  int time_given = 0;  // seconds: the allowance as it is recorded, adjustments included
  int time_used = 0;   // seconds counted on the event shown
  int count_up_time = 0;
  int time_up_t = 0;  // overtime seconds: overtime ticks run on the event shown
  bool pause_value = false;
  bool in_time_up = false;

  // Deadlines of the count chain (from the start of the event or a resume) and of the overtime
  // chain (from time-up).
  tk::SecondChain count_chain;
  tk::SecondChain time_up_chain;
  // The ticks of the wait for a planned start, each set for the next whole second before it.
  tk::SecondChain wait_chain;
  // The monotonic moments the run and the event on show began.
  std::optional<tk::SecondChain::TimePoint> run_anchor;
  std::optional<tk::SecondChain::TimePoint> event_anchor;
  // Of the time since event_anchor, what the count did not count (its pauses); and while paused,
  // the monotonic moment the pause began.
  std::chrono::steady_clock::duration uncounted{};
  std::optional<tk::SecondChain::TimePoint> pause_anchor;

  // The run so far, for the standing: when its first event began (time of day), the first event
  // it ran, each event's allowance as scheduled when the run started (the plan) and as the run
  // has it now (0 where unusable). The time given to each event when it was last left goes
  // with the stored run state.
  std::optional<WallTime> run_start;
  int first_run_index = 0;
  std::vector<int> given_when_left;
  std::vector<int> scheduled_seconds;
  std::vector<int> current_seconds;
  // When each event last began and was last left in this run, by its clock.
  std::vector<std::optional<WallTime>> started_at;
  std::vector<std::optional<WallTime>> left_at;

 private:
  std::optional<Standing> standing_on_the_clock(WallTime now) const;
  WallTime as_of_tick(WallTime now) const;
  std::optional<ClockRun> on_clock;
  RunClock clock;
};

}  // namespace kelvo::runtimer
