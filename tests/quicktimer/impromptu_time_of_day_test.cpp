// The impromptu timer's count to a time of day: the arithmetic on a fixed clock in Berlin's
// time (across both changes of the clocks), and the real entry typed into with real keys
// through the X server.
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quicktimer/time_of_day_count.h"
#include "tests/quicktimer/impromptu_support.h"
#include "tests/support/child_process.h"

namespace kelvo::test {
namespace {

using quicktimer::count_to;
using quicktimer::CountTo;
using quicktimer::read_count_to;

// Local time by the TZ given, for as long as it lives.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* was = std::getenv("TZ")) before = was;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (before) {
      ::setenv("TZ", before->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> before;
};

// Unix seconds of a UTC time, written out so that no function under test works them out.
std::int64_t utc(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return static_cast<std::int64_t>(::timegm(&t));
}

TEST(ImpromptuCountTo, WhatTheEntryTakes) {
  struct Case {
    const char* typed;
    std::optional<int> minute;
  };
  const Case cases[] = {
      {"14:30", 14 * 60 + 30},
      {"until 14:30", 14 * 60 + 30},
      {"  Until   9:05 ", 9 * 60 + 5},  // any case, blanks around and between
      {"UNTIL 00:00", 0},
      {"23:59", 23 * 60 + 59},
      {"25:00", std::nullopt},  // no such hour
      {"12:60", std::nullopt},  // no such minute
      {"9.30", std::nullopt},   // not the clock's colon
      {"until", std::nullopt},
      {"until14:30", std::nullopt},
      {"14:30 until", std::nullopt},
      {"half past two", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_count_to(c.typed), c.minute) << '"' << c.typed << '"';
  EXPECT_EQ(quicktimer::count_to_refusal(" 9.30 "),
            "\"9.30\" is not a time of day: type HH:MM on the 24-hour clock, for example 09:30 or 14:05, or "
            "\"until 14:30\".");
}

TEST(ImpromptuCountTo, RealSecondsToTheTimeTodayOrTomorrow) {
  TimeZone berlin("Europe/Berlin");
  struct Case {
    const char* what;
    std::int64_t now;
    int target;
    int seconds;
    bool tomorrow;
  };
  const Case cases[] = {
      // 12:00 CET, winter: an hour ahead of UTC
      {"later today", utc(2026, 12, 31, 11, 0), 14 * 60 + 30, 2 * 3600 + 1800, false},
      {"one second to go", utc(2026, 12, 31, 13, 29) + 59, 14 * 60 + 30, 1, false},
      {"the time now is tomorrow's", utc(2026, 12, 31, 13, 30), 14 * 60 + 30, 24 * 3600, true},
      {"passed: tomorrow, across the new year", utc(2026, 12, 31, 14, 0), 14 * 60 + 30, 23 * 3600 + 1800, true},
      // 29 March 2026, 01:00 CET: the clocks skip from 02:00 to 03:00
      {"spring forward, the hour skipped", utc(2026, 3, 29, 0, 0), 4 * 60, 2 * 3600, false},
      {"spring forward, into the gap", utc(2026, 3, 29, 0, 0), 2 * 60 + 30, 3600, false},
      {"spring forward tomorrow: 23 hours on the clock", utc(2026, 3, 28, 22, 0), 22 * 60, 22 * 3600, true},
      // 25 October 2026, 01:00 CEST: the clocks go back from 03:00 to 02:00
      {"fall back, the hour twice", utc(2026, 10, 24, 23, 0), 4 * 60, 4 * 3600, false},
      {"fall back tomorrow: 23 hours on the clock", utc(2026, 10, 24, 21, 0), 22 * 60, 24 * 3600, true},
  };
  for (const Case& c : cases) {
    const CountTo count = count_to(c.now, c.target);
    EXPECT_EQ(count.seconds, c.seconds) << c.what;
    EXPECT_EQ(count.tomorrow, c.tomorrow) << c.what;
    EXPECT_EQ(count.at, c.now + c.seconds) << c.what;
  }
  EXPECT_EQ(quicktimer::count_to_line(count_to(utc(2026, 12, 31, 14, 0), 14 * 60 + 30)), "Counting to 14:30 tomorrow");
  EXPECT_EQ(quicktimer::count_to_line(count_to(utc(2026, 12, 31, 7, 0), 9 * 60)), "Counting to 09:00 today");
}

class ImpromptuTimeOfDay : public ImpromptuTest {};

// The managed window titled Impromptu (the presentation window has the same title but no frame).
std::string control_window_x_id() {
  interp().update();
  std::istringstream ids(program_output({"xdotool", "search", "--onlyvisible", "--name", "^Impromptu$"}));
  for (std::string id; ids >> id;) {
    if (id.empty() || !std::isdigit(static_cast<unsigned char>(id[0]))) continue;
    if (program_output({"xwininfo", "-id", id}).find("Override Redirect State: no") != std::string::npos) return id;
  }
  ADD_FAILURE() << "no managed window titled Impromptu";
  return {};
}

// Keys pressed, or a text typed, at the control window.
void press(const std::vector<std::string>& keys, const std::string& how = "key") {
  const std::string id = control_window_x_id();
  ASSERT_FALSE(id.empty());
  std::vector<std::string> argv{"xdotool", "windowactivate", "--sync", id, how, "--delay", "30"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  ASSERT_EQ(run_program(argv), 0);
  take_x_events();
}

std::string shown_time() { return ImpromptuScreenOne::time_str->get(); }

TEST_F(ImpromptuTimeOfDay, TypedTimesCountInRealSecondsAndTomorrowIsSaidPlainly) {
  TimeZone berlin("Europe/Berlin");
  // 01:00 on the night the clocks skip an hour: 04:00 is two real hours away, not three.
  clock.set_time_of_day(tk::WallTime(std::chrono::seconds(utc(2026, 3, 29, 0, 0))));
  auto one = open();
  EXPECT_EQ(one->keys_hint.cget("-text"),
            "Up/Down set minutes \u00b7 T counts to a time of day \u00b7 space starts \u00b7 Esc closes");

  press({"t"});
  ASSERT_TRUE(one->time_of_day->is_open());
  // The digits go into the entry, not to the messages' presets.
  press({"until 04:00"}, "type");
  EXPECT_FALSE(one->message->shown());
  press({"Return"});
  EXPECT_FALSE(one->time_of_day->is_open());
  EXPECT_EQ(shown_time(), "120:00");
  EXPECT_EQ(one->keys_hint.cget("-text"), "Counting to 04:00 today");
  EXPECT_EQ(one->keys_hint.manager(), "pack");
  EXPECT_TRUE(is_pending(one->count_run));
  // Counted on the chain's monotonic clock from here.
  count_down_ticks(*one, 3);
  EXPECT_EQ(shown_time(), "119:57");

  // Back to the entry; later that day a time already passed counts to tomorrow's.
  press({"BackSpace"});
  EXPECT_EQ(shown_time(), "00:00");
  EXPECT_FALSE(is_pending(one->count_run));
  clock.set_time_of_day(tk::WallTime(std::chrono::seconds(utc(2026, 3, 29, 13, 0))));  // 15:00 CEST
  press({"T"});
  press({"14:30"}, "type");
  press({"Return"});
  EXPECT_EQ(shown_time(), "1410:00");  // 23.5 hours
  EXPECT_EQ(one->keys_hint.cget("-text"), "Counting to 14:30 tomorrow");
}

TEST_F(ImpromptuTimeOfDay, ABadTimeIsRefusedWithTheFormsAndNothingStarts) {
  auto one = open();
  press({"Up", "Up"});
  press({"t"});
  for (const char* typed : {"25:00", "9.30"}) {
    interp().call({"set", one->time_of_day->entry()->cget("-textvariable"), ""});
    press({typed}, "type");
    press({"Return"});
    EXPECT_TRUE(one->time_of_day->is_open()) << typed;
    EXPECT_EQ(one->time_of_day->refusal(), quicktimer::count_to_refusal(typed)) << typed;
    EXPECT_NE(one->time_of_day->refusal().find("HH:MM on the 24-hour clock"), std::string::npos);
    EXPECT_EQ(shown_time(), "02:00") << typed;
    EXPECT_FALSE(is_pending(one->count_run)) << typed;
  }
  // Escape closes the line, not the timer; the dialled minutes still start with space.
  press({"Escape"});
  EXPECT_FALSE(one->time_of_day->is_open());
  EXPECT_TRUE(quicktimer::impromptu_exists);
  press({"space"});
  EXPECT_TRUE(is_pending(one->count_run));
  EXPECT_EQ(shown_time(), "02:00");
}

}  // namespace
}  // namespace kelvo::test
