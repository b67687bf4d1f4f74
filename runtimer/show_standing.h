// Where the show stands: the run's planned end, its projected end and how far ahead or behind
// it is, worked out from the run so far and the time of day, and the status line that shows
// them. Plain values and free functions: nothing here touches a window or a clock. The run
// (RunCore) works the standing out here once; every view reads that one figure.
//
// The planned end is the run's start plus the allowances as the schedule had them when the run
// started: nothing done during the run moves it. The projected end is now + what is left of the
// running event (its time given less its time used, none in overtime) + the allowances the
// events after it have now. So minutes added or taken away, overruns, early finishes, a pause
// and the cuts of an accepted catch-up plan all move the projected end, and behind = projected
// end - planned end.
//
// Going back (PREVIOUS) runs an event again from its whole allowance; the time already spent on
// it stays spent (it is in the time of day), so the show is that much later.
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
  WallTime start;  // when the run's first event began
  // Seconds: each event of the run as scheduled when it started, in order: the plan.
  std::vector<int> allowances;
  // Seconds: the events after the running one as the run has them now (a plan's cuts in).
  std::vector<int> to_come;
  std::optional<RunningEvent> running;  // none once the run is past its last event
};

struct Standing {
  WallTime planned_end;
  WallTime projected_end;
  long long behind = 0;  // seconds the projected end is later than the planned one; < 0: ahead
  // On the clock, aimed at the next hard start: its name ("12:30 Lunch"), the ends being its
  // planned and projected starts; "" when aimed at the end.
  std::string aim;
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
