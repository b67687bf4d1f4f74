/*
 * Reads schedule entry fields by position, where entry_title and allowance_seconds go through the
 * bounds check in entry_field and throw on a short entry, while optional_field gives an empty
 * Value.
 */
#include "runtimer/schedule_entries.h"

#include <stdexcept>

namespace kelvo::runtimer {

const Value& entry_field(const ScheduleEntry& entry, std::size_t position) {
  if (position >= entry.size()) {
    throw std::invalid_argument("schedule entry has no field " + std::to_string(position) + " (it has " +
                                std::to_string(entry.size()) + ")");
  }
  return entry[position];
}

std::string entry_title(const ScheduleEntry& entry) { return entry_field(entry, 2).display(); }

// The allowance at position 3, from whole minutes to seconds.
int allowance_seconds(const ScheduleEntry& entry) {
  const Value& minutes = entry_field(entry, 3);
  const WholeMinutes read = read_minutes(minutes);
  // Position 3 was read above, so position 2 exists too and the title lookup cannot fail here for
  // a short entry.
  std::string what = "event \"" + entry_title(entry) + "\": ";
  switch (read.problem) {
    case WholeMinutes::Problem::none: break;
    case WholeMinutes::Problem::not_whole:
      throw std::invalid_argument(what + "the time must be a whole number of minutes, found " + minutes.repr());
    case WholeMinutes::Problem::negative:
      throw std::invalid_argument(what + "the time must not be negative, found " + minutes.repr());
    case WholeMinutes::Problem::too_long:
      throw std::out_of_range(what + "the time is too long, found " + minutes.repr());
  }
  // Each problem case above throws, so only a good reading gets here: 5 minutes give 300 seconds.
  return *read.minutes * 60;
}

// Returned by value, since a missing field has no object in the entry to refer to.
Value optional_field(const ScheduleEntry& entry, std::size_t position) {
  return position < entry.size() ? entry[position] : Value();
}

}  // namespace kelvo::runtimer
