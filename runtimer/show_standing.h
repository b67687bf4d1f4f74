// Where the show stands: the run's planned end, its projected end and how far ahead or behind
// it is, worked out from the run so far and the time of day, and the status line that shows
// them. Plain values and free functions: nothing here touches a window or a clock.
//
// A pause counts as time lost: the room waits while the count stands still, so the wall-clock
// time a run stands paused makes the show that much later. Everything follows from the time of
// day: the projected end is now + what is left of the running event + the allowances of the
// events after it, and ahead/behind is projected end - planned end. Without a pause that is
// the sum over the finished events of (time used - time given) plus the running event's
// overtime; with one, the pause comes on top.
//
// The finished events are the ones before the running event. Going back (PREVIOUS) runs an
// event again from its whole allowance, so the event left and the one run again are no longer
// finished; the time already spent on them stays spent (it is in the time of day), so the
// show is that much later. The plan is the run's events with their allowances, changed by the
// time added or taken away on the finished events and the running one (the changes made on an
// event that is run again are dropped with its run).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "runtimer_export.h"

namespace kelvo::runtimer {

using WallTime = std::chrono::system_clock::time_point;

// The event being counted, as its time shows.
struct RunningEvent {
  int given = 0;  // seconds: its allowance with the time added and taken away (count-up: the target)
  int used = 0;   // seconds counted on it so far, its overtime included
};

struct RunSoFar {
  WallTime start;               // when the run's first event began
  std::vector<int> allowances;  // seconds: each event of the run as scheduled, in order
  // Seconds given to each finished event (the first ones of allowances), time added and taken
  // away included; the running event is the one after them.
  std::vector<int> finished_given;
  std::optional<RunningEvent> running;  // none once the run is past its last event
};

struct Standing {
  WallTime planned_end;
  WallTime projected_end;
  long long behind = 0;  // seconds the projected end is later than the planned one; < 0: ahead
  friend bool operator==(const Standing&, const Standing&) = default;
};

// The standing at `now`. The time since the start counts in whole seconds, as the ticks do: a
// change between two ticks stands with the last of them, and a tick that fires up to a tenth
// of a second early still counts its second.
RUNTIMER_EXPORT Standing where_the_show_stands(const RunSoFar& run, WallTime now);

// `seconds` after `at` (before, when negative), held within a century and a half either way:
// allowances of millions of minutes, summed, must not overflow the clock's nanoseconds.
RUNTIMER_EXPORT WallTime later_by(WallTime at, double seconds);

// A duration as m:ss, as h:mm:ss from an hour on; the sign is left out.
RUNTIMER_EXPORT std::string duration_text(long long seconds);
// "2:15 behind", "0:40 ahead" or "on time".
RUNTIMER_EXPORT std::string ahead_behind_text(long long behind);
// The local time of day as HH:MM:SS, and as HH:MM for the ends.
RUNTIMER_EXPORT std::string time_of_day_text(WallTime at);
RUNTIMER_EXPORT std::string end_time_text(WallTime at);

// What the control window's status line shows.
struct StatusLine {
  WallTime now;
  Standing standing;
  std::optional<WallTime> likely_end;  // by the past runs of the events left, when known
};
// The status line's parts in the order shown, and the line they make.
RUNTIMER_EXPORT std::vector<std::string> status_line_parts(const StatusLine& line);
RUNTIMER_EXPORT std::string status_line_text(const StatusLine& line);
// The presentation window's line, where it shows one: the time of day and ahead/behind.
RUNTIMER_EXPORT std::string presentation_line_text(const StatusLine& line);
// The status line without the time of day, for a page whose own clock may be wrong.
RUNTIMER_EXPORT std::string standing_text(const Standing& standing);

}  // namespace kelvo::runtimer
