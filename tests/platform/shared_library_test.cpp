// Libraries opened at first use: the loader's errors, and the alert sound and the notifications
// on a machine without their libraries (hidden through the test seam, since this process links
// them itself).
#include "platform/shared_library.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/alert_sound.h"
#include "platform/notifier.h"
#include "tests/platform/session_bus.h"

namespace kelvo::test {
namespace {

using platform::hide_library_for_testing;
using platform::LibraryError;
using platform::SharedLibrary;

const std::string sound = (std::filesystem::path(KELVO_RESOURCE_DIR) / "sound_files" / "tick_tock.wav").string();

// Hides a library for the life of this object.
class Hidden {
 public:
  explicit Hidden(std::string library) : name(std::move(library)) { hide_library_for_testing(name, true); }
  ~Hidden() { hide_library_for_testing(name, false); }
  Hidden(const Hidden&) = delete;
  Hidden& operator=(const Hidden&) = delete;

 private:
  std::string name;
};

// The message of the LibraryError `open` throws, or a failure when it throws none.
template <typename Open>
std::string library_error(Open open) {
  try {
    open();
  } catch (const LibraryError& error) {
    return error.what();
  }
  ADD_FAILURE() << "no LibraryError";
  return "";
}

TEST(SharedLibrary, ResolvesAFunctionByItsCType) {
  const SharedLibrary math("libm.so.6");
  EXPECT_EQ(math.name(), "libm.so.6");
  const auto cosine = math.function<double(double)>("cos");
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(cosine(2.0), std::cos(2.0));
}

TEST(SharedLibrary, FailuresNameTheLibraryOrTheFunction) {
  EXPECT_EQ(library_error([] { SharedLibrary("libkelvo-no-such-library.so.0"); }),
            "libkelvo-no-such-library.so.0: cannot open shared object file: No such file or directory");
  EXPECT_EQ(library_error([] { SharedLibrary("libm.so.6").function<void()>("kelvo_no_such_function"); }),
            "libm.so.6: undefined symbol: kelvo_no_such_function");
  {
    const Hidden hidden("libm.so.6");
    EXPECT_EQ(library_error([] { SharedLibrary("libm.so.6"); }),
              "libm.so.6: cannot open shared object file: hidden for testing");
  }
  EXPECT_NO_THROW(SharedLibrary("libm.so.6"));
}

// Without either library nothing plays and nothing throws; once it is there the next play sounds.
TEST(MissingLibrary, TheAlertSoundPlaysNothing) {
  TempFolder folder;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (folder.path() / "out.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  for (const char* library : {"libSDL2_mixer-2.0.so.0", "libSDL2-2.0.so.0"}) {
    SCOPED_TRACE(library);
    platform::close_audio();
    const auto before = platform::plays_started();
    {
      const Hidden hidden(library);
      for (int i = 0; i < 3; ++i) platform::play_wav(sound);
      EXPECT_EQ(platform::plays_started(), before);
      EXPECT_EQ(platform::sounds_playing(), 0U);
    }
    platform::close_audio();  // ends the wait before the next attempt
    platform::play_wav(sound);
    EXPECT_EQ(platform::plays_started(), before + 1);
  }
  platform::close_audio();
}

// The same with a working bus and server: only the library is missing.
TEST(MissingLibrary, NotificationsArePostedNowhere) {
  TempFolder folder;
  PrivateBus bus(folder.path());
  SilentNotificationServer server(bus.address());
  platform::close_notifier();  // its thread reads the address when it next connects
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  for (const char* library : {"libgio-2.0.so.0", "libgobject-2.0.so.0", "libglib-2.0.so.0"}) {
    SCOPED_TRACE(library);
    platform::close_notifier();
    const auto before = platform::notifications_sent();
    {
      const Hidden hidden(library);
      for (int i = 0; i < 3; ++i) platform::notify("Time Up:", "For Opening keynote");
      platform::close_notifier();  // sends what waits, ends the wait before the next attempt
      EXPECT_EQ(platform::notifications_sent(), before);
    }
    platform::notify("Time Up:", library);
    platform::close_notifier();
    EXPECT_EQ(platform::notifications_sent(), before + 1);
  }
  EXPECT_TRUE(server.wait_for_calls(3));
  EXPECT_EQ(server.call_count(), 3U);
  platform::close_notifier();
}

}  // namespace
}  // namespace kelvo::test
