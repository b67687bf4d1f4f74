/*
 * Checks what the operator types and words the totals and dates shown. The checks return a
 * message, or an empty string when the input is fine. Typed and stored minutes both go through
 * read_minutes, so one rule decides for both.
 */
#include "app/input_checks.h"

#include <cmath>
#include <cstdio>

namespace kelvo::app {

std::string trimmed(std::string_view text) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  // Blank text has no last character to find either, and substr would throw on this position.
  // Otherwise "  5 min " has first 2 and last 6, giving the 5 characters "5 min".
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

std::optional<int> parse_minutes(std::string_view text) { return read_minutes(Value(text)).minutes; }

std::string title_problem(std::string_view title) {
  if (trimmed(title).empty()) return "Give the event a title.";
  return {};
}

std::string minutes_problem(std::string_view minutes) {
  if (trimmed(minutes).empty()) return "Give the event its minutes.";
  // Asked before the general test below, which also fails for such a number but would give the
  // less exact message.
  if (read_minutes(Value(minutes)).problem == WholeMinutes::Problem::too_long) {
    return "That is more minutes than the timers can count (at most " + std::to_string(max_minutes) + ").";
  }
  if (!parse_minutes(minutes)) return "Minutes must be a whole number from 0 up, such as 5.";
  return {};
}

std::string schedule_name_problem(std::string_view name) {
  if (trimmed(name).empty()) return "Give the schedule a name.";
  return {};
}

std::optional<int> stored_minutes(const Value& time) { return read_minutes(time).minutes; }

int total_minutes(const std::vector<EventRecord>& events) {
  int total = 0;
  // Minutes that are refused add 0 rather than spoiling the total.
  for (const EventRecord& e : events) total += stored_minutes(e.time).value_or(0);
  return total;
}

std::string schedule_summary(int minutes, std::time_t now) {
  std::tm today{};
  localtime_r(&now, &today);
  // Widened before multiplying, so that a large total does not overflow int.
  std::time_t end = now + static_cast<std::time_t>(minutes) * 60;
  std::tm at{};
  localtime_r(&end, &at);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d", at.tm_hour, at.tm_min);
  std::string text = "Total " + std::to_string(minutes) + " min · ends at " + clock;
  // Days between the two local dates, counted on the calendar rather than in 24-hour steps.
  std::tm midnight_today = today;
  midnight_today.tm_hour = midnight_today.tm_min = midnight_today.tm_sec = 0;
  // mktime works out itself whether summer time holds at midnight, which may differ from now on
  // the day of a change.
  midnight_today.tm_isdst = -1;
  std::tm midnight_end = at;
  midnight_end.tm_hour = midnight_end.tm_min = midnight_end.tm_sec = 0;
  midnight_end.tm_isdst = -1;
  // Such a day lasts 23 or 25 hours, about 0.96 or 1.04 of 86400 seconds; rounding makes either 1.
  long days = std::lround(std::difftime(std::mktime(&midnight_end), std::mktime(&midnight_today)) / 86400.0);
  if (days == 1) {
    text += " tomorrow";
  } else if (days > 1) {
    text += " in " + std::to_string(days) + " days";
  }
  return text + " if started now";
}

std::string iso_date(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

}  // namespace kelvo::app
