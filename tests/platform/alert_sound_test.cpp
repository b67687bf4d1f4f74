// The alert sound through SDL's real playback path: the "disk" audio driver writes the mixed
// samples (44.1 kHz, signed 16-bit, stereo) to a file, which the tests read back.
#include "platform/alert_sound.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/platform/session_bus.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;
using platform::play_wav;
using platform::plays_started;
using platform::sounds_playing;

const std::filesystem::path sound_folder = std::filesystem::path(KELVO_RESOURCE_DIR) / "sound_files";
const std::vector<std::string> sound_names = {"bubble_gum.wav", "clock_chime.wav", "tick_tock.wav",
                                              "ticking_clock.wav"};

std::string sound(const std::string& name) { return (sound_folder / name).string(); }

// The audible part of a signal: from the first to the last sample that is not zero.
struct Audible {
  std::size_t frames = 0;
  double rms = 0;  // of that part, full scale = 1
};

Audible audible(const std::vector<std::int16_t>& samples, std::size_t channels) {
  std::size_t first = samples.size(), last = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] == 0) continue;
    first = std::min(first, i);
    last = i;
  }
  if (first > last) return {};
  double sum = 0;
  for (std::size_t i = first; i <= last; ++i) sum += double(samples[i]) * samples[i];
  return {(last / channels) - (first / channels) + 1, std::sqrt(sum / double(last - first + 1)) / 32768.0};
}

// A WAV file as SDL itself reads it.
struct Wav {
  SDL_AudioSpec audio_spec{};
  std::vector<std::int16_t> samples;
};

Wav read_wav(const std::string& path) {
  Wav wav;
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  if (SDL_LoadWAV(path.c_str(), &wav.audio_spec, &buffer, &length) == nullptr) {
    ADD_FAILURE() << path << ": " << SDL_GetError();
    return wav;
  }
  if (wav.audio_spec.format == AUDIO_S16SYS) {
    const auto* first = reinterpret_cast<const std::int16_t*>(buffer);
    wav.samples.assign(first, first + length / sizeof(std::int16_t));
  }
  SDL_FreeWAV(buffer);
  return wav;
}

std::vector<std::int16_t> read_raw(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / sizeof(std::int16_t));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
  return samples;
}

// Each test opens the device afresh on SDL's disk driver, writing to its own folder.
class AlertSoundTest : public ::testing::Test {
 protected:
  void SetUp() override { use_disk_driver(Pacing::fast); }
  void TearDown() override { platform::close_audio(); }

  enum class Pacing { fast, real_time };

  void use_disk_driver(Pacing pacing) {
    platform::close_audio();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output().c_str(), 1);
    if (pacing == Pacing::fast) setenv("SDL_DISKAUDIODELAY", "0", 1);  // no waiting between buffers
    else unsetenv("SDL_DISKAUDIODELAY");
  }

  std::filesystem::path output() const { return folder.path() / "out.raw"; }

  // Lets every sound play to its end, closes the device (which completes the file) and reads it.
  std::vector<std::int16_t> played_samples() {
    EXPECT_TRUE(poll_until([] { return sounds_playing() == 0; })) << "a sound never ended";
    platform::close_audio();
    return read_raw(output());
  }

  TempFolder folder;
};

class SoundFileTest : public AlertSoundTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SoundFileTest, IsShortUnclippedAnd44kHz16Bit) {
  const Wav wav = read_wav(sound(GetParam()));
  EXPECT_EQ(wav.audio_spec.freq, 44100);
  ASSERT_EQ(wav.audio_spec.format, AUDIO_S16SYS);
  ASSERT_GT(wav.audio_spec.channels, 0);
  const double seconds = double(wav.samples.size()) / wav.audio_spec.channels / wav.audio_spec.freq;
  EXPECT_GT(seconds, 0.2);
  EXPECT_LE(seconds, 1.5);
  int peak = 0;
  for (const auto sample : wav.samples) peak = std::max(peak, std::abs(int(sample)));
  EXPECT_LT(peak, 29500) << "above -0.9 dBFS: may clip after conversion";
  EXPECT_GT(audible(wav.samples, wav.audio_spec.channels).rms, 0.02) << "too quiet to hear";
}

