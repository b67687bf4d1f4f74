/*
 * Checks the reading and writing of times and dates, their conversion to instants in the local
 * zone, and the plan built from event lengths and hard starts. Conversion depends on the
 * process-wide TZ setting, so a test that needs it first creates an InZone, which must outlive its
 * calls. The plan tests use UTC, where minutes of the day and real minutes agree.
 */
#include "kelvo_db/clock_plan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace kelvo {
namespace {

// Sets TZ for one test and puts back what was there.
class InZone {
 public:
  explicit InZone(const char* zone) {
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TZ")) before = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~InZone() {
    // No value means TZ was not set at all, which differs from set but empty, so it is removed
    // again.
    if (before) setenv("TZ", before->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  InZone(const InZone&) = delete;
  InZone& operator=(const InZone&) = delete;

 private:
  std::optional<std::string> before;
};

TEST(TimeOfDay, TakesTheTwentyFourHourFormsOnly) {
  // Outer spaces and a one-digit hour are accepted, but minutes need two digits: " 14:05 " is
  // 14·60 + 5 = 845, while "12:5" is refused.
  const struct {
    const char* text;
    std::optional<TimeOfDay> minute;
  } cases[] = {
      {"09:30", 570}, {"9:30", 570}, {" 14:05 ", 845}, {"00:00", 0},   {"23:59", 1439},
      {"25:00", {}},  {"24:00", {}}, {"9.30", {}},     {"12:60", {}},  {"12:5", {}},
      {"", {}},       {"noon", {}},  {":30", {}},      {"123:00", {}}, {"-1:00", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_time_of_day(c.text), c.minute) << '"' << c.text << '"';
  EXPECT_EQ(format_time_of_day(570), "09:30");
}

TEST(CalendarDates, TakeRealDaysOnly) {
  EXPECT_EQ(parse_date("2027-02-28"), (CalendarDate{2027, 2, 28}));
  EXPECT_EQ(parse_date("2028-02-29"), (CalendarDate{2028, 2, 29}));
  EXPECT_FALSE(parse_date("2027-02-29"));
  EXPECT_FALSE(parse_date("2027-13-01"));
  EXPECT_FALSE(parse_date("27-01-01"));
  EXPECT_EQ(format_date({2027, 3, 5}), "2027-03-05");
}

TEST(LocalInstants, CountRealSecondsAcrossTheChangesOfTheClocks) {
  const InZone berlin("Europe/Berlin");
  // 2027-03-28: 02:00 CET becomes 03:00 CEST; 2027-10-31: 03:00 CEST becomes 02:00 CET.
  EXPECT_EQ(local_instant({2027, 3, 28}, 3 * 60) - local_instant({2027, 3, 28}, 1 * 60), 3600);
  EXPECT_EQ(local_instant({2027, 3, 28}, 2 * 60 + 30), local_instant({2027, 3, 28}, 3 * 60))
      << "a time the clocks skip falls on the end of the gap";
  // Two hours on the clock, but the hour from 02:00 runs twice, so three pass.
  EXPECT_EQ(local_instant({2027, 10, 31}, 3 * 60) - local_instant({2027, 10, 31}, 1 * 60), 3 * 3600);
  EXPECT_EQ(local_time_of_day(local_instant({2027, 10, 31}, 2 * 60 + 30)), 150);
  EXPECT_EQ(local_instant({2027, 10, 31}, 2 * 60 + 30) - local_instant({2027, 10, 31}, 1 * 60 + 30), 3600)
      << "the repeated hour is read as its first time";
}

TEST(ClockPlans, FollowersFollowAndHardStartsKeepTheirTime) {
  const InZone utc("UTC");
  const auto at = [](TimeOfDay m) { return local_instant({2027, 6, 1}, m); };
  // 09:00 start: 60 min, 30 min, Lunch hard at 12:30 (two hours of break before it), 45 min from
  // 13:30, Talk hard at 13:00 (75 minutes of overlap).
  const auto plan = plan_on_the_clock(at(540), {3600, 1800, 3600, 2700, 600}, {{}, {}, 750, {}, 780});
  ASSERT_EQ(plan.events.size(), 5U);
  EXPECT_EQ(plan.events[0], (PlannedStart{.at = at(540)}));
  EXPECT_EQ(plan.events[1], (PlannedStart{.at = at(600)}));
  EXPECT_EQ(plan.events[2], (PlannedStart{.at = at(750), .hard = true, .gap = 2 * 3600}));
  EXPECT_EQ(plan.events[3], (PlannedStart{.at = at(810)}));
  EXPECT_EQ(plan.events[4], (PlannedStart{.at = at(780), .hard = true, .overlap = 75 * 60}));
  // The end is where the last event finishes, 13:10, even though the fourth runs on until 14:15.
  EXPECT_EQ(plan.end, at(790));
  EXPECT_FALSE(plan.out_of_order);
}

TEST(ClockPlans, CrossMidnightButNameHardStartsOutOfOrder) {
  const InZone utc("UTC");
  const auto at = [](TimeOfDay m) { return local_instant({2027, 6, 1}, m); };
  const auto late = plan_on_the_clock(at(23 * 60 + 30), {3600, 1800}, {{}, 10});
  EXPECT_EQ(late.events[1].at, at(23 * 60 + 30) + 40 * 60) << "00:10 after a 23:30 start is the next day";
  // The first event ends at 00:30, 20 minutes after the second's hard start.
  EXPECT_EQ(late.events[1].overlap, 20 * 60);
  EXPECT_FALSE(late.out_of_order);

  const auto backwards = plan_on_the_clock(at(540), {3600, 600, 600}, {{}, 750, 660});
  ASSERT_TRUE(backwards.out_of_order);
  // The offending event comes first, then the one it should follow: event 2 at 11:00 is behind
  // event 1 at 12:30.
  EXPECT_EQ(*backwards.out_of_order, (std::pair{2, 1}));
}

}  // namespace
}  // namespace kelvo
