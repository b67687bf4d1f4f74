// Reading analysis values that may not be what the timers write: another program may have
// stored text, reals or NULL in the integer columns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kelvo_db/value.h"

namespace kelvo::analysis {

// Whole seconds from an integer, a real (rounded) or a text spelling a whole number; none otherwise.
std::optional<std::int64_t> seconds_of(const Value& value);

// Seconds as the timers show them ("06:30", "120:00"); "-01:05" for a negative value, a dash
// for NULL and the text itself for a text that is not a number.
std::string duration_text(const Value& value);
std::string duration_text(std::int64_t seconds);

// A title or date as text: NULL is empty, numbers as SQLite would print them.
std::string text_of(const Value& value);

// Line breaks and tabs as spaces, for a one-line cell or chart label.
std::string one_line(std::string text);

}  // namespace kelvo::analysis
