/*
 * Checks how a loosely typed column value becomes a number of seconds and a text to show. Both
 * functions get the same value, so a case shows that text which is no number is still displayed,
 * while NULL becomes a dash.
 */
#include <gtest/gtest.h>

#include "app/analysis/record_values.h"

namespace kelvo::analysis {
namespace {

TEST(RecordValues, SecondsAndTheirTextFromWhateverTheColumnHolds) {
  struct Case {
    const char* name;
    Value value;
    // Empty means the value is no usable number, which differs from a real zero.
    std::optional<std::int64_t> seconds;
    std::string text;
  };
  // Minutes are never carried into hours, so 7200 gives 120:00, and a minus sign stands once in
  // front of the whole: -65 is -01:05.
  const Case cases[] = {
      {"integer", 390, 390, "06:30"},
      {"zero", 0, 0, "00:00"},
      {"more than 99 minutes", 7200, 7200, "120:00"},
      {"negative", -65, -65, "-01:05"},
      {"real, rounded", 89.6, 90, "01:30"},
      {"text spelling a number", " 75 ", 75, "01:15"},
      {"text with a plus sign", "+75", 75, "01:15"},
      {"text that is no number", "abc", std::nullopt, "abc"},
      {"text with a line break", "a\nb", std::nullopt, "a b"},
      {"empty text", "", std::nullopt, ""},
      {"NULL", Null{}, std::nullopt, "\u2014"},
      {"infinite real", 1e300 * 1e300, std::nullopt, "inf"},
      {"smallest integer", Value(static_cast<long long>(INT64_MIN)), INT64_MIN, "-153722867280912930:07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seconds_of(c.value), c.seconds) << c.name;
    EXPECT_EQ(duration_text(c.value), c.text) << c.name;
  }
}

}  // namespace
}  // namespace kelvo::analysis
