/*
 * Checks what the operator types and words the summaries of a schedule. The checks share one
 * convention: a function that looks for a problem returns the message to show, or "" when the text
 * will do, and a function that reads a value returns none when it cannot. Typed and stored minutes
 * both go through read_minutes, so a form and a total judge them alike. Nothing is kept between
 * calls, and the summaries get the current time from their caller.
 */
#include "app/input_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvo::app {

std::string trimmed(std::string_view text) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // Cannot fail once a first character was found. For "  Intro " the first is 2 and the last 6, so
  // 5 characters are kept.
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
  // Asked before the general check below, which would also refuse such a number but call it not
  // whole instead of too large.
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
  // A row whose minutes cannot be read adds 0 rather than spoiling the whole total.
  for (const EventRecord& e : events) total += stored_minutes(e.time).value_or(0);
  return total;
}

std::string schedule_summary(int minutes, std::time_t now) {
  std::tm today{};
  localtime_r(&now, &today);
  // Adds elapsed time and converts afterwards, so an end beyond a clock change shows what the
  // clock will really say then.
  std::time_t end = now + static_cast<std::time_t>(minutes) * 60;
  std::tm at{};
  localtime_r(&end, &at);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d", at.tm_hour, at.tm_min);
  std::string text = "Total " + std::to_string(minutes) + " min · ends at " + clock;
  // Days between the two local dates, counted on the calendar rather than in 24-hour steps.
  std::tm midnight_today = today;
  midnight_today.tm_hour = midnight_today.tm_min = midnight_today.tm_sec = 0;
  // Lets mktime work out whether summer time holds at that midnight; the flag copied from later in
  // the day can be wrong on the day the clocks change.
  midnight_today.tm_isdst = -1;
  std::tm midnight_end = at;
  midnight_end.tm_hour = midnight_end.tm_min = midnight_end.tm_sec = 0;
  midnight_end.tm_isdst = -1;
  // Two midnights can be 23 or 25 hours apart, which rounding still makes one day. At 22:30 with
  // 120 minutes the end is 00:30, one date on, hence "tomorrow".
  long days = std::lround(std::difftime(std::mktime(&midnight_end), std::mktime(&midnight_today)) / 86400.0);
  if (days == 1) {
    text += " tomorrow";
  } else if (days > 1) {
    text += " in " + std::to_string(days) + " days";
  }
  return text + " if started now";
}

std::string time_of_day_problem(std::string_view what, std::string_view text) {
  // The entry is optional, so an empty or blank text is no problem; date_problem does the same.
  if (trimmed(text).empty() || parse_time_of_day(text)) return {};
  return std::string(what) + ": “" + trimmed(text) + "” is not a time of day. Type it as " +
         std::string(time_of_day_forms) + ", or leave it empty.";
}

std::string date_problem(std::string_view what, std::string_view text) {
  if (trimmed(text).empty() || parse_date(text)) return {};
  return std::string(what) + ": “" + trimmed(text) +
         "” is not a date. Type it as YYYY-MM-DD, for example 2027-05-14, or leave it empty for the day it runs.";
}

std::string out_of_order_problem(const ClockPlan& plan, const ScheduleClock& clock,
                                 const std::vector<EventRecord>& events) {
  if (!plan.out_of_order) return {};
  // Positions in the event list: late is the event whose time is too early for its place, ahead
  // the one it conflicts with, or negative for the schedule's own start. “B” at 09:30 placed after
  // “A” at 10:00 reads: “B” at 09:30 comes before “A” at 10:00, which is ahead of it.
  const auto [late, ahead] = *plan.out_of_order;
  const auto hard_of = [&](int position) {
    // A negative position turns into a huge index here and fails the bounds check, as does one
    // past the end of a shorter list; the time is then left blank.
    const auto p = static_cast<std::size_t>(position);
    return p < clock.hard_starts.size() && clock.hard_starts[p] ? format_time_of_day(*clock.hard_starts[p])
                                                                : std::string();
  };
  const auto title_of = [&](int position) {
    const auto p = static_cast<std::size_t>(position);
    return p < events.size() ? "“" + events[p].title.display() + "”" : std::string("an event");
  };
  std::string text = "Hard starts out of order: " + title_of(late) + " at " + hard_of(late) + " comes before ";
  if (ahead < 0) {
    text += "the schedule's start at " + (clock.start ? format_time_of_day(*clock.start) : std::string("00:00"));
  } else {
    text += title_of(ahead) + " at " + hard_of(ahead) + ", which is ahead of it";
  }
  return text + ". Change one of the two times, or the order of the events.";
}

std::string clock_duration(int seconds) {
  // Rounds to the nearest minute, halves up, and takes negative times as 0: 89 seconds give
  // "0:01", 90 give "0:02" and 5400 give "1:30".
  const int minutes = (std::max(0, seconds) + 30) / 60;
  const std::string rest = std::to_string(minutes % 60);
  return std::to_string(minutes / 60) + ":" + (rest.size() < 2 ? "0" : "") + rest;
}

std::string planned_summary(int minutes, const ClockPlan& plan, std::time_t now) {
  // The first event may have a gap before it, so the plan begins at its start less that gap;
  // without events it begins and ends at the same moment.
  const std::int64_t start = plan.events.empty() ? plan.end : plan.events.front().at - plan.events.front().gap;
  const CalendarDate first = local_date(start);
  std::string text = "Total " + std::to_string(minutes) + " min · on the plan ";
  // The date is named only when the plan does not begin on today's local date.
  if (first != local_date(now)) text += format_date(first) + " ";
  text += format_time_of_day(local_time_of_day(start)) + " to " + format_time_of_day(local_time_of_day(plan.end));
  // Days between the two dates, on the calendar: noon of each, a day apart whatever the clocks do.
  const CalendarDate last = local_date(plan.end);
  const long days =
      std::lround(static_cast<double>(local_instant(last, 12 * 60) - local_instant(first, 12 * 60)) / 86400.0);
  if (days == 1) {
    text += " the next day";
  } else if (days > 1) {
    text += ", " + std::to_string(days) + " days on";
  }
  int overlaps = 0;
  // Counts the events that overlap, not how long they do.
  for (const PlannedStart& event : plan.events) overlaps += event.overlap > 0 ? 1 : 0;
  if (overlaps > 0) text += overlaps == 1 ? " · 1 overlap" : " · " + std::to_string(overlaps) + " overlaps";
  return text;
}

std::string iso_date(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

}  // namespace kelvo::app
