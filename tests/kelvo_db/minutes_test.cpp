// The one reading of whole minutes, for every kind of value a file can hold.
#include <gtest/gtest.h>

#include <limits>

#include "kelvo_db/value.h"

namespace kelvo {
namespace {

using Problem = WholeMinutes::Problem;

TEST(ReadMinutes, EveryKindOfValue) {
  const struct {
    Value value;
    std::optional<int> minutes;
    Problem problem;
  } cases[] = {
      {Value(5), 5, Problem::none},
      {Value(0), 0, Problem::none},
      {Value(-1), {}, Problem::negative},
      {Value(35791394), 35791394, Problem::none},  // the most: its seconds still fit an int
      {Value(35791395), {}, Problem::too_long},
      {Value(5.0), 5, Problem::none},  // a real without a fraction
      {Value(-2.0), {}, Problem::negative},
      {Value(2.5), {}, Problem::not_whole},
      {Value(1e300), {}, Problem::too_long},
      {Value(std::numeric_limits<double>::infinity()), {}, Problem::not_whole},
      {Value(" +5 "), 5, Problem::none},  // blanks and a plus sign
      {Value("\t7\n"), 7, Problem::none},
      {Value("5.0"), 5, Problem::none},  // a fraction of zeros
      {Value("5.5"), {}, Problem::not_whole},
      {Value("-3"), {}, Problem::negative},
      {Value("-0"), 0, Problem::none},
      {Value("99999999999999999999"), {}, Problem::too_long},  // more digits than a long long
      {Value("-99999999999999999999"), {}, Problem::negative},
      {Value("1e3"), {}, Problem::not_whole},
      {Value("5 min"), {}, Problem::not_whole},
      {Value("+"), {}, Problem::not_whole},
      {Value(""), {}, Problem::not_whole},
      {Value(), {}, Problem::not_whole},  // no value
  };
  for (const auto& c : cases) {
    const WholeMinutes read = read_minutes(c.value);
    EXPECT_EQ(read.minutes, c.minutes) << c.value;
    EXPECT_EQ(read.problem, c.problem) << c.value;
  }
}

TEST(ValueDisplay, NoValueShowsAsNothingAndPrintsAsNull) {
  EXPECT_EQ(Value().display(), "");
  EXPECT_EQ(Value().repr(), "NULL");
  EXPECT_EQ(Value(5).display(), "5");
}

}  // namespace
}  // namespace kelvo
