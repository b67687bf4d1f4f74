// Which sound files are read, and when again: a named pipe or an oversized file is refused
// without blocking, a file that failed is tried again only once it changes, a loaded file that is
// rewritten, replaced or removed is noticed, and a header's claims never size an allocation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/alert_sound.h"
#include "tests/platform/session_bus.h"
#include "tests/platform/wav_files.h"
#include "tests/support/store_files.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::play_wav;
using platform::plays_started;
using platform::sound_loads_tried;

const fs::path sound_folder = fs::path(KELVO_RESOURCE_DIR) / "sound_files";

// The peak of the process's virtual memory (VmPeak), in kB.
long vm_peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmPeak:", 0) == 0) return std::stol(line.substr(7));
  }
  return -1;
}

class SoundFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::close_audio();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (folder.path() / "out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    // The device open and the libraries loaded, so that the counts below are the files' alone.
    play_wav((sound_folder / "tick_tock.wav").string());
    ASSERT_GT(plays_started(), 0u);
  }
  void TearDown() override { platform::close_audio(); }

  // Plays `times` times; how many plays started and how many loads were tried.
  std::pair<std::size_t, std::size_t> play(const fs::path& file, int times = 1) {
    const auto plays = plays_started(), loads = sound_loads_tried();
    for (int i = 0; i < times; ++i) play_wav(file.string());
    return {plays_started() - plays, sound_loads_tried() - loads};
  }

  TempFolder folder;
  const fs::path sound = folder.path() / "alert.wav";
  const std::string good = file_bytes(sound_folder / "bubble_gum.wav").value_or("");
  const std::string other_good = file_bytes(sound_folder / "clock_chime.wav").value_or("");
};

using Counts = std::pair<std::size_t, std::size_t>;  // plays started, loads tried

// A named pipe blocks a plain open until a writer comes, for good. The play runs on a thread
// here so that a blocking open fails the test instead of hanging it; a writer then frees it.
TEST_F(SoundFiles, ANamedPipeIsRefusedAtOnceAndOnlyOnce) {
  ASSERT_EQ(mkfifo(sound.c_str(), 0600), 0);
  auto played = std::async(std::launch::async, [&] { return play(sound); });
  if (played.wait_for(2s) != std::future_status::ready) {
    ADD_FAILURE() << "play_wav blocked on the named pipe";
    ::close(::open(sound.c_str(), O_WRONLY | O_NONBLOCK));  // the open waiting for a writer returns
  }
  EXPECT_EQ(played.get(), (Counts{0, 1}));
  EXPECT_EQ(play(sound, 10), (Counts{0, 0})) << "tried again, unchanged";

  fs::remove(sound);
  write_file(sound, good);
  EXPECT_EQ(play(sound), (Counts{1, 1})) << "a sound file in its place plays";
}

TEST_F(SoundFiles, AFailedFileIsTriedAgainOnlyOnceItChanges) {
  struct Case {
    const char* why;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"garbage bytes", [&] { write_file(sound, std::string(5000, '\x5a')); }},
      {"an empty file", [&] { write_file(sound, ""); }},
      {"missing", [&] { fs::remove(sound); }},
      {"a folder", [&] { fs::create_directory(sound); }},
      {"larger than 50 MB (a WAV header and 60 MB of silence)",
       [&] {
         write_file(sound, wav_header(60u << 20));
         fs::resize_file(sound, 44 + (60u << 20));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::error_code ignored;
    fs::remove_all(sound, ignored);
    c.spoil();
    EXPECT_EQ(play(sound), (Counts{0, 1}));
    EXPECT_EQ(play(sound, 20), (Counts{0, 0}));
    fs::remove_all(sound, ignored);
    write_file(sound, good);
    EXPECT_EQ(play(sound), (Counts{1, 1})) << "put right";
    EXPECT_EQ(play(sound, 3), (Counts{3, 0})) << "kept once loaded";
  }
}

TEST_F(SoundFiles, ALoadedFileThatChangesIsNoticed) {
  struct Case {
    const char* why;
    std::function<void()> change;
    Counts then;
  };
  const Case cases[] = {
      {"removed", [&] { fs::remove(sound); }, {0, 1}},
      {"replaced by another sound (renamed over it)",
       [&] {
         write_file(folder.path() / "new.wav", other_good);
         fs::rename(folder.path() / "new.wav", sound);
       },
       {1, 1}},
      {"rewritten with garbage", [&] { write_file(sound, std::string(good.size(), '\x5a')); }, {0, 1}},
      {"rewritten, same size, a later modification time",
       [&] {
         write_file(sound, good);
         fs::last_write_time(sound, fs::last_write_time(sound) + 5s);
       },
       {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    write_file(sound, good);
    fs::last_write_time(sound, fs::file_time_type::clock::now() - 1h);
    ASSERT_EQ(play(sound), (Counts{1, 1}));
    ASSERT_EQ(play(sound), (Counts{1, 0}));
    c.change();
    EXPECT_EQ(play(sound), c.then);
  }
}

// SDL sizes its buffer by the data chunk's claim before it reads: the claim is cut to what the
// file holds, and what there is plays.
TEST_F(SoundFiles, AHeaderClaimingTwoGigabytesAllocatesNoSuchThing) {
  write_file(sound, wav_header(0x7ffffff0u) + std::string(4000, '\x11'));
  const long before = vm_peak_kb();
  EXPECT_EQ(play(sound), (Counts{1, 1}));
  EXPECT_LT(vm_peak_kb() - before, 200 * 1024) << "virtual memory peak grew by more than 200 MB";
}

}  // namespace
}  // namespace kelvo::test
