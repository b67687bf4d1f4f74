#include "app/analysis/record_values.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/display_rules.h"

namespace kelvo::analysis {

std::optional<std::int64_t> seconds_of(const Value& value) {
  if (value.is_integer()) return value.integer();
  if (value.is_real()) {
    double v = value.real();
    // Beyond this a double is no longer a count of seconds anyone recorded.
    if (!std::isfinite(v) || std::fabs(v) > 1e15) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(v));
  }
  if (!value.is_text()) return std::nullopt;
  const std::string& text = value.text();
  std::size_t begin = text.find_first_not_of(" \t");
  std::size_t end = text.find_last_not_of(" \t");
  if (begin == std::string::npos) return std::nullopt;
  const char* first = text.data() + begin;
  const char* last = text.data() + end + 1;
  if (*first == '+') ++first;  // from_chars takes a minus sign but not a plus
  std::int64_t seconds = 0;
  auto [stop, error] = std::from_chars(first, last, seconds);
  if (error != std::errc() || stop != last || first == last) return std::nullopt;
  return seconds;
}

std::string duration_text(std::int64_t seconds) {
  // The smallest value has no positive counterpart; a second less is shown instead.
  if (seconds == std::numeric_limits<std::int64_t>::min()) ++seconds;
  if (seconds < 0) return "-" + time_text(-seconds);
  return time_text(seconds);
}

std::string duration_text(const Value& value) {
  if (value.is_null()) return "\u2014";
  if (auto seconds = seconds_of(value)) return duration_text(*seconds);
  return one_line(value.display());
}

std::string text_of(const Value& value) { return value.is_null() ? std::string() : value.display(); }

std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return text;
}

}  // namespace kelvo::analysis
