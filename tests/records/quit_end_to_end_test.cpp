// The real kelvo program and the journal of records the database refused: a quit on a full disk
// keeps them for the next start, or asks where they go when even the journal has no room; at
// start, a pipe in the journal's place is refused unread and unreadable lines are kept aside.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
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

// Starts the real program on db, waits (at most 30 s) for its main window and quits it with
// Ctrl+Q; the exit status, or -1 when no main window came.
int start_and_quit(const fs::path& db, const TempFolder& folder) {
  Child kelvo({KELVO_EXECUTABLE, "--db", db.string()}, {"XDG_DATA_HOME=" + (folder.path() / "data").string()},
              folder.path() / "stderr.txt", {});
  if (run_program({"timeout", "30", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Kelvo$"}) != 0) {
    return -1;
  }
  press_keys_in_window("Kelvo", {"ctrl+q"});
  return kelvo.wait(20s);
}

// Waits (at most 20 s) for a window of this X class and gives it the focus; true when it came.
bool focus_class(const std::string& name) {
  return run_program({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--classname", name,
                      "windowactivate", "--sync", "%1"}) == 0;
}

// No room at all, not even for the journal: the quit asks, in a real dialog, and the program
// stays until answered.
class NoRoomForTheJournal : public TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    if (!disk.unavailable().empty()) {
      GTEST_SKIP() << "a full disk needs a small tmpfs of its own, which could not be mounted (" << disk.unavailable()
                   << "); run the tests as root to include this case";
    }
  }
  std::string err() const { return read_bytes(folder.path() / "stderr.txt"); }

  // The first event of the example schedule counts past its 10 seconds, the disk fills, Ctrl+Q:
  // the record fits neither the database nor the journal, so the question comes.
  void run_and_quit_on_a_full_disk(Child& kelvo) {
    const fs::path scratch = folder.path() / "xdotool.txt";
    press_keys_in_window("Kelvo", {"F5"});
    click_in_leftmost_window("Timer", 400, 300, scratch);
    std::this_thread::sleep_for(12s);  // more than 10 counted seconds: the event leaves a record
    disk.fill();
    press_keys_in_leftmost_window("Timer", {"ctrl+q"}, scratch);
    ASSERT_EQ(run_program({"timeout", "30", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                           "^Kelvo: timing records not saved$"}),
              0)
        << err();
    EXPECT_TRUE(kelvo.running()) << err();
    EXPECT_FALSE(fs::exists(journal));
  }

  TempFolder folder;
  SmallDisk disk{folder.path() / "disk"};
  const fs::path db = disk.path() / "kelvodb.db";
  const fs::path journal = db.string() + ".pending";
  const std::vector<std::string> environment{"XDG_DATA_HOME=" + (folder.path() / "data").string()};
};

// With room again, Retry (the default) writes the record into the database and the program ends.
TEST_F(NoRoomForTheJournal, RetryWritesTheRecordOnceThereIsRoom) {
  Child kelvo({KELVO_EXECUTABLE, "--db", db.string()}, environment, folder.path() / "stderr.txt", {});
  ASSERT_NO_FATAL_FAILURE(run_and_quit_on_a_full_disk(kelvo));
  disk.clear();
  press_keys_in_window("Kelvo: timing records not saved", {"Return"});
  ASSERT_EQ(kelvo.wait(20s), 0) << err();
  EXPECT_FALSE(fs::exists(journal));
  KelvoDb store(db.string());
  std::vector<AnalysisRecord> records = store.view_all_analysis();
  ASSERT_EQ(records.size(), 1u) << err();
  EXPECT_EQ(records[0].title, Value("Welcome"));
}

