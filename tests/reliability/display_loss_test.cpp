// The X server going away under a running schedule timer, on an X server of the test's own: the
// program ends at once with one line and a non-zero status, the store file is intact, the
// record committed before is there, and so is the record of the event that was on show.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo_db/kelvo_db.h"
#include "tests/platform/session_bus.h"
#include "tests/reliability/other_programs_lock.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/store_files.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lines of text that start with prefix.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

// Xvfb on a display number it picks itself, optionally with openbox. This process's DISPLAY
// names it, so that xdotool and xprop reach it; nothing here has a window of its own.
class PrivateDisplay {
 public:
  PrivateDisplay(const fs::path& folder, bool window_manager) {
    server = std::make_unique<ChildProcess>(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0",
                                                                     "1920x1080x24", "-nolisten", "tcp", "-noreset"},
                                            ChildProcess::Environment{}, folder / "xvfb.log");
    const bool up = poll_until([&] {
      // -displayfd 1: the number it chose, alone on a line of its output.
      for (const std::string& line : lines_starting(server->log_text(), "")) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
          display = ":" + line;
          return true;
        }
      }
      return !server->running();
    });
    if (!up || display.empty()) throw std::runtime_error("Xvfb did not start: " + server->log_text());
    setenv("DISPLAY", display.c_str(), 1);
    if (!window_manager) return;
    manager = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                             ChildProcess::Environment{{"DISPLAY", display}}, folder / "openbox.log");
    const bool managed = poll_until([] {
      return run_and_wait({"/bin/sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"}) == 0;
    });
    if (!managed) throw std::runtime_error("openbox did not start: " + manager->log_text());
  }

  const std::string& name() const { return display; }
  // The X server goes away (the window manager goes with it).
  void end(int signal_number) { server->signal(signal_number); }

 private:
  std::unique_ptr<ChildProcess> server;
  std::unique_ptr<ChildProcess> manager;
  std::string display;
};

// xdotool on the private display, bounded: --sync waits for a window that may never come.
int xdotool(const std::vector<std::string>& words) {
  std::vector<std::string> argv{"/usr/bin/env", "timeout", "20", "xdotool"};
  argv.insert(argv.end(), words.begin(), words.end());
  return run_and_wait(argv);
}

// Neither a user's session bus nor a sound card is reached from here.
ChildProcess::Environment quiet_environment(const fs::path& folder, const std::string& display) {
  return {{"DISPLAY", display},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "no-bus").string()},
          {"SDL_AUDIODRIVER", "dummy"},
          {"XDG_DATA_HOME", (folder / "data").string()}};
}

class DisplayLoss : public ::testing::Test {
 protected:
  TempDir folder;
};

TEST_F(DisplayLoss, ARunningTimerWritesTheRecordItHoldsAndTheProgramEndsAtOnce) {
  Tally tally("the X server going away under a running schedule timer (display_loss_probe)");
  const struct {
    const char* how;
    int signal_number;
    bool store_locked;  // another program holds the store as well: B cannot be written
  } endings[] = {{"Xvfb killed (SIGKILL)", SIGKILL, false},
                 {"Xvfb ended (SIGTERM)", SIGTERM, false},
                 {"Xvfb killed while another program holds the store", SIGKILL, true}};
  int n = 0;
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.how);
    Tally::Case c(tally);
    const fs::path here = folder.path() / std::to_string(++n);
    fs::create_directory(here);
    const std::string database = (here / "kelvodb.db").string();
    PrivateDisplay display(here, false);
    ChildProcess probe({KELVO_DISPLAY_LOSS_PROBE, database}, quiet_environment(here, display.name()),
                       here / "probe.log");
    ASSERT_TRUE(
        poll_until([&] { return !probe.running() || probe.log_text().find("ready\n") != std::string::npos; }, 60s));
    ASSERT_TRUE(probe.running()) << probe.log_text();
    std::optional<OtherProgramsLock> lock;
    if (ending.store_locked) lock.emplace(here, database, "exclusive");

    display.end(ending.signal_number);
    ASSERT_TRUE(poll_until([&] { return !probe.running(); }, 10s)) << "still running after its display went away";
    EXPECT_EQ(probe.exit_status(), 1) << probe.log_text();
    std::vector<std::string> expected{"display_loss_probe: lost the connection to the display " + display.name() +
                                      " (the X server went away); ending now"};
    if (ending.store_locked) {
      expected.push_back("display_loss_probe: the timing record of \"B\" was not written (database is locked)");
    }
    EXPECT_EQ(lines_starting(probe.log_text(), "display_loss_probe:"), expected) << probe.log_text();

    if (lock) {
      EXPECT_EQ(lock->release(), 0);
    }
    EXPECT_EQ(integrity_of(database), "ok");
    KelvoDb store(database);
    const std::vector<AnalysisRecord> records = store.view_analysis("2024-05-17");
    if (ending.store_locked) {
      ASSERT_EQ(titles_of(records), std::vector<std::string>{"A"});  // committed before: still there
    } else {
      ASSERT_EQ(titles_of(records), (std::vector<std::string>{"A", "B"}));
      ASSERT_TRUE(records[1].time_used.is_integer());
      EXPECT_GE(records[1].time_used.integer(), 15);  // and the seconds it counted on its own since
    }
    EXPECT_EQ(records[0].time_used, Value(20));
  }
}

