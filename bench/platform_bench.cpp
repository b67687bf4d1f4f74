// What the alert sound and the desktop notification cost the tick that calls them: a play once
// the file is loaded, a notification to a server that never answers, and the failure paths.
// Sound goes through SDL's disk driver into /dev/null, paced in real time like a sound card.
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "platform/alert_sound.h"
#include "platform/notifier.h"
#include "tests/platform/session_bus.h"

namespace {

using namespace kelvo::platform;

const std::string sound = KELVO_RESOURCE_DIR "/sound_files/clock_chime.wav";

void use_audio_driver(const char* driver) {
  close_audio();
  setenv("SDL_AUDIODRIVER", driver, 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  unsetenv("SDL_DISKAUDIODELAY");
}

// A play after the first: the device is open and the file loaded.
void BM_play_wav(benchmark::State& state) {
  use_audio_driver("disk");
  play_wav(sound);
  const auto before = plays_started();
  if (before == 0) state.SkipWithError("the disk driver did not play");
  std::size_t plays = 0;
  for (auto _ : state) {
    play_wav(sound);
    // Each play holds a channel for 1.4 s: free them before all 32 are taken.
    if (++plays % 30 == 0) {
      state.PauseTiming();
      Mix_HaltChannel(-1);
      state.ResumeTiming();
    }
  }
  if (plays_started() - before != plays) state.SkipWithError("a play did not start");
  close_audio();
}
BENCHMARK(BM_play_wav);

// The first alert of a run: opening the device, loading the file and starting it.
void BM_play_wav_first(benchmark::State& state) {
  use_audio_driver("disk");
  for (auto _ : state) {
    state.PauseTiming();
    close_audio();
    state.ResumeTiming();
    play_wav(sound);
  }
  close_audio();
}
BENCHMARK(BM_play_wav_first)->Unit(benchmark::kMicrosecond);

// Every tick while the device cannot open (no sound card): a failed open is retried only now and then.
void BM_play_wav_no_device(benchmark::State& state) {
  use_audio_driver("kelvo-no-such-driver");
  const auto before = plays_started();
  play_wav(sound);
  for (auto _ : state) play_wav(sound);
  if (plays_started() != before) state.SkipWithError("a play started without a device");
  use_audio_driver("disk");
}
BENCHMARK(BM_play_wav_no_device);

// A private bus whose notification server takes every call and never answers.
struct SilentSession {
  kelvo::test::TempFolder folder;
  kelvo::test::PrivateBus bus{folder.path()};
  kelvo::test::SilentNotificationServer server{bus.address()};

  SilentSession() {
    server.forget_calls();
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    close_notifier();
  }
  ~SilentSession() { close_notifier(); }
};

void BM_notify_silent_server(benchmark::State& state) {
  SilentSession session;
  notify("Time Up:", "For Opening keynote");
  close_notifier();
  const auto before = notifications_sent();
  for (auto _ : state) notify("Time Up:", "For Opening keynote");
  close_notifier();  // sends what still waits
  // A notify faster than the bus pushes the oldest waiting ones out of the short queue.
  const auto sent = notifications_sent() - before;
  const bool all_arrived = session.server.wait_for_calls(sent + 1);
  state.counters["sent"] = double(sent) / double(state.iterations());
  if (!all_arrived) state.SkipWithError("not every notification sent reached the server");
}
BENCHMARK(BM_notify_silent_server);

// The first notification of a run: finding the bus address and connecting.
void BM_notify_first(benchmark::State& state) {
  SilentSession session;
  for (auto _ : state) {
    state.PauseTiming();
    close_notifier();
    state.ResumeTiming();
    notify("Time Up:", "For Opening keynote");
  }
}
BENCHMARK(BM_notify_first)->Unit(benchmark::kMicrosecond);

// Every notification while no session bus can be reached: a failed connection is retried only now and then.
void BM_notify_no_bus(benchmark::State& state) {
  kelvo::test::TempFolder folder;
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder.path() / "no-bus").string()).c_str(), 1);
  close_notifier();
  const auto before = notifications_sent();
  for (auto _ : state) notify("Time Up:", "For Opening keynote");
  close_notifier();
  if (notifications_sent() != before) state.SkipWithError("sent without a bus");
}
BENCHMARK(BM_notify_no_bus);

}  // namespace

BENCHMARK_MAIN();
