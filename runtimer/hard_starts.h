// A run on the clock: the planned start of each event of the schedule (from plan_on_the_clock,
// the one plan), the hard starts among them, and what the run makes of them: the event that must
// start now because the one ahead of it is still running at its time, and the break before a
// hard start the show reached early. Plain values and free functions, no Tk.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelvo_db/clock_plan.h"
#include "runtimer/show_standing.h"
#include "runtimer_export.h"

namespace kelvo::runtimer {

struct ClockRun {
  ClockPlan plan;                   // by position in the schedule
  std::vector<std::string> titles;  // by position
};

// The plan of a schedule on the clock for a run opened at `now`: planned on its date if it has
// one, else today; a start without a date more than 12 hours ahead is yesterday's (a show past
// midnight opened after it began). Allowances in seconds, by position.
RUNTIMER_EXPORT ClockRun clock_run(const ScheduleClock& clock, const std::vector<int>& allowances,
                                   std::vector<std::string> titles, WallTime now);

RUNTIMER_EXPORT WallTime instant(std::int64_t epoch_seconds);
// The planned start of the event at a position.
RUNTIMER_EXPORT WallTime planned_at(const ClockRun& run, int position);
RUNTIMER_EXPORT bool is_hard_start(const ClockRun& run, int position);
// The first hard start after `position`; none when no hard start follows it.
RUNTIMER_EXPORT std::optional<int> next_hard_start(const ClockRun& run, int position);

// Whether the event at `position`, moved to by `step`, waits for its planned start, and until
// when: the show's first event (none begun yet) before its planned start, a hard start reached
// early on the way forward (a break). None once its time has come, and on the way back.
RUNTIMER_EXPORT std::optional<WallTime> start_wait(const ClockRun& run, int position, bool show_begun, int step,
                                                   WallTime now);

// "12:30 Lunch": a hard start as the windows name it.
RUNTIMER_EXPORT std::string hard_start_name(const ClockRun& run, int position);
// Whole seconds from now until `at`, counted up (a second begun is a second left); 0 once passed.
RUNTIMER_EXPORT long long seconds_until(WallTime at, WallTime now);

// The event after the running one is a hard start whose time has come while the running one
// still runs: its position and the seconds since its time.
struct MustStart {
  int position = 0;
  long long overdue = 0;
  friend bool operator==(const MustStart&, const MustStart&) = default;
};
RUNTIMER_EXPORT std::optional<MustStart> must_start(const ClockRun& run, int running, WallTime now);
// "12:30 Lunch must start now".
RUNTIMER_EXPORT std::string must_start_text(const ClockRun& run, const MustStart& due);
// Whether a run moves on by itself to an event that must start: after `grace` seconds past its
// time; never without a grace (the setting off).
RUNTIMER_EXPORT bool moves_on_by_itself(const MustStart& due, std::optional<int> grace);

// "Break — 12:30 Lunch in 6:10": the show waiting, early, for a hard start.
RUNTIMER_EXPORT std::string break_text(const ClockRun& run, int position, WallTime now);
// "Starts in 12:34", then "Starting…" at the planned start.
RUNTIMER_EXPORT std::string pre_show_text(long long seconds_left);

// The grace setting's choices ("Off", "0:30", "1 min", "2 min", "5 min") and their seconds.
RUNTIMER_EXPORT const std::vector<std::string>& grace_choices();
RUNTIMER_EXPORT std::optional<int> grace_seconds(const std::string& choice);

}  // namespace kelvo::runtimer
