// Both timers running while their alerts cannot work: a damaged or missing sound file, no
// audio device, no session bus, no notification server, one that never answers, a bus that
// goes away. Alerts fail silently by design: the count, time-up and the overtime go on as
// with working alerts, and nothing is reported.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/alert_sound.h"
#include "platform/notifier.h"
#include "quicktimer/impromptu_screen_one.h"
#include "tests/platform/session_bus.h"
#include "tests/platform/wav_files.h"
#include "tests/reliability/reliability_support.h"
#include "tests/runtimer/timer_fixture.h"
#include "tests/support/store_files.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a count showed, tick by tick, and the sounds it started.
struct Count {
  std::vector<std::string> shown;
  int counted = 0;  // seconds counted, as the timer holds them
  std::size_t plays = 0;
};

class AlertFaults : public RunTimerTest {
 protected:
  void TearDown() override {
    impromptu.reset();
    EXPECT_EQ(chdir(KELVO_RESOURCE_DIR), 0);
    platform::close_notifier();
    RunTimerTest::TearDown();
  }

  Settings with_sound() {
    Settings s;
    s.enable_sound = "Bubble Gum";
    s.sound_begins_int = 1000;  // every tick asks for the sound
    return s;
  }

  ImpromptuScreenOne& open_impromptu(const Settings& s) {
    impromptu = std::make_unique<ImpromptuScreenOne>(s.screen_width, s.screen_height, s.selected_theme, s.selected_font,
                                                     s.selected_mode, s.time_up_text, s.timer_foreground,
                                                     s.flash_time_up, s.time_up_sign, s.enable_sound,
                                                     s.sound_begins_int, s.extend_screen, *host);
    return *impromptu;
  }

  // Thirteen ticks of a 5-minute event on the schedule timer, then thirteen of 1 minute on the
  // impromptu timer, with the sound asked for on every tick.
  Count count_with_sound() {
    Count c;
    const std::size_t before = platform::plays_started();
    TimerScreenOne& t = open({{"Talk", 5}}, with_sound());
    c.shown.push_back(TimerScreenOne::time_str->get());
    for (int i = 0; i < 12; ++i) {
      count_ticks(1);
      c.shown.push_back(TimerScreenOne::time_str->get());
    }
    c.counted = t.time_used;
    timer.reset();

    ImpromptuScreenOne& q = open_impromptu(with_sound());
    q.increment();
    q.next_event();
    c.shown.push_back(ImpromptuScreenOne::time_str->get());
    for (int i = 0; i < 12; ++i) {
      q.count_down();
      c.shown.push_back(ImpromptuScreenOne::time_str->get());
    }
    c.counted += 60 - q.event_time_in_secs;
    q.impromptu_destroy();
    impromptu.reset();
    c.plays = platform::plays_started() - before;
    return c;
  }

  std::unique_ptr<ImpromptuScreenOne> impromptu;
};

void put(const fs::path& file, const std::string& bytes) { write_file(file, bytes); }

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(AlertFaults, ABadSoundFileOrNoAudioDeviceLeavesTheCountAsItIs) {
  Tally tally("faults while a schedule runs: the alert sound cannot play (both timers)");
  const Count working = count_with_sound();
  ASSERT_GT(working.plays, 0u) << "the sound path was not reached with working files";
  EXPECT_EQ(working.shown.front(), "05:00");
  EXPECT_EQ(working.shown[12], "04:48");
  EXPECT_EQ(working.shown.back(), "00:48");

  struct Damage {
    const char* what;
    std::function<void(const fs::path& sounds)> make;  // given the sound_files folder, made already
    bool loads = false;                                // SDL plays what there is of a truncated file
  };
  const fs::path wav = "bubble_gum.wav";
  const Damage damages[] = {
      {"garbage bytes", [&](const fs::path& d) { put(d / wav, std::string(20000, '\x5a') + "no sound here"); }},
      {"an empty file", [&](const fs::path& d) { put(d / wav, ""); }},
      {"a RIFF header and nothing more",
       [&](const fs::path& d) { put(d / wav, std::string("RIFF\x24\0\0\0WAVE", 12)); }},
      {"a WAV header that claims 2 GiB of samples",
       [&](const fs::path& d) { put(d / wav, wav_header(0x7ffffff0u) + std::string(400, '\x01')); }, true},
      {"the file missing", [](const fs::path&) {}},
      {"no sound_files folder", [](const fs::path& d) { fs::remove(d); }},
      {"a folder where the file should be", [&](const fs::path& d) { fs::create_directory(d / wav); }},
  };
  const fs::path resources = KELVO_RESOURCE_DIR;
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    Tally::Case c(tally);
    // A working directory like the application's, with the icon the windows need.
    TempDir here;
    fs::copy_file(resources / "icon.png", here.path() / "icon.png");
    fs::create_directory(here.path() / "sound_files");
    damage.make(here.path() / "sound_files");
    ASSERT_EQ(chdir(here.path().c_str()), 0);
    platform::close_audio();  // loaded sounds are kept by their relative path
    const Count damaged = count_with_sound();
    EXPECT_EQ(damaged.shown, working.shown);
    EXPECT_EQ(damaged.counted, working.counted);
    if (!damage.loads) {
      EXPECT_EQ(damaged.plays, 0u);
    }
    ASSERT_EQ(chdir(KELVO_RESOURCE_DIR), 0);
    platform::close_audio();
  }

  {
    SCOPED_TRACE("no audio device");
    Tally::Case c(tally);
    setenv("SDL_AUDIODRIVER", "kelvo-no-such-driver", 1);
    platform::close_audio();
    const Count silent = count_with_sound();
    EXPECT_EQ(silent.shown, working.shown);
    EXPECT_EQ(silent.counted, working.counted);
    EXPECT_EQ(silent.plays, 0u);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    platform::close_audio();
  }
}