// Save elsewhere…: Tk's own file chooser takes a file off the full disk, a message says where the
// record went, and the program ends; put in the journal's place, the file is written at the next
// start.
TEST_F(NoRoomForTheJournal, SaveElsewhereKeepsTheRecordForTheNextStart) {
  const fs::path saved = folder.path() / "saved.pending";
  {
    Child kelvo({KELVO_EXECUTABLE, "--db", db.string()}, environment, folder.path() / "stderr.txt", {});
    ASSERT_NO_FATAL_FAILURE(run_and_quit_on_a_full_disk(kelvo));
    press_keys_in_window("Kelvo: timing records not saved", {"Tab", "Return"});  // the second button
    ASSERT_TRUE(focus_class("__tk_filedialog")) << "no file chooser\n" << err();
    // The name proposed is selected, so typing replaces it.
    ASSERT_EQ(run_program({"xdotool", "type", "--delay", "15", saved.string()}), 0);
    ASSERT_EQ(run_program({"xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(focus_class("__tk__messagebox")) << "no message of where the record went\n" << err();
    ASSERT_EQ(run_program({"xdotool", "key", "Return"}), 0);
    ASSERT_EQ(kelvo.wait(20s), 0) << err();
  }
  EXPECT_FALSE(fs::exists(journal));
  JournalContents kept = read_journal(saved);
  ASSERT_EQ(kept.records.size(), 1u);
  EXPECT_EQ(kept.records[0].title, Value("Welcome"));

  disk.clear();
  fs::copy_file(saved, journal);
  ASSERT_EQ(start_and_quit(db, folder), 0) << err();
  EXPECT_FALSE(fs::exists(journal));
  KelvoDb store(db.string());
  std::vector<AnalysisRecord> records = store.view_all_analysis();
  ASSERT_EQ(records.size(), 1u) << err();
  EXPECT_EQ(records[0].title, Value("Welcome"));
  EXPECT_EQ(records[0].time_used, kept.records[0].time_used);
}

// A pipe in the journal's place is never opened for reading, which would wait for a writer for
// ever: the main window comes, the reason is told, and the pipe is left where it was.
TEST_F(TkTest, APipeInTheJournalsPlaceNeverHoldsTheStart) {
  TempFolder folder;
  const fs::path db = folder.path() / "kelvodb.db";
  const fs::path journal = db.string() + ".pending";
  ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
  auto err = [&] { return read_bytes(folder.path() / "stderr.txt"); };
  ASSERT_EQ(start_and_quit(db, folder), 0) << "the start waits on the pipe\n" << err();
  EXPECT_NE(err().find(journal.string() + " is not a regular file"), std::string::npos) << err();
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(journal)));
}

// Lines of the journal that are not records are appended, byte for byte, to the file of
// unreadable lines beside it (what an earlier start kept there stays), which the start names;
// the records around them are written and the journal goes.
TEST_F(TkTest, UnreadableJournalLinesAreKeptBesideTheJournalAndNamed) {
  TempFolder folder;
  const fs::path db = folder.path() / "kelvodb.db";
  const fs::path journal = db.string() + ".pending";
  const fs::path bad_file = journal.string() + ".bad";
  std::mt19937 random(30);  // the same bytes each run
  std::string noise;
  while (noise.size() < 10240) {
    const char c = static_cast<char>(random() % 256);
    if (c != '\n') noise += c;
  }
  const std::string record = R"({"date":"2024-05-17","title":"X","time_given":%,"time_used":15,"extra_time":0})";
  auto with_time_given = [&](const std::string& value) {
    return record.substr(0, record.find('%')) + value + record.substr(record.find('%') + 1);
  };
  // Random bytes; time_given as a bare word, beyond a double, beyond 64 bits.
  const std::vector<std::string> bad = {noise, with_time_given("five"), with_time_given("1e400"),
                                        with_time_given("99999999999999999999999")};
  std::string unreadable;
  for (const std::string& line : bad) unreadable += line + "\n";
  write_bytes(bad_file, "kept by an earlier start\n");
  write_bytes(journal, journal_line({"2024-05-17", "A", 300, 15, 0}) + "\n" + unreadable +
                           journal_line({"2024-05-17", "B", 300, 20, 0}) + "\n");
  auto err = [&] { return read_bytes(folder.path() / "stderr.txt"); };
  ASSERT_EQ(start_and_quit(db, folder), 0) << err();
  const std::string kept = read_bytes(bad_file);
  // Compared whole, told short: the random bytes would fill the log.
  EXPECT_TRUE(kept == "kept by an earlier start\n" + unreadable)
      << "the file of unreadable lines holds " << kept.size() << " bytes, its first line "
      << kept.substr(0, kept.find('\n')) << "; " << unreadable.size() + 25 << " bytes were due";
  EXPECT_NE(err().find("kelvo: 4 unreadable line(s) in " + journal.string() + " kept in " + bad_file.string()),
            std::string::npos)
      << err();
  EXPECT_FALSE(fs::exists(journal));
  KelvoDb store(db.string());
  std::vector<std::string> titles;
  for (const AnalysisRecord& r : store.view_all_analysis()) titles.push_back(r.title.text());
  EXPECT_EQ(titles, (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace kelvo::test
