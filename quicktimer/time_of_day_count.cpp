/*
 * Turns typed text into a time of day, and a time of day into a count of real seconds from a given
 * instant. read_count_to strips the blanks and a leading "until" and leaves the rest to
 * parse_time_of_day. count_to puts the target on today's local date and moves it one date on when
 * that instant is not ahead. The other two functions word the result or the refusal, and nothing
 * is kept between calls.
 */
#include "quicktimer/time_of_day_count.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace kelvo::quicktimer {

namespace {

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Steps the calendar date rather than adding 86400 seconds, so a day of 23 or 25 hours still leads
// to the next date; 31 December gives 1 January.
CalendarDate next_day(CalendarDate date) {
  using namespace std::chrono;
  const year_month_day day{sys_days(year_month_day{year(date.year), month(static_cast<unsigned>(date.month)),
                                                   std::chrono::day(static_cast<unsigned>(date.day))}) +
                           days(1)};
  return {static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())),
          static_cast<int>(static_cast<unsigned>(day.day()))};
}

}  // namespace

std::optional<TimeOfDay> read_count_to(std::string_view typed) {
  std::string_view text = trim(typed);
  constexpr std::string_view until = "until";
  // The longer-than test also makes the character after the word safe to index. Without a blank
  // there, as in "until14:30", the text goes to the parser whole.
  if (text.size() > until.size() &&
      std::equal(until.begin(), until.end(), text.begin(),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }) &&
      std::isspace(static_cast<unsigned char>(text[until.size()])) != 0) {
    text.remove_prefix(until.size());
  }
  return parse_time_of_day(text);
}

std::string count_to_refusal(std::string_view typed) {
  return "\"" + std::string(trim(typed)) + "\" is not a time of day: type " + std::string(time_of_day_forms) +
         ", or \"until 14:30\".";
}

CountTo count_to(std::int64_t now, TimeOfDay target) {
  CountTo count;
  count.target = target;
  const CalendarDate today = local_date(now);
  count.at = local_instant(today, target);
  // At 20:00 a target of 09:00 lies 11 hours back, so it becomes tomorrow's, 13 hours or 46800
  // seconds ahead if the clocks don't change.
  if (count.at <= now) {
    count.tomorrow = true;
    count.at = local_instant(next_day(today), target);
  }
  count.seconds = static_cast<int>(std::max<std::int64_t>(1, count.at - now));
  return count;
}

std::string count_to_line(const CountTo& count) {
  return "Counting to " + format_time_of_day(count.target) + (count.tomorrow ? " tomorrow" : " today");
}

}  // namespace kelvo::quicktimer
