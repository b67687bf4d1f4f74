// The schedule timer reaching time-up while the session bus hangs: the daemon stopped (SIGSTOP)
// before or after the notifier connected, or a socket that takes the connection and never
// answers. Tk fires the ticks at their own time; the time-up look and the overtime come on time,
// the alert sound asked for on every tick holds none of them, and the notification arrives once
// the daemon goes on, or is dropped.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/notifier.h"
#include "tests/platform/session_bus.h"
#include "tests/reliability/event_loop_watchdog.h"
#include "tests/runtimer/timer_fixture.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class StuckBus : public RunTimerTest {
 protected:
  void TearDown() override {
    if (bus) bus->resume();
    platform::close_notifier();
    server.reset();
    bus.reset();
    RunTimerTest::TearDown();
  }

  // Runs the event loop until the labels show `time` (and the time-up text, when asked); the
  // moment they did, or none after limit.
  std::optional<Clock::time_point> shown_at(const std::string& time, bool time_up, EventLoopWatchdog& watchdog) {
    const bool seen = pump_until(
        [&] {
          watchdog.turned();
          return TimerScreenOne::time_str->get() == time &&
                 (!time_up || TimerScreenOne::event_title->get() == "TIME IS UP");
        },
        5s);
    if (!seen) return std::nullopt;
    return Clock::now();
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
    // The resume starts the chain again now, so Tk fires the rest at their own time (measured
    // from before it: the resume also stores the run, which takes a few milliseconds).
    const Clock::time_point start = Clock::now();
    t.pause_event();
    ASSERT_EQ(TimerScreenOne::time_str->get(), "00:02");
    EXPECT_EQ(interp().call({"focus"}), "");
    const std::size_t posted_before = platform::notifications_posted();

    // Each line: what the labels show, when it is due after the resume.
    struct Shown {
      const char* time;
      bool time_up;
      std::chrono::milliseconds due;
    };
    const Shown expected[] = {
        {"00:01", false, 1000ms}, {"00:00", true, 2000ms}, {"00:01", true, 3000ms}, {"00:02", true, 4000ms}};
    for (const Shown& s : expected) {
      SCOPED_TRACE(std::string(s.time) + (s.time_up ? " in time-up" : ""));
      const std::optional<Clock::time_point> at = shown_at(s.time, s.time_up, watchdog);
      ASSERT_TRUE(at) << "never shown";
      const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(*at - (start + s.due));
      EXPECT_GE(late.count(), -5) << "early";
      EXPECT_LE(late.count(), 100) << "late";
    }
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