TEST_F(AlertFaults, WithoutAWorkingNotificationServiceTimeUpComesAtOnceAndTheOvertimeCounts) {
  Tally tally("faults while a schedule runs: the notification cannot be posted (both timers)");
  struct BusFault {
    const char* what;
    // Points the notifier at the broken service; the folder is the case's own.
    std::function<void(const fs::path& folder)> set_up;
  };
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<SilentNotificationServer> server;
  auto use_bus = [](const std::string& address) {
    platform::close_notifier();  // its thread reads the address when it next connects
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  };
  const BusFault faults[] = {
      {"no session bus (the address names a socket that is not there)",
       [&](const fs::path& f) { use_bus("unix:path=" + (f / "no-bus").string()); }},
      {"a session bus without a notification server",
       [&](const fs::path& f) {
         bus = std::make_unique<PrivateBus>(f);
         use_bus(bus->address());
       }},
      {"a notification server that never answers",
       [&](const fs::path& f) {
         bus = std::make_unique<PrivateBus>(f);
         server = std::make_unique<SilentNotificationServer>(bus->address());
         use_bus(bus->address());
       }},
      {"the session bus gone after the notifier connected",
       [&](const fs::path& f) {
         bus = std::make_unique<PrivateBus>(f);
         use_bus(bus->address());
         platform::notify("connecting", "");
         bus->stop();
       }},
  };
  int n = 0;
  for (const BusFault& fault : faults) {
    SCOPED_TRACE(fault.what);
    Tally::Case c(tally);
    const fs::path case_folder = folder.path() / ("bus-" + std::to_string(++n));
    fs::create_directory(case_folder);
    fault.set_up(case_folder);

    // The schedule timer, the operator working in another application.
    TimerScreenOne& t = open({{"Talk", 1}, {"Next", 5}});
    focus_another_application();
    count_ticks(59);
    EXPECT_EQ(TimerScreenOne::time_str->get(), "00:01");
    auto start = std::chrono::steady_clock::now();
    count_ticks(1);
    const double schedule_ms = milliseconds_since(start);
    EXPECT_EQ(TimerScreenOne::event_title->get(), "TIME IS UP");
    EXPECT_EQ(TimerScreenOne::time_str->get(), "00:00");
    overtime_ticks(3);
    EXPECT_EQ(TimerScreenOne::time_str->get(), "00:03");
    EXPECT_FALSE(t.time_up_run.empty());
    EXPECT_EQ(pending_callbacks(), 1u);
    timer.reset();

    // The impromptu timer, the same way.
    ImpromptuScreenOne& q = open_impromptu(Settings{});
    q.increment();
    q.next_event();
    focus_another_application();
    for (int i = 0; i < 59; ++i) q.count_down();
    EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "00:01");
    start = std::chrono::steady_clock::now();
    q.count_down();
    const double impromptu_ms = milliseconds_since(start);
    EXPECT_EQ(ImpromptuScreenOne::event_title->get(), "TIME IS UP");
    for (int i = 0; i < 3; ++i) q.time_up();
    EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "00:03");
    q.impromptu_destroy();
    impromptu.reset();

    if (server) {
      // Both were handed over without waiting for an answer that never comes.
      ASSERT_TRUE(server->wait_for_calls(2));
      std::vector<SilentNotificationServer::Call> calls = server->calls();
      EXPECT_EQ(calls[0].summary, "Time Up:");
      EXPECT_EQ(calls[0].body, "For Talk");
      EXPECT_EQ(calls[1].summary, "Event Time Up");
      EXPECT_TRUE(calls[0].no_reply_expected && calls[1].no_reply_expected);
    }
    platform::close_notifier();
    server.reset();
    bus.reset();
    char took[96];
    std::snprintf(took, sizeof took, ": the time-up tick took %.1f ms (schedule timer), %.1f ms (impromptu timer)",
                  schedule_ms, impromptu_ms);
    tally.note(fault.what + std::string(took));
  }
}

}  // namespace
}  // namespace kelvo::test
