/*
 * Renders a stored value as text for people and for messages, and reads whole numbers and minute
 * counts out of values of mixed kinds. Both text forms share one rendering of numbers, and differ
 * in that repr() quotes and escapes text and names a null. On the reading side, whole_number()
 * settles whether there is a whole number at all, and read_minutes() then applies the range.
 */
#include "kelvo_db/value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelvo {

namespace {

std::string real_text(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  std::string text = buffer;
  // Shortest form that reads back as the same double.
  for (int precision = 1; precision < 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, v);
    if (std::strtod(buffer, nullptr) == v) {
      text = buffer;
      break;
    }
  }
  // The n in the set matches "nan" and "inf", which must not get a ".0".
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string Value::display() const {
  if (is_null()) return {};
  if (is_integer()) return std::to_string(integer());
  if (is_real()) return real_text(real());
  return text();
}

std::string Value::repr() const {
  if (is_null()) return "NULL";
  if (!is_text()) return display();
  std::string out = "\"";
  for (char c : text()) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      // Control bytes (a blob's, say) as escapes: a message naming the value stays readable.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::optional<long double> whole_number(const Value& value) {
  if (value.is_integer()) return static_cast<long double>(value.integer());
  if (value.is_real()) {
    const double real = value.real();
    // An infinity equals its own trunc(), so it needs the separate finite test.
    if (!std::isfinite(real) || real != std::trunc(real)) return std::nullopt;
    return real;
  }
  if (!value.is_text()) return std::nullopt;
  std::string_view text = value.text();
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  std::string_view fraction = text.substr(digits);
  // "5.0" leaves ".0", and "5." leaves a lone point; both pass. "5.5" and "1e3" are refused for
  // what follows the digits, ".5" and "+-5" for having no digit at the front.
  if (digits == 0 || (!fraction.empty() &&
                      (fraction.front() != '.' || fraction.find_first_not_of('0', 1) != std::string_view::npos))) {
    return std::nullopt;
  }
  long long whole = 0;
  long double magnitude = HUGE_VALL;  // more digits than a long long holds
  // from_chars takes no leading plus, hence the sign stripped above. When the digits overflow it
  // reports an error and the infinity stays.
  if (std::from_chars(text.data(), text.data() + digits, whole).ec == std::errc()) {
    magnitude = static_cast<long double>(whole);
  }
  return negative ? -magnitude : magnitude;
}

WholeMinutes read_minutes(const Value& value) {
  using Problem = WholeMinutes::Problem;
  const std::optional<long double> whole = whole_number(value);
  if (!whole) return {std::nullopt, Problem::not_whole};
  if (*whole < 0) return {std::nullopt, Problem::negative};
  // Both range tests must come before the cast, since converting an infinity to int is undefined.
  // "-0" passes as 0, and 35791394 is the largest count accepted.
  if (*whole > static_cast<long double>(max_minutes)) return {std::nullopt, Problem::too_long};
  return {static_cast<int>(*whole), Problem::none};
}

std::ostream& operator<<(std::ostream& out, const Value& value) { return out << value.repr(); }

}  // namespace kelvo
