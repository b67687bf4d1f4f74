// What the run's files share about a schedule entry: {position, id, title, time, category}.
#pragma once

#include <cstddef>
#include <string>

#include "runtimer/timer_screen_one.h"

namespace kelvo::runtimer {

// The entry's field at `position`; std::invalid_argument when it has none.
const Value& entry_field(const ScheduleEntry& entry, std::size_t position);
std::string entry_title(const ScheduleEntry& entry);
// The allowance at position 3, from whole minutes to seconds; refused with the event's title
// and the value when it is not whole minutes, negative or too long.
int allowance_seconds(const ScheduleEntry& entry);
// The field at `position`, or no value where the entry is shorter.
Value optional_field(const ScheduleEntry& entry, std::size_t position);

}  // namespace kelvo::runtimer
