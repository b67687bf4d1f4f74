// The real kelvo program, started on a fresh database with one monitor: a projector added with
// xrandr while it runs gets the presentation window at the next RUN (F5), filling it.
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_test_support.h"
#include "tests/layout/own_display.h"
#include "tests/support/tk_environment.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

// The wide screen of 3360 is this width plus the projector's 1440, so the projector's left edge is
// at x = 1920.
const std::string one_monitor = "1920x1080+0+0";

class ProgramOnMonitors : public OwnDisplayTest {
 protected:
  std::string monitors() const override { return one_monitor; }

  std::string xdotool(const std::vector<std::string>& words) {
    // The shell takes the output path as $0 and the rest as "$@", so the words reach xdotool
    // without being split or expanded. The redirection empties the file first, so a failed run
    // never returns the previous output.
    const std::filesystem::path out = folder.path() / "xdotool.txt";
    std::vector<std::string> argv{"sh", "-c", "exec \"$@\" >\"$0\"", out.string(), "xdotool"};
    argv.insert(argv.end(), words.begin(), words.end());
    run_program(argv);
    return read_bytes(out);
  }
  // "WxH+X+Y" of every shown window titled "Timer".
  std::vector<std::string> timer_windows() {
    std::vector<std::string> found;
    std::istringstream ids(xdotool({"search", "--onlyvisible", "--name", "^Timer$"}));
    for (std::string id; std::getline(ids, id);) {
      // X=1920, Y=0, WIDTH=1440 and HEIGHT=900 become "1440x900+1920+0", whatever order the lines
      // come in. A window without geometry output still counts, as "x++".
      std::istringstream shell(xdotool({"getwindowgeometry", "--shell", id}));
      std::string x, y, w, h;
      for (std::string line; std::getline(shell, line);) {
        if (line.rfind("X=", 0) == 0) x = line.substr(2);
        if (line.rfind("Y=", 0) == 0) y = line.substr(2);
        if (line.rfind("WIDTH=", 0) == 0) w = line.substr(6);
        if (line.rfind("HEIGHT=", 0) == 0) h = line.substr(7);
      }
      found.push_back(w + "x" + h + "+" + x + "+" + y);
    }
    return found;
  }
  bool has_window(const std::string& geometry) {
    for (const std::string& g : timer_windows()) {
      if (g == geometry) return true;
    }
    return false;
  }
  std::string err() const { return read_bytes(folder.path() / "stderr.txt"); }
  TempFolder folder;
};

TEST_F(ProgramOnMonitors, AProjectorPluggedInWhileItRunsIsUsedByTheNextRun) {
  // Outside its own display the test only starts the run there and returns; the steps below need
  // the display that can take a second monitor.
  if (!in_its_display()) {
    run_in_own_display(one_monitor, "3360x1080");
    return;
  }
  const std::filesystem::path db = folder.path() / "fresh.db";
  Child kelvo({KELVO_EXECUTABLE, "--db", db.string()},
              std::vector<std::string>{"XDG_DATA_HOME=" + (folder.path() / "data").string()},
              folder.path() / "stderr.txt", {});
  const std::filesystem::path scratch = folder.path() / "scratch.txt";

  // One monitor: the control window alone.
  press_keys_in_window("Kelvo", {"F5"});
  ASSERT_TRUE(pump_until([&] { return !timer_windows().empty(); }, 10s)) << err();
  // The wait above ends at the first window, so this pause gives a wrongly opened second one time
  // to show up before the count.
  pump_for(500ms);
  EXPECT_EQ(timer_windows().size(), 1u);
  press_keys_in_leftmost_window("Timer", {"Escape"}, scratch);
  // The old window must be gone, or the check after the second F5 could see windows of the first
  // run.
  ASSERT_TRUE(pump_until([&] { return timer_windows().empty(); }, 10s));

  // The projector comes, 1440x900 to the right; the next RUN fills it.
  ASSERT_EQ(run_program({"xrandr", "--setmonitor", "EXT", "1440/380x900/240+1920+0", "none"}), 0);
  press_keys_in_window("Kelvo", {"F5"});
  // One exact match among the shown windows is enough, since others may be open beside it.
  EXPECT_TRUE(pump_until([&] { return has_window("1440x900+1920+0"); }, 10s))
      << ::testing::PrintToString(timer_windows());
  press_keys_in_leftmost_window("Timer", {"Escape"}, scratch);
  press_keys_in_window("Kelvo", {"ctrl+q"});
  EXPECT_EQ(kelvo.wait(20s), 0) << err();
}

}  // namespace
}  // namespace kelvo::test
