// Changes to a whole schedule, each in one commit: a failure or a crash halfway leaves all of
// its events as they were.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kelvo_db/clock_plan.h"
#include "kelvo_db/kelvo_db.h"

namespace kelvo::app {

// Moves every event of the schedule `from` into `to`; returns how many moved, 0 when there is
// no schedule `from` (any longer).
std::size_t rename_schedule(KelvoDb& store, const std::string& from, const std::string& to);

// Moves the event `id` one place up (step -1) or down (step +1) in its schedule. The store lists
// a schedule in id order, so the events from the first one that changes place on are given new
// ids in the new order. Returns the event's position afterwards (from 0); none when it is not in
// the schedule (any longer). At the top or the bottom nothing is written.
std::optional<std::size_t> move_within(KelvoDb& store, const std::string& schedule, const Value& id, int step);

// Copies every event of `from`, in order, into the new schedule `to`, with its planned start and
// hard starts; returns how many. 0, and
// nothing written, when `from` has no events or `to` has some already.
std::size_t duplicate_schedule(KelvoDb& store, const std::string& from, const std::string& to);

// What a schedule holds, without the ids of its rows: its events' titles and minutes in order,
// and its planned start with the hard starts by position.
struct ScheduleEvent {
  Value title, time;
  friend bool operator==(const ScheduleEvent&, const ScheduleEvent&) = default;
};
struct ScheduleContent {
  std::string name;
  std::vector<ScheduleEvent> events;  // none: there is no such schedule
  ScheduleClock clock;
  friend bool operator==(const ScheduleContent&, const ScheduleContent&) = default;
};

std::vector<ScheduleContent> read_schedules(KelvoDb& store, const std::vector<std::string>& names);

struct Replaced {
  bool done = false;
  std::string changed;  // when not done: the first schedule that did not hold what was expected
};

// Makes the schedules hold `wanted` (the same names as `expected`, in the same order), provided
// they hold `expected` now; otherwise writes nothing. An event that stays (the same title and
// minutes, or an event of the same schedule edited in place) keeps its row and every column of it.
Replaced replace_schedules(KelvoDb& store, const std::vector<ScheduleContent>& expected,
                           const std::vector<ScheduleContent>& wanted);

}  // namespace kelvo::app
