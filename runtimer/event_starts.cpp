/*
 * Keeps the start of the event now running until that event is left, then turns it into a log
 * entry. started fills noted_, and take empties it and looks up the planned start by position in
 * planned_. with_start joins the entry to the event's record.
 */
#include "runtimer/event_starts.h"

#include <string>
#include <utility>

namespace kelvo::runtimer {

void EventStarts::plan(std::vector<std::optional<std::int64_t>> planned) { planned_ = std::move(planned); }

// A second start before a take replaces the first.
void EventStarts::started(int position, std::int64_t at, StartCause cause) { noted_ = Noted{position, at, cause}; }

std::optional<StartLogEntry> EventStarts::take(const Value& schedule, std::int64_t run) {
  if (!noted_) return std::nullopt;
  // Emptied as it is read, so one start is logged once.
  const Noted noted = *std::exchange(noted_, std::nullopt);
  // Stays a default Value when the position has no planned start, as with an empty planned_.
  Value planned;
  if (noted.position >= 0 && static_cast<std::size_t>(noted.position) < planned_.size()) {
    if (const std::optional<std::int64_t>& at = planned_[static_cast<std::size_t>(noted.position)]) {
      planned = Value(static_cast<long long>(*at));
    }
  }
  return StartLogEntry{Value(static_cast<long long>(run)),
                       schedule,
                       Value(noted.position),
                       planned,
                       Value(static_cast<long long>(noted.at)),
                       Value(std::string(start_cause_name(noted.cause)))};
}

std::optional<PendingRecord> EventStarts::with_start(PendingRecord record, const Value& schedule, std::int64_t run) {
  record.start = take(schedule, run);
  // Either part alone is enough to keep the record.
  if (!record.timed && !record.start) return std::nullopt;  // nothing to write
  return record;
}

std::vector<std::optional<std::int64_t>> planned_starts(const ScheduleClock& clock, const ClockPlan& plan) {
  if (!clock.on_the_clock()) return {};
  std::vector<std::optional<std::int64_t>> starts;
  starts.reserve(plan.events.size());
  for (const PlannedStart& event : plan.events) starts.emplace_back(event.at);
  return starts;
}

}  // namespace kelvo::runtimer
