// What the main window accepts from the operator before anything reaches the store.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The day's date as the analysis records are filed: YYYY-MM-DD in local time.
std::string iso_date(std::time_t when);

}  // namespace kelvo::app
