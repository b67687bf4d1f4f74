/*
 * Turns text into times of day and dates and back, converts between local time and epoch seconds,
 * and lays a schedule's events out on that clock. Planning works on instants: a hard start goes
 * through local_date to find its day and local_instant to become seconds again, while followers
 * are plain sums of seconds. The conversions go through the C library's local time, so results
 * depend on the time zone in force. The parsers answer bad input with an empty optional; the
 * formatters expect values already in range.
 */
#include "kelvo_db/clock_plan.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>

namespace kelvo {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The digits of text as a number; none where text is empty or holds anything else.
std::optional<int> digits(std::string_view text) {
  // Four digits, the width of a year, keep the value at or below 9999, so the sum cannot overflow.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::tm local_tm(std::int64_t instant) {
  const auto t = static_cast<std::time_t>(instant);
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

constexpr std::int64_t day_seconds = 24 * 60 * 60;

// Day 31 January becomes day 32 of January, which mktime turns into 1 February. Noon keeps an
// hour's clock change from tipping the result into a neighbouring date.
CalendarDate next_day(CalendarDate date) {
  std::tm noon{};
  noon.tm_year = date.year - 1900;
  noon.tm_mon = date.month - 1;
  noon.tm_mday = date.day + 1;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  std::mktime(&noon);  // normalises the day past the month's end
  return {noon.tm_year + 1900, noon.tm_mon + 1, noon.tm_mday};
}

}  // namespace

std::optional<TimeOfDay> parse_time_of_day(std::string_view text) {
  text = trimmed(text);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() - colon - 1 != 2) return std::nullopt;
  const auto hours = digits(text.substr(0, colon));
  const auto minutes = digits(text.substr(colon + 1));
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return *hours * 60 + *minutes;
}

std::string format_time_of_day(TimeOfDay minute) {
  const auto two = [](int n) { return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)}; };
  return two(minute / 60) + ":" + two(minute % 60);
}

std::optional<CalendarDate> parse_date(std::string_view text) {
  text = trimmed(text);
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = digits(text.substr(0, 4));
  const auto month = digits(text.substr(5, 2));
  const auto day = digits(text.substr(8, 2));
  if (!year || !month || !day || *year < 1970 || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
  const int length = lengths[*month - 1] + (*month == 2 && leap ? 1 : 0);
  if (*day > length) return std::nullopt;
  return CalendarDate{*year, *month, *day};
}

std::string format_date(CalendarDate date) {
  const auto padded = [](int n, std::size_t width) {
    auto s = std::to_string(n);
    return std::string(s.size() < width ? width - s.size() : 0, '0') + s;
  };
  return padded(date.year, 4) + "-" + padded(date.month, 2) + "-" + padded(date.day, 2);
}

std::int64_t local_instant(CalendarDate date, TimeOfDay minute) {
  // The local time as one comparable number: minutes from year 0 by the calendar shown.
  const auto shown = [](const std::tm& t) {
    // Every month counts as 31 days, so the number orders times correctly but differences between
    // two of them are not real minutes. Seconds are left out.
    return ((static_cast<std::int64_t>(t.tm_year) * 12 + t.tm_mon) * 31 + t.tm_mday - 1) * 1440 + t.tm_hour * 60 +
           t.tm_min;
  };
  std::tm wanted{};
  wanted.tm_year = date.year - 1900;
  wanted.tm_mon = date.month - 1;
  wanted.tm_mday = date.day;
  wanted.tm_hour = minute / 60;
  wanted.tm_min = minute % 60;
  const std::int64_t key = shown(wanted);
  // Read once as standard time and once as summer time: where either reads back as the time
  // wanted it is real, the earlier one where both do (the autumn's repeated hour).
  std::optional<std::int64_t> best;
  std::int64_t low = 0, high = 0;
  bool first = true;
  // Each pass starts from a fresh copy because mktime rewrites its argument. With clocks going
  // from 02:00 to 03:00, 02:30 reads back as 03:30 taken as standard time and as 01:30 taken as
  // summer time, so neither matches and the two instants bracket the gap.
  for (const int dst : {0, 1}) {
    std::tm asked = wanted;
    asked.tm_isdst = dst;
    const auto at = static_cast<std::int64_t>(std::mktime(&asked));
    if (shown(local_tm(at)) == key && (!best || at < *best)) best = at;
    low = first ? at : std::min(low, at);
    high = first ? at : std::max(high, at);
    first = false;
  }
  if (best) return *best;
  // In the spring's gap: the first instant the clocks show a later time, the end of the gap.
  while (high - low > 1) {
    const std::int64_t middle = low + (high - low) / 2;
    (shown(local_tm(middle)) < key ? low : high) = middle;
  }
  return high;
}

CalendarDate local_date(std::int64_t instant) {
  const std::tm t = local_tm(instant);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

TimeOfDay local_time_of_day(std::int64_t instant) {
  const std::tm t = local_tm(instant);
  return t.tm_hour * 60 + t.tm_min;
}

ClockPlan plan_on_the_clock(std::int64_t start, const std::vector<int>& allowances,
                            const std::vector<std::optional<TimeOfDay>>& hard_starts) {
  ClockPlan plan;
  std::int64_t follow = start;  // where the next event starts by the allowances ahead of it
  std::int64_t anchor = start;  // the hard start ahead, or the schedule's start
  int anchor_position = -1;
  for (std::size_t i = 0; i < allowances.size(); ++i) {
    PlannedStart event{.at = follow};
    const auto hard = i < hard_starts.size() ? hard_starts[i] : std::nullopt;
    if (hard) {
      // The day comes from the anchor, not from follow, so long events ahead cause an overlap
      // instead of pushing the hard start to tomorrow. From 09:00 with a two-hour event ahead, a
      // 10:00 hard start stays at 10:00 with an overlap of 3600.
      CalendarDate day = local_date(anchor);
      std::int64_t at = local_instant(day, *hard);
      if (at < anchor) {
        day = next_day(day);
        at = local_instant(day, *hard);
        // After 23:30, 00:10 is 40 minutes on and accepted; after 10:00, 09:00 is 23 hours on and
        // reported. The reported event still keeps its next-day instant and becomes the anchor for
        // later ones.
        if (at - anchor > day_seconds / 2 && !plan.out_of_order)
          plan.out_of_order = std::pair{static_cast<int>(i), anchor_position};
      }
      event = {.at = at,
               .hard = true,
               .overlap = static_cast<int>(std::max<std::int64_t>(0, follow - at)),
               .gap = static_cast<int>(std::max<std::int64_t>(0, at - follow))};
      anchor = at;
      anchor_position = static_cast<int>(i);
    }
    plan.events.push_back(event);
    // Counting from event.at means an overlap is not carried past a hard start. A negative
    // allowance counts as zero.
    follow = event.at + std::max(0, allowances[i]);
  }
  plan.end = follow;
  return plan;
}

std::int64_t planned_start(const ScheduleClock& clock, CalendarDate today) {
  return local_instant(clock.date.value_or(today), clock.start.value_or(0));
}

}  // namespace kelvo
