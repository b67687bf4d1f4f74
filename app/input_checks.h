// What the main window accepts from the operator before anything reaches the store.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo_db/clock_plan.h"
#include "kelvo_db/kelvo_db.h"

namespace kelvo::app {

// Minutes typed by the operator, read as the timers read an allowance (read_minutes); none
// for anything they would refuse.
std::optional<int> parse_minutes(std::string_view text);
// The same rule for a whole number of seconds.
inline std::optional<int> parse_seconds(std::string_view text) { return parse_minutes(text); }

// The message to show for a bad title, minutes or schedule name; empty when the input is fine.
std::string title_problem(std::string_view title);
std::string minutes_problem(std::string_view minutes);
std::string schedule_name_problem(std::string_view name);

std::string trimmed(std::string_view text);

// An event's minutes as stored, read as the timers read them (read_minutes): none for anything
// they would refuse, so the total shown is the total a run counts.
std::optional<int> stored_minutes(const Value& time);
int total_minutes(const std::vector<EventRecord>& events);

// "Total 18 min · ends at 14:32 if started now"; the end is local time, "tomorrow" past midnight.
std::string schedule_summary(int minutes, std::time_t now);

// Schedules on the clock. The message for a time of day or a date the operator typed that
// parse_time_of_day / parse_date refuse (`what` names the field: "Starts at"); empty when the
// input is fine or empty (empty: none).
std::string time_of_day_problem(std::string_view what, std::string_view text);
std::string date_problem(std::string_view what, std::string_view text);
// The message for a plan whose hard starts are out of order, naming both events (or the event and
// the schedule's start); empty when they are in order. events: the schedule's, by position.
std::string out_of_order_problem(const ClockPlan& plan, const ScheduleClock& clock,
                                 const std::vector<EventRecord>& events);
// Seconds as hours and minutes, "0:15", "1:05" (rounded to the minute).
std::string clock_duration(int seconds);
// "Total 70 min · on the plan 23:30 to 00:40 the next day"; with a date that is not today's, the
// date first ("on the plan 2027-05-14 09:30 to 12:45"); overlaps counted after it.
std::string planned_summary(int minutes, const ClockPlan& plan, std::time_t now);

// The day's date as the analysis records are filed: YYYY-MM-DD in local time.
std::string iso_date(std::time_t when);

}  // namespace kelvo::app
