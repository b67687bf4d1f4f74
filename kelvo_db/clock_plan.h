// A schedule on the clock: the time of day it is planned to start (and, if given, the date), and
// the events that must start at a time of day (hard starts); the others follow on by their
// allowances. Plain values in local time, and the plan worked out from them once, for the
// editor's Starts column and for the run alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo_db_export.h"

namespace kelvo {

// Minutes after local midnight, 0 to 1439.
using TimeOfDay = int;

// "9:30", "09:30", "14:05" (24-hour, two digits of minutes); none for anything else ("25:00",
// "9.30", "12:60", text, blanks around it are allowed).
KELVO_DB_EXPORT std::optional<TimeOfDay> parse_time_of_day(std::string_view text);
// "09:30".
KELVO_DB_EXPORT std::string format_time_of_day(TimeOfDay minute);
// How a message names the forms parse_time_of_day takes.
inline constexpr std::string_view time_of_day_forms = "HH:MM on the 24-hour clock, for example 09:30 or 14:05";

struct CalendarDate {
  int year = 1970, month = 1, day = 1;
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};
// "YYYY-MM-DD" of a real day; none otherwise.
KELVO_DB_EXPORT std::optional<CalendarDate> parse_date(std::string_view text);
KELVO_DB_EXPORT std::string format_date(CalendarDate date);

// The instant a local time of day falls on a date, in seconds since the epoch, by the TZ in
// force. A time the clocks skip (spring forward) falls on the instant after the gap; a time that
// comes twice (autumn) on the first of them.
KELVO_DB_EXPORT std::int64_t local_instant(CalendarDate date, TimeOfDay minute);
// The local date and time of day (whole minutes) of an instant.
KELVO_DB_EXPORT CalendarDate local_date(std::int64_t instant);
KELVO_DB_EXPORT TimeOfDay local_time_of_day(std::int64_t instant);

struct ScheduleClock {
  std::optional<TimeOfDay> start;                     // none: the schedule is not on the clock
  std::optional<CalendarDate> date;                   // none: the day it runs
  std::vector<std::optional<TimeOfDay>> hard_starts;  // by position in the schedule
  bool on_the_clock() const { return start.has_value(); }
  friend bool operator==(const ScheduleClock&, const ScheduleClock&) = default;
};

struct PlannedStart {
  std::int64_t at = 0;  // seconds since the epoch
  bool hard = false;
  int overlap = 0;  // a hard start: seconds the events ahead of it run past it on the plan
  int gap = 0;      // a hard start: seconds of break before it on the plan
  friend bool operator==(const PlannedStart&, const PlannedStart&) = default;
};

struct ClockPlan {
  std::vector<PlannedStart> events;  // by position
  std::int64_t end = 0;              // the last event's planned end
  // A hard start that comes before the one ahead of it (the first one named): its position and
  // the position of the hard start (or, -1, the schedule's start) it falls before.
  std::optional<std::pair<int, int>> out_of_order;
};

// The plan of a schedule that starts at `start` (seconds since the epoch), with each event's
// allowance in seconds and its hard start, if any (missing entries: none). A follower starts when
// the event ahead of it ends by its allowance; a hard start at its time of day on the first day
// that puts it at or after the hard start ahead of it, or the schedule's start (so 00:10 after a
// 23:30 start is the next day). One that would fall more than 12 hours on and earlier in the day
// is out of order rather than the next day's.
KELVO_DB_EXPORT ClockPlan plan_on_the_clock(std::int64_t start, const std::vector<int>& allowances,
                                            const std::vector<std::optional<TimeOfDay>>& hard_starts);

// The instant a schedule on the clock is planned to start, for a run on `today`: its date if it
// has one, else today.
KELVO_DB_EXPORT std::int64_t planned_start(const ScheduleClock& clock, CalendarDate today);

}  // namespace kelvo
