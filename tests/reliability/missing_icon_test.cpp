// Both timers opened where neither "icon.icns" nor "icon.png" can be read: the windows open
// and count without an icon.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "quicktimer/impromptu_screen_one.h"
#include "tests/runtimer/timer_fixture.h"
#include "tests/support/store_files.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

class MissingIcon : public RunTimerTest {
 protected:
  // Runs even when an ASSERT left the test early, so it repeats the clean-up. The impromptu window
  // goes before the base class's TearDown because it was built on *host.
  void TearDown() override {
    impromptu.reset();
    EXPECT_EQ(chdir(KELVO_RESOURCE_DIR), 0);
    RunTimerTest::TearDown();
  }
  std::unique_ptr<ImpromptuScreenOne> impromptu;
};

// Tk answers "0" for a path whose window is gone, so this can be asked without an error.
bool exists(const tk::Toplevel& window) { return interp().call({"winfo", "exists", window.path()}) == "1"; }

TEST_F(MissingIcon, BothTimersOpenAndCountWithoutIt) {
  struct Case {
    const char* why;
    // A plain function pointer: the lambdas below can capture nothing and get the folder as an
    // argument.
    void (*make)(const fs::path& here);
  };
  const Case cases[] = {
      {"no icon file at all", [](const fs::path&) {}},
      {"an icon.png that is not an image", [](const fs::path& here) { write_file(here / "icon.png", "not a PNG"); }},
      {"a folder named icon.png", [](const fs::path& here) { fs::create_directory(here / "icon.png"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir here;
    c.make(here.path());
    // The working directory belongs to the whole process, so it is changed only once the folder is
    // prepared and before either window is built.
    ASSERT_EQ(chdir(here.path().c_str()), 0);

    TimerScreenOne& t = open({{"Talk", 5}});
    EXPECT_EQ(TimerScreenOne::time_str->get(), "05:00");
    // Two ticks take 300 seconds to 298, shown as 04:58.
    count_ticks(2);
    EXPECT_EQ(TimerScreenOne::time_str->get(), "04:58");
    EXPECT_TRUE(exists(*t.timer_one));
    EXPECT_TRUE(exists(*t.screentwo->timer_two));
    timer.reset();

    Settings s;
    impromptu = std::make_unique<ImpromptuScreenOne>(s.screen_width, s.screen_height, s.selected_theme, s.selected_font,
                                                     s.selected_mode, s.time_up_text, s.timer_foreground,
                                                     s.flash_time_up, s.time_up_sign, s.enable_sound,
                                                     s.sound_begins_int, s.extend_screen, *host);
    // One increment() before next_event() gives a one-minute event, so a single count_down() shows
    // 00:59.
    impromptu->increment();
    impromptu->next_event();
    EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "01:00");
    impromptu->count_down();
    EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "00:59");
    EXPECT_TRUE(exists(impromptu->impromptu_one));
    impromptu->impromptu_destroy();
    impromptu.reset();
    // Leaves the folder before "here" is destroyed at the end of this pass.
    ASSERT_EQ(chdir(KELVO_RESOURCE_DIR), 0);
  }
  expect_background_errors({});
}

}  // namespace
}  // namespace kelvo::test
