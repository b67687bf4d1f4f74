// The schedule timer reaching time-up while the session bus hangs: the daemon stopped (SIGSTOP)
// before or after the notifier connected, or a socket that takes the connection and never
// answers. Tk fires the ticks at their own time; the time-up look and the overtime come on time
// (each text the one of the seconds that really passed; a tick held by the bus for good ends the
// program through the watchdog),
// the alert sound asked for on every tick holds none of them, and the notification arrives once
// the daemon goes on, or is dropped.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/notifier.h"
#include "tests/platform/session_bus.h"
#include "tests/reliability/event_loop_watchdog.h"
#include "tests/runtimer/timer_fixture.h"
#include "tests/support/shown_times.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// "01:05" for 65 seconds.
std::string mm_ss(int seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
  return text;
}

class StuckBus : public RunTimerTest {
 protected:
  void TearDown() override {
    if (bus) bus->resume();
    platform::close_notifier();
    server.reset();
    bus.reset();
    RunTimerTest::TearDown();
  }

  std::size_t time_up_calls() const {
    std::size_t n = 0;
    for (const auto& call : server->calls()) n += call.summary == "Time Up:" && call.body == "For Talk";
    return n;
  }

  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<SilentNotificationServer> server;
};

TEST_F(StuckBus, TimeUpAndTheOvertimeComeOnTime) {
  clock.use_real_time();  // Tk fires the ticks
  struct Case {
    const char* why;
    std::function<void(const fs::path& folder)> set_up;
    bool daemon_goes_on;
  };
  std::unique_ptr<DeafSocket> deaf;
  auto use_bus = [](const std::string& address) {
    platform::close_notifier();  // its thread reads the address when it next connects
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  };
  const Case cases[] = {
      {"the daemon stopped before the notifier connects",
       [&](const fs::path& f) {
         bus = std::make_unique<PrivateBus>(f);
         server = std::make_unique<SilentNotificationServer>(bus->address());
         use_bus(bus->address());
         bus->pause();
       },
       true},
      {"the daemon stopped after the notifier connected",
       [&](const fs::path& f) {
         bus = std::make_unique<PrivateBus>(f);
         server = std::make_unique<SilentNotificationServer>(bus->address());
         use_bus(bus->address());
         platform::notify("connecting", "");
         ASSERT_TRUE(server->wait_for_calls(1));
         bus->pause();
       },
       true},
      {"a socket that takes the connection and never answers",
       [&](const fs::path& f) {
         deaf = std::make_unique<DeafSocket>(f / "deaf");
         use_bus(deaf->address());
       },
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path case_folder = folder.path() / ("bus-" + std::to_string(++n));
    fs::create_directory(case_folder);
    c.set_up(case_folder);
    const std::size_t sent_before = platform::notifications_sent();

    EventLoopWatchdog watchdog;
    // The alert sound on every tick: SDL's audio start connects to the session bus too.
    Settings with_sound;
    with_sound.enable_sound = "Bubble Gum";
    with_sound.sound_begins_int = 1000;
    TimerScreenOne& t = open({{"Talk", 1}, {"Next", 5}}, with_sound);
    count_ticks(57);
    ASSERT_EQ(TimerScreenOne::time_str->get(), "00:03");
    // Paused while the focus moves, which can take longer than a second on a loaded machine: no
    // tick fired by Tk may count meanwhile.
    t.pause_event();
    // The window manager gives the new window the focus; only then can it be taken away for good.
    ASSERT_TRUE(pump_until([] { return !interp().call({"focus"}).empty(); }));
    // The operator works in another application (a window of its own: with the focus on the root
    // window, the window manager soon hands it back to ours), so time-up is notified.
    ChildProcess elsewhere({"xmessage", "-title", "Elsewhere", "another application"}, {},
                           case_folder / "xmessage.log");
    ASSERT_EQ(run_program({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Elsewhere$", "windowactivate",
                           "--sync", "%1"}),
              0);
    ASSERT_TRUE(pump_until([] { return interp().call({"focus"}).empty(); }));
    // The resume starts the chain again now, so Tk fires the rest at their own time: each text
    // shown is the one of the seconds that really passed since, however busy the machine.
    ShownTimes shown(interp(), TimerScreenOne::time_str->name());
    t.pause_event();
    ASSERT_EQ(TimerScreenOne::time_str->get(), "00:02");
    const Clock::time_point origin = t.count_chain.deadline() - 1s;
    EXPECT_EQ(interp().call({"focus"}), "");
    const std::size_t posted_before = platform::notifications_posted();

    // The last two seconds of the count, time-up, then the overtime.
    auto in_overtime = [] { return TimerScreenOne::event_title->get() == "TIME IS UP"; };
    auto overtime_reached = [&] {
      const std::string now = TimerScreenOne::time_str->get();
      return in_overtime() && now != "00:00" && now != "00:01";
    };
    shown.watch_until(
        [&] {
          watchdog.turned();
          return overtime_reached();
        },
        30s);
    ASSERT_TRUE(in_overtime()) << "never shown time-up";
    expect_on_the_clock(shown, 0,
                        {origin, [](int s) { return s <= 2 ? "00:0" + std::to_string(2 - s) : mm_ss(s - 2); }},
                        "into the overtime");
    EXPECT_TRUE(overtime_reached()) << "the overtime never came past its first second";
    EXPECT_FALSE(t.time_up_run.empty());
    EXPECT_EQ(platform::notifications_posted(), posted_before + 1);
    timer.reset();

    if (c.daemon_goes_on) {
      bus->resume();
      // Posted once the daemon goes on (the notification is not yet too old to be kept).
      EXPECT_TRUE(poll_until([&] { return time_up_calls() > 0; })) << "the notification never arrived";
      platform::close_notifier();
      EXPECT_EQ(time_up_calls(), 1u);
    } else {
      platform::close_notifier();  // gives up within about a second
      EXPECT_EQ(platform::notifications_sent(), sent_before);
    }
    server.reset();
    bus.reset();
    deaf.reset();
  }
  expect_background_errors({});
}

}  // namespace
}  // namespace kelvo::test
