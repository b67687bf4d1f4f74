// A value as SQLite stores it: no value, integer, real or text (a blob is read as text).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelvo_db_export.h"

namespace kelvo {

struct Null {
  friend bool operator==(Null, Null) { return true; }
};

class KELVO_DB_EXPORT Value {
 public:
  using Storage = std::variant<Null, std::int64_t, double, std::string>;

  Value() = default;
  Value(Null) {}
  Value(int v) : v_(std::int64_t{v}) {}
  Value(long v) : v_(std::int64_t{v}) {}
  Value(long long v) : v_(std::int64_t{v}) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}

  bool is_null() const { return std::holds_alternative<Null>(v_); }
  bool is_integer() const { return std::holds_alternative<std::int64_t>(v_); }
  bool is_real() const { return std::holds_alternative<double>(v_); }
  bool is_text() const { return std::holds_alternative<std::string>(v_); }

  // Each throws std::bad_variant_access when the value holds another kind.
  std::int64_t integer() const { return std::get<std::int64_t>(v_); }
  double real() const { return std::get<double>(v_); }
  const std::string& text() const { return std::get<std::string>(v_); }

  const Storage& storage() const { return v_; }

  // Exact: the kind and the value must both match (the integer 5 is not the text "5").
  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

  // The value as shown to a person: 5, 2.5, the text itself, or nothing for no value.
  std::string display() const;
  // A readable, unambiguous form for tests, logs and messages: NULL, 5, 2.5, "text" (quotes,
  // backslashes and control bytes escaped: "a \"b\"\x01").
  std::string repr() const;

 private:
  Storage v_;
};

KELVO_DB_EXPORT std::ostream& operator<<(std::ostream& out, const Value& value);

// The whole number a value stands for: an integer, a real without a fraction, or a text
// spelling one (blanks around it, a sign and a fraction of zeros allowed: " +5 ", "5.0");
// none otherwise. A text of more digits than a long long holds gives an infinity of its sign.
KELVO_DB_EXPORT std::optional<long double> whole_number(const Value& value);

// The one reading of an allowance in whole minutes, for every part that reads one (the timers,
// the main window's total, its dialogs, the CSV import): a whole_number from 0 to max_minutes.
inline constexpr long long max_minutes = 2147483647LL / 60;  // the timers count an event's seconds in an int
struct WholeMinutes {
  enum class Problem { none, not_whole, negative, too_long };
  std::optional<int> minutes;  // set exactly when problem is none
  Problem problem = Problem::none;
};
KELVO_DB_EXPORT WholeMinutes read_minutes(const Value& value);

// One row as a sequence of values in the table's column order.
using Row = std::vector<Value>;

}  // namespace kelvo
