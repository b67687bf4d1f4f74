// The real kelvo program quits on a full disk with a record the database refuses: the dialog
// names the journal, and the next start writes the record into the database once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kelvo_db/kelvo_db.h"
#include "kelvo_db/record_journal.h"
#include "tests/app/app_test_support.h"
#include "tests/support/small_disk.h"
#include "tests/support/tk_environment.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST_F(TkTest, QuitOnAFullDiskLeavesTheRecordInTheJournalForTheNextStart) {
  TempFolder folder;
  SmallDisk disk(folder.path() / "disk");
  if (!disk.unavailable().empty()) {
    GTEST_SKIP() << "a full disk needs a small tmpfs of its own, which could not be mounted (" << disk.unavailable()
                 << "); run the tests as root to include this case";
  }
  const fs::path db = disk.path() / "kelvodb.db";
  const fs::path journal = db.string() + ".pending";
  const fs::path scratch = folder.path() / "xdotool.txt";
  const std::vector<std::string> environment{"XDG_DATA_HOME=" + (folder.path() / "data").string()};
  auto err = [&] { return read_bytes(folder.path() / "stderr.txt"); };
  {
    Child kelvo({KELVO_EXECUTABLE, "--db", db.string()}, environment, folder.path() / "stderr.txt", {});
    press_keys_in_window("Kelvo", {"F5"});
    click_in_leftmost_window("Timer", 400, 300, scratch);
    std::this_thread::sleep_for(12s);  // more than 10 counted seconds: the event leaves a record
    disk.fill();
    disk.leave_one_page();
    press_keys_in_leftmost_window("Timer", {"ctrl+q"}, scratch);
    // The quit's message waits for the operator: Return acknowledges it.
    int status = -1;
    for (int i = 0; i < 10 && status < 0; ++i) {
      run_program({"xdotool", "key", "Return"});
      status = kelvo.wait(2s);
    }
    ASSERT_EQ(status, 0) << err();
  }
  std::vector<std::string> lines;
  {
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 2u) << err();  // the journal's naming line, then the record
  PendingRecord kept;
  ASSERT_TRUE(read_journal_line(lines[1], kept)) << lines[1];
  EXPECT_EQ(kept.title, Value("Welcome"));

  disk.clear();
  for (int start = 0; start < 2; ++start) {
    Child kelvo({KELVO_EXECUTABLE, "--db", db.string()}, environment, folder.path() / "stderr.txt", {});
    press_keys_in_window("Kelvo", {"ctrl+q"});
    ASSERT_EQ(kelvo.wait(20s), 0) << err();
  }
  EXPECT_FALSE(fs::exists(journal));
  KelvoDb store(db.string());
  std::vector<AnalysisRecord> records = store.view_all_analysis();
  ASSERT_EQ(records.size(), 1u) << err();  // once, though the program started twice
  EXPECT_EQ(records[0].title, Value("Welcome"));
  EXPECT_EQ(records[0].time_used, kept.time_used);
  EXPECT_EQ(records[0].date, kept.date);
}

}  // namespace
}  // namespace kelvo::test
