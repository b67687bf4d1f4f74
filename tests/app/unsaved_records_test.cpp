// The main window when the timer closes with records the store refused: its status line says
// so in the timer's words, and says again once they are written. A store file no one may write,
// and a disk of its own that fills up in the middle of the run.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "app/main_window.h"
#include "kelvo_db/pending_record.h"
#include "kelvo_db/record_journal.h"
#include "platform/monitors.h"
#include "tests/app/app_test_support.h"
#include "tests/support/read_only_file.h"
#include "tests/support/small_disk.h"
#include "tests/support/tk_environment.h"

namespace kelvo {
namespace {

using app::MainWindow;

class UnsavedRecords : public test::TkTest, protected test::MainWindowOnAStore {
 protected:
  void TearDown() override {
    close();
    TkTest::TearDown();
  }

  // Opens the main window on the store and runs the first event of "Day one" for 30 seconds.
  MainWindow& run(const std::string& file) {
    database = file;
    open(platform::screen_layout({}, 1920, 1080));
    window->run();
    EXPECT_NE(window->timer(), nullptr);
    if (window->timer() != nullptr) window->timer()->time_used = 30;  // as if 30 seconds had been counted
    return *window;
  }

  // Escape on the control window: of the two windows titled Timer, the one the window manager
  // manages, once it shows it.
  void close_the_timer(MainWindow& w) {
    const std::string control = w.timer()->timer_one->path();
    ASSERT_TRUE(test::pump_until([&] { return test::interp().call({"winfo", "viewable", control}) == "1"; }));
    std::string managed;
    std::istringstream ids(test::program_output({"xdotool", "search", "--onlyvisible", "--name", "^Timer$"}));
    for (std::string id; ids >> id;) {
      if (test::program_output({"xwininfo", "-id", id}).find("Override Redirect State: no") != std::string::npos) {
        managed = id;
      }
    }
    ASSERT_FALSE(managed.empty());
    ASSERT_EQ(test::run_program({"xdotool", "windowactivate", "--sync", managed, "key", "Escape"}), 0);
    ASSERT_TRUE(test::pump_until([&] { return w.timer() == nullptr; }));
  }

  // Two events of "Day one" in a new store.
  static void make_store(const std::string& database) {
    KelvoDb made(database);
    made.add("Welcome", 5, "Day one");
    made.add("Talk", 15, "Day one");
  }
};

// A file no one may write (mode 0444; for root, who ignores modes, immutable): the control
// window's line first, then the main window's once the timer closed.
TEST_F(UnsavedRecords, AReadOnlyStoreIsToldOnTheMainWindowWhenTheTimerCloses) {
  const std::string database = (folder.path() / "k.db").string();
  make_store(database);
  test::ReadOnlyFile read_only(database);
  if (!read_only.unavailable().empty()) GTEST_SKIP() << "no read-only file here: " << read_only.unavailable();
  MainWindow& w = run(database);
  ASSERT_NE(w.timer(), nullptr);
  close_the_timer(w);
  expect_background_errors(
      {"the timing record of \"Welcome\" was not written (attempt to write a readonly database); it is kept and "
       "written later"});
  EXPECT_EQ(w.status(), "Timer closed. Record of \"Welcome\" not saved yet: kept in k.db.pending; trying again.");
  // Kept in the journal at once: the queue counts it there, and its retries write it from there.
  EXPECT_EQ(store->pending_records().size(), 1u);
  const JournalContents kept = read_journal(database + ".pending");
  ASSERT_EQ(kept.records.size(), 1u);
  EXPECT_EQ(kept.records[0].title, Value("Welcome"));
}

TEST_F(UnsavedRecords, TheMainWindowSaysWhatTheTimerLeftUnsavedWhenItClosesAndWhenItIsWritten) {
  test::SmallDisk disk(folder.path() / "disk");
  if (!disk.unavailable().empty()) GTEST_SKIP() << "no small disk of its own: " << disk.unavailable();
  const std::string database = (disk.path() / "kelvodb.db").string();
  make_store(database);
  MainWindow& w = run(database);
  ASSERT_NE(w.timer(), nullptr);
  disk.fill();
  disk.leave_one_page();  // room for the journal, none for SQLite's own
  close_the_timer(w);
  expect_background_errors(
      {"the timing record of \"Welcome\" was not written (database or disk is full); it is "
       "kept and written later"});
  EXPECT_EQ(w.status(), "Timer closed. Record of \"Welcome\" not saved yet: kept in kelvodb.db.pending; trying again.");

  disk.clear();
  // The window tries again every few seconds by itself.
  ASSERT_TRUE(test::pump_until([&] { return store->pending_records().empty(); }, std::chrono::milliseconds(30000)));
  EXPECT_EQ(w.status(), "The timing record of \"Welcome\" was written now.");
  EXPECT_EQ(store->view_analysis_of_title("Welcome").size(), 1u);
}

}  // namespace
}  // namespace kelvo