TEST_F(DisplayLoss, TheKelvoProgramEndsAtOnceWithTheStoreIntactAndTheRunRecorded) {
  Tally tally("the X server going away under the kelvo program running a schedule");
  Tally::Case c(tally);
  PrivateDisplay display(folder.path(), true);
  const std::string database = (folder.path() / "fresh.db").string();
  ChildProcess kelvo({KELVO_EXECUTABLE, "--db", database}, quiet_environment(folder.path(), display.name()),
                     folder.path() / "kelvo.log");

  // F5 runs the example schedule's first event, "Welcome"; the control window takes the keys.
  ASSERT_EQ(xdotool({"search", "--sync", "--onlyvisible", "--name", "^Kelvo$", "windowactivate", "--sync", "%1", "key",
                     "F5"}),
            0)
      << kelvo.log_text();
  ASSERT_EQ(xdotool({"search", "--sync", "--onlyvisible", "--name", "^Timer$", "windowactivate", "--sync", "%1"}), 0)
      << kelvo.log_text();
  // Real seconds, the program's own clock: an event is recorded after more than ten of them.
  EXPECT_FALSE(poll_until([&] { return !kelvo.running(); }, 12s)) << kelvo.log_text();
  ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", "^Timer$", "windowactivate", "--sync", "%1", "key", "Right"}),
            0);
  EXPECT_FALSE(poll_until([&] { return !kelvo.running(); }, 12s)) << kelvo.log_text();

  display.end(SIGKILL);
  ASSERT_TRUE(poll_until([&] { return !kelvo.running(); }, 10s)) << "still running after its display went away";
  EXPECT_EQ(kelvo.exit_status(), 1) << kelvo.log_text();
  const std::vector<std::string> said = lines_starting(kelvo.log_text(), "kelvo: lost the connection to the display");
  EXPECT_EQ(said.size(), 1u) << "the program said:\n" << kelvo.log_text();

  EXPECT_EQ(integrity_of(database), "ok");
  KelvoDb store(database);
  std::vector<DateRecord> dates = store.load_dates();
  ASSERT_EQ(dates.size(), 1u) << kelvo.log_text();
  const std::vector<AnalysisRecord> records = store.view_analysis(dates[0].date);
  // Welcome was committed when Right moved on; Opening talk was on show when the display went.
  ASSERT_EQ(titles_of(records), (std::vector<std::string>{"Welcome", "Opening talk"})) << kelvo.log_text();
  for (const AnalysisRecord& r : records) {
    ASSERT_TRUE(r.time_used.is_integer());
    EXPECT_GE(r.time_used.integer(), 11) << r;
    EXPECT_LE(r.time_used.integer(), 40) << r;
  }
}

}  // namespace
}  // namespace kelvo::test
