// Tk's send, through which any program on the X display can run Tcl inside a Tk application:
// the real kelvo program refuses it unless started with --allow-send.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/session_bus.h"
#include "tests/support/tk_environment.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

class TkSend : public TkTest {
 protected:
  // Starts kelvo with these extra arguments and waits for its main window.
  std::unique_ptr<ChildProcess> start_kelvo(const std::vector<std::string>& extra) {
    std::vector<std::string> argv{KELVO_EXECUTABLE, "--db", (folder.path() / "kelvodb.db").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto kelvo = std::make_unique<ChildProcess>(
        argv, ChildProcess::Environment{{"XDG_DATA_HOME", folder.path().string()}}, folder.path() / "kelvo.log");
    EXPECT_EQ(run_program({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Kelvo$"}), 0);
    return kelvo;
  }

  // Asks every other Tk application on the display to create the marker file; true when one did.
  bool any_application_ran_the_script() {
    const fs::path marker = folder.path() / "sent";
    const std::string self = interp().call({"tk", "appname"});
    for (const std::string& name : interp().split_list(interp().call({"winfo", "interps"}))) {
      if (name == self) continue;
      try {
        interp().call({"send", name, "close [open " + marker.string() + " w]"});
      } catch (const tk::TclError&) {
        // refused: the point of the test
      }
    }
    return fs::exists(marker);
  }

  TempFolder folder;
};

TEST_F(TkSend, IsRefusedByDefault) {
  const auto kelvo = start_kelvo({});
  EXPECT_FALSE(any_application_ran_the_script()) << kelvo->log_text();
}

TEST_F(TkSend, IsKeptWithAllowSend) {
  const auto kelvo = start_kelvo({"--allow-send"});
  EXPECT_TRUE(any_application_ran_the_script()) << kelvo->log_text();
}

}  // namespace
}  // namespace kelvo::test
