// The schedule timer asking for its alert sound on every tick while the sound file is a named
// pipe, or a WAV whose header claims 2 GB: Tk fires the ticks on time (each text the one of the
// seconds that really passed; a tick held by the file for good ends the program through the
// watchdog), the file is read once,
// and not again until it changes; then the real sound plays, as SDL's disk driver records.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/alert_sound.h"
#include "tests/platform/wav_files.h"
#include "tests/reliability/event_loop_watchdog.h"
#include "tests/runtimer/timer_fixture.h"
#include "tests/support/shown_times.h"
#include "tests/support/store_files.h"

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

// Samples that are not silence in SDL's disk driver output (signed 16-bit).
std::size_t sounding_samples(const fs::path& raw) {
  const std::string bytes = file_bytes(raw).value_or("");
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::int16_t sample = 0;
    std::memcpy(&sample, bytes.data() + i, 2);
    n += sample != 0;
  }
  return n;
}

class SoundFileFaults : public RunTimerTest {
 protected:
  void SetUp() override {
    RunTimerTest::SetUp();
    // Paced as a sound card is: the driver writes a second of samples per second.
    unsetenv("SDL_DISKAUDIODELAY");
    platform::close_audio();
  }
  void TearDown() override {
    EXPECT_EQ(chdir(KELVO_RESOURCE_DIR), 0);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    RunTimerTest::TearDown();
  }

  // Runs the event loop until `done`, with the watchdog fed.
  void watch_until(ShownTimes& shown, const std::function<bool()>& done) {
    shown.watch_until(
        [&] {
          watchdog.turned();
          return done();
        },
        30s);
  }

  EventLoopWatchdog watchdog;  // a tick blocked in opening the sound file ends the program
};

TEST_F(SoundFileFaults, TicksComeOnTimeAndTheFileIsReadOnceUntilItChanges) {
  clock.use_real_time();  // Tk fires the ticks
  const fs::path resources = KELVO_RESOURCE_DIR;
  struct Case {
    const char* why;
    std::function<void(const fs::path& wav)> make;
    bool plays;  // what the file holds is played
  };
  const Case cases[] = {
      {"a named pipe", [](const fs::path& wav) { ASSERT_EQ(mkfifo(wav.c_str(), 0600), 0); }, false},
      {"a WAV header claiming 2 GB before 4000 bytes",
       [](const fs::path& wav) { write_file(wav, wav_header(0x7ffffff0u) + std::string(4000, '\x11')); }, true},
  };
  const std::string real_sound = file_bytes(resources / "sound_files" / "bubble_gum.wav").value_or("");
  ASSERT_FALSE(real_sound.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir here;
    fs::copy_file(resources / "icon.png", here.path() / "icon.png");
    fs::create_directory(here.path() / "sound_files");
    const fs::path wav = here.path() / "sound_files" / "bubble_gum.wav";
    c.make(wav);
    ASSERT_EQ(chdir(here.path().c_str()), 0);
    const fs::path output = here.path() / "audio.raw";
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    platform::close_audio();

    Settings s;
    s.enable_sound = "Bubble Gum";
    s.sound_begins_int = 1000;  // every tick asks for the sound
    const std::size_t loads = platform::sound_loads_tried();
    const std::size_t plays = platform::plays_started();
    TimerScreenOne& t = open({{"Talk", 5}}, s);
    // Pause and resume: the chain starts again now, so Tk fires the rest at their own time, each
    // text the one of the seconds that really passed since, however busy the machine.
    t.pause_event();
    t.pause_event();
    ASSERT_EQ(TimerScreenOne::time_str->get(), "04:59");
    const Clock::time_point origin = t.count_chain.deadline() - 1s;
    ShownTimes shown(interp(), TimerScreenOne::time_str->name());
    watch_until(shown, [] { return TimerScreenOne::time_str->get() <= "04:56"; });
    ASSERT_LE(TimerScreenOne::time_str->get(), "04:56");
    expect_on_the_clock(shown, 0, {origin, [](int s) { return mm_ss(299 - s); }}, "ticking");
    // Every tick asked for the sound (opening, resuming, one for each change since, three unless
    // a tick woke late): the file was read once.
    const std::size_t ticks = 2 + shown.changes().size();
    EXPECT_EQ(platform::sound_loads_tried() - loads, 1u);
    EXPECT_EQ(platform::plays_started() - plays, c.plays ? ticks : 0u);

    // Put right: the next tick reads it again and plays it.
    fs::remove(wav);
    write_file(wav, real_sound);
    const std::size_t changes = shown.changes().size();
    watch_until(shown, [&] { return shown.changes().size() > changes; });
    ASSERT_GT(shown.changes().size(), changes);
    EXPECT_EQ(platform::sound_loads_tried() - loads, 2u);
    EXPECT_EQ(platform::plays_started() - plays, (c.plays ? ticks : 0u) + 1);
    timer.reset();
    ASSERT_TRUE(pump_until([] { return platform::sounds_playing() == 0; }, 5s));
    platform::close_audio();  // completes the driver's file
    // At least most of the real sound's samples reached the device.
    const std::size_t real_samples = (real_sound.size() - 44) / 2;
    EXPECT_GT(sounding_samples(output), real_samples / 2);
    ASSERT_EQ(chdir(KELVO_RESOURCE_DIR), 0);
  }
  expect_background_errors({});
}

}  // namespace
}  // namespace kelvo::test
