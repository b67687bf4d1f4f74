/*
 * Works out when a run should end and when it will, and turns that into text.
 * where_the_show_stands sums seconds from a RunSoFar and the time it is handed; its Standing then
 * travels in a StatusLine to status_line_parts, and joined makes one line of the parts. Nothing is
 * kept between calls, but the clock texts depend on the system's time zone.
 */
#include "runtimer/show_standing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numeric>

namespace kelvo::runtimer {

namespace {

using std::chrono::seconds;

// A count beyond the list is cut to its size. The 0LL start makes the additions run in long long,
// so many large int allowances do not overflow.
long long sum(const std::vector<int>& values, std::size_t count) {
  count = std::min(count, values.size());
  return std::accumulate(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count), 0LL);
}

// Whole seconds, counted up to a tenth of a second early.
long long whole_seconds(std::chrono::system_clock::duration span) {
  // 4.95 s counts as 5 and 4.85 s as 4. The floor also rounds downwards for a time before the
  // start.
  return std::chrono::floor<seconds>(span + std::chrono::milliseconds(100)).count();
}

std::tm local(WallTime at) {
  // to_time_t may round or truncate a fraction, so the cut to whole seconds is made first.
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<seconds>(at));
  std::tm parts{};
  localtime_r(&t, &parts);
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += "  ·  ";
    text += part;
  }
  return text;
}

}  // namespace

WallTime later_by(WallTime at, double seconds) {
  constexpr double limit = 5e9;  // seconds, about 158 years: far inside the clock's range
  // Must come before llround, which has no valid result for these: infinities become the limit and
  // NaN, failing both comparisons, becomes 0.
  if (!std::isfinite(seconds)) seconds = seconds > 0 ? limit : (seconds < 0 ? -limit : 0);
  const auto whole = static_cast<long long>(std::llround(std::clamp(seconds, -limit, limit)));
  return at + std::chrono::seconds(whole);
}

Standing where_the_show_stands(const RunSoFar& run, WallTime now) {
  const long long planned = sum(run.allowances, run.allowances.size());
  // From the start to the projected end: the time so far, what is left of the running event
  // and the events to come.
  long long projected = whole_seconds(now - run.start) + sum(run.to_come, run.to_come.size());
  // Given 300 and used 120 leaves 180; used 320 leaves 0, as the overrun is already in the time
  // since the start. A negative used counts as 0.
  if (run.running) projected += std::max(run.running->given - std::max(run.running->used, 0), 0);
  Standing standing;
  // With allowances of 300 and 600, 320 s gone in the first event and 600 to come: 920 - 900 = 20
  // s behind.
  standing.behind = projected - planned;
  standing.planned_end = later_by(run.start, static_cast<double>(planned));
  standing.projected_end = later_by(standing.planned_end, static_cast<double>(standing.behind));
  return standing;
}

std::string duration_text(long long value) {
  const long long s = value < 0 ? -value : value;
  char text[40];
  if (s >= 3600) {
    // 3725 gives 1:02:05; below an hour, 135 gives 2:15.
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

std::string ahead_behind_text(long long behind) {
  if (behind == 0) return "on time";
  return duration_text(behind) + (behind > 0 ? " behind" : " ahead");
}

std::string time_of_day_text(WallTime at) {
  const std::tm parts = local(at);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

std::string end_time_text(WallTime at) {
  const std::tm parts = local(at);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", parts.tm_hour, parts.tm_min);
  return text;
}

std::vector<std::string> status_line_parts(const StatusLine& line) {
  // The time of day must stay the first part: standing_text drops it by position.
  std::vector<std::string> parts{time_of_day_text(line.now)};
  if (line.standing.aim.empty()) {
    parts.push_back("Planned end " + end_time_text(line.standing.planned_end));
    parts.push_back("Projected end " + end_time_text(line.standing.projected_end));
  } else {
    parts.push_back(line.standing.aim + ": projected " + end_time_text(line.standing.projected_end));
  }
  if (line.likely_end) parts.push_back("likely end " + end_time_text(*line.likely_end));
  parts.push_back(ahead_behind_text(line.standing.behind));
  return parts;
}

std::string status_line_text(const StatusLine& line) { return joined(status_line_parts(line)); }

std::string standing_text(const Standing& standing) {
  // The empty time here is formatted and then skipped by begin() + 1; likely_end is unset, so that
  // part never appears.
  const std::vector<std::string> parts = status_line_parts({{}, standing});
  return joined(std::vector<std::string>(parts.begin() + 1, parts.end()));
}

std::string presentation_line_text(const StatusLine& line) {
  return joined({time_of_day_text(line.now), ahead_behind_text(line.standing.behind)});
}

}  // namespace kelvo::runtimer
