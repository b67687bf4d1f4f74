// The time-up notification, read back from a real notification daemon (dunst) on a private bus.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/notifier.h"
#include "tests/platform/dunst.h"
#include "tests/platform/session_bus.h"
#include "tests/runtimer/timer_fixture.h"

namespace kelvo::test {
namespace {

// Rather than waiting a fixed time for a notification that may never come, the tests post a marker
// after the timer's own and read the daemon's history up to it.
class Notification : public RunTimerTest {
 protected:
  void SetUp() override {
    RunTimerTest::SetUp();
    bus = std::make_unique<PrivateBus>(folder.path());
    dunst = std::make_unique<Dunst>(folder.path(), bus->address());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    platform::close_notifier();  // the notifier connects again, to this bus
  }
  // Reverse of SetUp: the notifier lets go of the bus before the daemon and then the bus end, and
  // the base fixture, whose folder both were given, goes last.
  void TearDown() override {
    platform::close_notifier();
    dunst.reset();
    bus.reset();
    RunTimerTest::TearDown();
  }

  // Runs a one-minute event into time-up and returns the notifications that time-up posted.
  std::vector<Dunst::Entry> time_up_notifications() {
    // Opening the timer already counts the first second, so 60 ticks reach the 61st, which is
    // time-up for a one-minute event.
    count_ticks(60);
    EXPECT_FALSE(timer->time_up_run.empty());
    platform::notify("marker", "end");
    std::vector<Dunst::Entry> time_up;
    for (const Dunst::Entry& s : shown_through("marker")) {
      if (s.summary != "marker") time_up.push_back(s);
    }
    return time_up;
  }

  std::vector<Dunst::Entry> shown_through(const std::string& marker) {
    // Without the marker the result is empty, which alone would pass for "nothing notified"; the
    // failed expectation here still fails the test.
    std::optional<std::vector<Dunst::Entry>> entries = dunst->history_through(marker);
    EXPECT_TRUE(entries) << "the marker never arrived";
    return entries.value_or(std::vector<Dunst::Entry>{});
  }

  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<Dunst> dunst;
};

TEST_F(Notification, TimeUpIsNotifiedOnceWhenNoWindowOfTheApplicationHasTheFocus) {
  // The title is Tcl command syntax, so the body check below also shows that it arrives as plain
  // text.
  open({{"[exit 7]", 1}});
  focus_another_application();
  std::vector<Dunst::Entry> shown = time_up_notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].summary, "Time Up:");
  EXPECT_EQ(shown[0].body, "For [exit 7]");
  overtime_ticks(3);  // the overtime posts nothing more
  platform::notify("second marker", "end");
  std::size_t time_ups = 0;
  // This history still holds the first time-up, so a total of 1 means the overtime added none.
  for (const Dunst::Entry& s : shown_through("second marker")) time_ups += s.summary == "Time Up:";
  EXPECT_EQ(time_ups, 1u);
}

TEST_F(Notification, TimeUpIsNotNotifiedWhileTheControlWindowHasTheFocus) {
  open({{"Intro", 1}});
  focus_control_window();
  EXPECT_TRUE(time_up_notifications().empty());
}

}  // namespace
}  // namespace kelvo::test