// The device gets every sample of the file: the audible part has the file's length and loudness.
TEST_P(SoundFileTest, PlaysTheWholeSound) {
  const Wav wav = read_wav(sound(GetParam()));
  const Audible expected = audible(wav.samples, wav.audio_spec.channels);

  const auto before = plays_started();
  play_wav(sound(GetParam()));
  EXPECT_EQ(plays_started(), before + 1);

  const Audible played = audible(played_samples(), 2);
  EXPECT_NEAR(double(played.frames), double(expected.frames), expected.frames * 0.01);
  EXPECT_NEAR(played.rms, expected.rms, expected.rms * 0.02);
}

INSTANTIATE_TEST_SUITE_P(Sounds, SoundFileTest, ::testing::ValuesIn(sound_names),
                         [](const auto& test) { return test.param.substr(0, test.param.find('.')); });

TEST_F(AlertSoundTest, BadFilesPlayNothingAndTheNextGoodOnePlays) {
  std::ofstream(folder.path() / "garbage.wav", std::ios::binary) << std::string(4096, '\x5a') << "RIFF";
  std::ofstream(folder.path() / "empty.wav");
  std::vector<char> header(44);
  std::ifstream(sound("tick_tock.wav"), std::ios::binary).read(header.data(), 44);
  std::ofstream(folder.path() / "header_only.wav", std::ios::binary).write(header.data(), 20);

  struct Case {
    const char* why;
    std::filesystem::path file;
  };
  const std::vector<Case> cases = {
      {"missing", folder.path() / "missing.wav"},
      {"garbage bytes", folder.path() / "garbage.wav"},
      {"empty", folder.path() / "empty.wav"},
      {"cut off inside the header", folder.path() / "header_only.wav"},
      {"a folder", folder.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto before = plays_started();
    play_wav(c.file.string());
    EXPECT_EQ(plays_started(), before);
    play_wav(sound("tick_tock.wav"));
    EXPECT_EQ(plays_started(), before + 1);
  }
  EXPECT_GT(audible(played_samples(), 2).rms, 0.01);
}

// Paced in real time, every sound is still playing when the next starts (a tick's sound runs into
// the next tick's); with SDL_mixer's default 8 channels the 9th would find none free.
TEST_F(AlertSoundTest, OverlappingPlaysAllStart) {
  use_disk_driver(Pacing::real_time);
  const auto before = plays_started();
  for (int i = 0; i < 20; ++i) play_wav(sound("clock_chime.wav"));
  EXPECT_EQ(plays_started(), before + 20);
}

// SDL would otherwise catch SIGINT and SIGTERM, and the application would no longer end on them.
TEST_F(AlertSoundTest, LeavesSignalHandlingAlone) {
  struct sigaction int_before {
  }, term_before{}, int_after{}, term_after{};
  sigaction(SIGINT, nullptr, &int_before);
  sigaction(SIGTERM, nullptr, &term_before);
  play_wav(sound("tick_tock.wav"));
  ASSERT_GT(plays_started(), 0U);
  sigaction(SIGINT, nullptr, &int_after);
  sigaction(SIGTERM, nullptr, &term_after);
  EXPECT_EQ(int_after.sa_handler, int_before.sa_handler);
  EXPECT_EQ(term_after.sa_handler, term_before.sa_handler);
}

// Without a usable device nothing plays, nothing throws, and a working device is used once the
// player is reopened.
TEST_F(AlertSoundTest, NoDevicePlaysNothing) {
  struct Case {
    const char* why;
    const char* driver;
    std::string disk_file;
  };
  const std::vector<Case> cases = {
      {"no such audio driver (SDL_Init fails)", "kelvo-no-such-driver", ""},
      {"a device that cannot open (Mix_OpenAudio fails)", "disk", (folder.path() / "no" / "out.raw").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    platform::close_audio();
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    setenv("SDL_DISKAUDIOFILE", c.disk_file.c_str(), 1);
    const auto before = plays_started();
    for (int i = 0; i < 5; ++i) play_wav(sound("bubble_gum.wav"));
    EXPECT_EQ(plays_started(), before);
    EXPECT_EQ(sounds_playing(), 0U);

    use_disk_driver(Pacing::fast);
    play_wav(sound("bubble_gum.wav"));
    EXPECT_EQ(plays_started(), before + 1);
  }
}

}  // namespace
}  // namespace kelvo::test
