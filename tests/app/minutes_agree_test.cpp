// The minutes of an event as the main window totals them and as RUN counts them are one
// reading: values another program left in the file (a real, a text with a sign, a negative
// number) give the same minutes in both places, or are refused by the run naming the event.
// A title of no value shows as nothing, in the table and on the timer.
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "tests/app/app_test_support.h"
#include "tests/support/tk_environment.h"

namespace kelvo::app {
namespace {

using test::interp;
using test::pump_until;

class MinutesAgree : public test::MainWindowFixture {
 protected:
  void SetUp() override {
    // `time` declared without a type, as another program may: values stay as they were given.
    // The file is made before the store opens it.
    ASSERT_EQ(test::run_program({"sqlite3", database.c_str(),
                                 "CREATE TABLE kelvo(id INTEGER PRIMARY KEY,title TEXT,time,category TEXT);"
                                 "INSERT INTO kelvo(title,time,category) VALUES"
                                 "('Integer',5,'a'),('Real',5.0,'b'),('Plus','+5','c'),('Blanks',' 7 ','d'),"
                                 "('Zero fraction','5.0','e'),('Minus',-3,'f'),('Half',2.5,'g'),('Word','abc','h'),"
                                 "(NULL,3,'i');"}),
              0);
    MainWindowFixture::SetUp();
    open();
  }
  void close_timer() {
    if (window->timer() != nullptr && window->timer()->timer_exists) window->timer()->timer_destroy();
    pump_until([&] { return window->run_enabled(); });
  }
};

TEST_F(MinutesAgree, TheTotalShownIsWhatTheRunCounts) {
  const struct {
    const char* schedule;
    const char* title;
    int total;           // minutes in the total shown
    const char* starts;  // the time the timer starts at, or nothing when the run is refused
    const char* refusal;
  } cases[] = {
      {"a", "Integer", 5, "05:00", ""},
      {"b", "Real", 5, "05:00", ""},
      {"c", "Plus", 5, "05:00", ""},
      {"d", "Blanks", 7, "07:00", ""},
      {"e", "Zero fraction", 5, "05:00", ""},
      {"f", "Minus", 0, nullptr, "event \"Minus\": the time must not be negative, found -3"},
      {"g", "Half", 0, nullptr, "event \"Half\": the time must be a whole number of minutes, found 2.5"},
      {"h", "Word", 0, nullptr, "event \"Word\": the time must be a whole number of minutes, found \"abc\""},
      {"i", "", 3, "03:00", ""},  // the title of no value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    window->select_schedule(c.schedule);
    ASSERT_EQ(window->event_rows().size(), 1u);
    EXPECT_EQ(window->event_rows()[0][1], c.title);
    const std::string total = "Total " + std::to_string(c.total) + " min ";
    EXPECT_EQ(window->summary().rfind(total, 0), 0u) << window->summary();
    notices.errors.clear();
    window->run();
    if (c.starts != nullptr) {
      ASSERT_NE(window->timer(), nullptr);
      EXPECT_TRUE(window->timer()->timer_exists);
      EXPECT_EQ(TimerScreenOne::time_str->get(), c.starts);
      EXPECT_EQ(TimerScreenOne::event_title->get(), c.title);
      EXPECT_TRUE(notices.errors.empty());
      close_timer();
    } else {
      EXPECT_TRUE(window->timer() == nullptr || !window->timer()->timer_exists);
      ASSERT_EQ(notices.errors.size(), 1u);
      EXPECT_EQ(notices.errors[0].message, "The timer could not start.");
      EXPECT_EQ(notices.errors[0].detail, c.refusal);
      EXPECT_TRUE(window->run_enabled());
    }
  }
}

}  // namespace
}  // namespace kelvo::app
