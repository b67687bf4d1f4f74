// The forecast line's texts: clock times of a start plus the figures, and the titles without history.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "app/forecast_line.h"

namespace kelvo::app {
namespace {

class ForecastInUtc : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected texts are clock times, so the time zone has to be fixed before they are formed;
    // tzset makes the C library take up the new TZ. Both act on the whole process, not just on
    // this test.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(ForecastInUtc, TheLikelyEndAndItsRangeAreClockTimesAfterTheStart) {
  const std::time_t start = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
  forecast::ScheduleForecast f;
  f.events_with_history = 3;
  f.planned = 3600;
  f.likely = 4230;  // 22:13:20 + 1:10:30 = 23:23:50
  f.low = 4212;     // 23:23:32
  f.high = 4584;    // 23:29:44
  EXPECT_EQ(likely_end_text(f, start), "likely 23:23 (23:23–23:29) by past runs");
  f.likely = 2 * 3600 - 60 * 13 - 20;  // exactly midnight
  f.low = f.likely - 1;                // a second before it
  f.high = f.likely + 60 * 61;         // 01:01
  EXPECT_EQ(likely_end_text(f, start), "likely 00:00 (23:59–01:01) by past runs");
  // A range within one minute of the clock is that one time.
  f.likely = 4230;  // 23:23:50
  f.low = 4212;     // 23:23:32
  f.high = 4239;    // 23:23:59
  EXPECT_EQ(likely_end_text(f, start), "likely 23:23 by past runs");
  f.high = 4240;  // 23:24:00
  EXPECT_EQ(likely_end_text(f, start), "likely 23:23 (23:23–23:24) by past runs");
  f.events_with_history = 0;  // nothing to forecast from
  EXPECT_EQ(likely_end_text(f, start), "");
}

TEST(ForecastLineTexts, TitlesWithoutHistoryAreCountedAndNamed) {
  forecast::ScheduleForecast f;
  f.events_with_history = 1;
  EXPECT_EQ(no_history_text(f), "");
  f.without_history = {"Questions"};
  EXPECT_EQ(no_history_text(f), "No past runs: Questions (their planned minutes count)");
  f.without_history = {"Questions", "Panel", "Prayer"};
  EXPECT_EQ(no_history_text(f), "No past runs for 3 titles: Questions, Panel, Prayer (their planned minutes count)");
  // The three titles are still set, yet the text names none of them: a count of zero takes
  // precedence over the list.
  f.events_with_history = 0;
  EXPECT_EQ(no_history_text(f), "No past runs yet: the likely end shows once its events have run.");
}

}  // namespace
}  // namespace kelvo::app
