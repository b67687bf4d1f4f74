// The starts of a run's events on their way to the store: each event's actual start and what
// moved the run to it, noted when it starts, and its planned start when the schedule is on the
// clock, handed over with the event's record when it is left. Plain C++, no Tk.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kelvo_db/clock_plan.h"
#include "kelvo_db/timing_record.h"
#include "runtimer/start_cause.h"
#include "runtimer_export.h"

namespace kelvo::runtimer {

class RUNTIMER_EXPORT EventStarts {
 public:
  // Each event's planned start by position, in Unix seconds; empty (the default) for a schedule
  // not on the clock. May be given once the run began: it is read when an event is left.
  void plan(std::vector<std::optional<std::int64_t>> planned);
  const std::vector<std::optional<std::int64_t>>& planned() const { return planned_; }

  // The event at `position` began at `at` (Unix seconds), moved to by `cause`.
  void started(int position, std::int64_t at, StartCause cause);
  // Whether a start was noted since the last one taken.
  bool noted() const { return noted_.has_value(); }
  // The start of the event being left, for its record: the schedule's name and the run's first
  // start (Unix seconds) name the run. None when no start was noted since the last one taken.
  std::optional<StartLogEntry> take(const Value& schedule, std::int64_t run);
  // The record as the queue takes it: with the start of the event left when one was noted;
  // `timed` false for an event that left no timing record.
  std::optional<PendingRecord> with_start(PendingRecord record, const Value& schedule, std::int64_t run);

 private:
  struct Noted {
    int position = 0;
    std::int64_t at = 0;
    StartCause cause = StartCause::key;
  };
  std::vector<std::optional<std::int64_t>> planned_;
  std::optional<Noted> noted_;
};

// Each event's planned start from the plan of a schedule on the clock; empty for one not on the
// clock (whose plan means nothing).
RUNTIMER_EXPORT std::vector<std::optional<std::int64_t>> planned_starts(const ScheduleClock& clock,
                                                                        const ClockPlan& plan);

}  // namespace kelvo::runtimer
