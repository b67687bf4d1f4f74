// The main window quits while the store refuses a timing record: the record goes to the
// journal beside the database, the message says where, and the next start writes it once.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "kelvo_db/pending_record.h"
#include "kelvo_db/record_journal.h"
#include "tests/app/app_test_support.h"
#include "tests/support/small_disk.h"
#include "tests/support/tk_environment.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives a MainWindow inside the test process against a KelvoDb that is made to refuse writes in
// three ways: a full disk, an exclusive lock on a second connection, and an unfinished read on a
// second connection. The tests get their window from open(); those that need a fresh record then
// call run_a_while() before the timer or the window closes. Outcomes are read back from the
// journal, the status line, the recorded notices and the store. The fixture's notices outlive each
// window, so errors expected in one phase must be cleared before a later phase checks for none.
platform::ScreenLayout one_display() {
  platform::ScreenLayout layout;
  layout.main = {"MAIN", 0, 0, 1920, 1080, true};
  layout.from_randr = true;
  return layout;
}

// A file that is missing gives an empty list, so a size check on the result also catches a journal
// that was never written.
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class QuitJournal : public TkTest, protected MainWindowOnAStore {
 protected:
  void TearDown() override {
    close();
    TkTest::TearDown();
  }
  // RUN on the first schedule, as if 15 seconds were counted, so its close leaves a record.
  void run_a_while(app::MainWindow& w) {
    w.run();
    ASSERT_NE(w.timer(), nullptr);
    w.timer()->time_used = 15;
  }
  // Puts the store file and its journal on a small disk of its own, which the test fills;
  // skips the test where none can be mounted.
  void use_a_small_disk() {
    disk.emplace(folder.path() / "disk");
    if (!disk->unavailable().empty()) {
      GTEST_SKIP() << "a full disk needs a small tmpfs of its own, which could not be mounted (" << disk->unavailable()
                   << "); run the tests as root to include this case";
    }
    database = (disk->path() / "kelvodb.db").string();
    journal = database + ".pending";
  }
  fs::path journal = database + ".pending";
  std::optional<SmallDisk> disk;
};

TEST_F(QuitJournal, QuitOnAFullDiskKeepsTheRecordInTheJournalAndTheNextStartWritesItOnce) {
  use_a_small_disk();
  if (IsSkipped()) return;
  {
    KelvoDb& store = open_store();
    store.add("Welcome", 2, "Day one");
    app::MainWindow* w = &open();
    run_a_while(*w);
    disk->fill();
    disk->leave_one_page();
    w->destroy_window1();  // quit: the timer closes, its record is refused (the disk is full)
    ASSERT_TRUE(w->closed());
    ASSERT_EQ(notices.errors.size(), 1u);
    EXPECT_EQ(notices.errors[0].message, "1 timing record(s) could not be written to the database. They are kept in " +
                                             journal.string() + " and written at the next start.");
    EXPECT_NE(notices.errors[0].detail.find("database or disk is full"), std::string::npos) << notices.errors[0].detail;
    close();
  }
  // The journal's naming line, then the record.
  std::vector<std::string> kept = lines_of(journal);
  ASSERT_EQ(kept.size(), 2u);
  PendingRecord record;
  ASSERT_TRUE(read_journal_line(kept[1], record)) << kept[1];
  EXPECT_EQ(record.title, Value("Welcome"));
  EXPECT_EQ(record.time_given, Value(120));
  EXPECT_EQ(record.time_used, Value(15));

  disk->clear();
  notices.errors.clear();
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "the next start" : "the one after");
    KelvoDb& store = open_store();
    app::MainWindow* w = &open();
    std::vector<AnalysisRecord> stored = store.view_all_analysis();
    ASSERT_EQ(stored.size(), 1u);  // once, not once per start
    EXPECT_EQ(stored[0].title, Value("Welcome"));
    EXPECT_EQ(stored[0].time_used, Value(15));
    EXPECT_EQ(stored[0].date, record.date);
    EXPECT_FALSE(fs::exists(journal));
    if (start == 0) {
      EXPECT_EQ(w->status(), "1 timing record(s) kept in “" + journal.string() + "” at the last quit written now.");
    }
    w->destroy_window1();
    EXPECT_TRUE(notices.errors.empty());
    close();
  }
}

TEST_F(QuitJournal, TheNotYetWrittenLineGoesOnceTheRecordIsWritten) {
  KelvoDb& store = open_store();
  store.add("Welcome", 2, "Day one");
  app::MainWindow* w = &open();
  run_a_while(*w);
  auto other = std::make_unique<SQLite::Database>(database, SQLite::OPEN_READWRITE);
  other->exec("BEGIN EXCLUSIVE");
  EXPECT_THROW(w->timer()->timer_destroy(), SQLite::Exception);
  ASSERT_TRUE(pump_until([&] { return w->timer() == nullptr; }));
  ASSERT_EQ(w->unwritten_records(), 1u);
  other->exec("ROLLBACK");
  other.reset();
  notices.errors.clear();  // the lists could not be read meanwhile either
  // The retry, a few seconds later, writes it; the line then says so instead.
  ASSERT_TRUE(pump_until([&] { return w->unwritten_records() == 0; }, 8s));
  EXPECT_EQ(w->status(), "The timing record of \"Welcome\" was written now.");
  EXPECT_EQ(store.view_all_analysis().size(), 1u);
  w->destroy_window1();
  for (const RecordingNotices::Shown& e : notices.errors) ADD_FAILURE() << e.message << "\n" << e.detail;
}

TEST_F(QuitJournal, AJournalTheStoreRefusesAtStartIsRetriedAndItsLineGoesOnceWritten) {
  KelvoDb& store = open_store();
  store.add("Welcome", 2, "Day one");
  append_to_journal(journal, {{"2024-05-17", "Welcome", 120, 15, 0}});
  // Another program reading: the window can read its lists, but no write can commit.
  SQLite::Database reader(database, SQLite::OPEN_READONLY);
  reader.exec("BEGIN");
  SQLite::Statement read(reader, "SELECT count(*) FROM kelvo");
  ASSERT_TRUE(read.executeStep());

  app::MainWindow* w = &open();
  EXPECT_EQ(w->status(), "1 timing record(s) kept in “" + journal.string() + "” not yet written; trying again.");
  EXPECT_EQ(w->unwritten_records(), 1u);
  EXPECT_TRUE(fs::exists(journal));
  read.reset();
  reader.exec("COMMIT");
  ASSERT_TRUE(pump_until([&] { return w->unwritten_records() == 0; }, 8s));
  EXPECT_EQ(w->status(), "The timing record of \"Welcome\" was written now.");
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(store.view_all_analysis().size(), 1u);
  w->destroy_window1();
  EXPECT_TRUE(notices.errors.empty());
}

// No room even for the journal: the quit says so and waits for the operator's word. Closing the
// question keeps the window and the record; Retry on a disk still full asks again; the record
// saved elsewhere is written once that file is put beside the database; and only "Quit and lose"
// loses it.
TEST_F(QuitJournal, AQuitWithNoRoomForTheJournalLosesNoRecordWithoutTheOperatorsWord) {
  use_a_small_disk();
  if (IsSkipped()) return;
  const fs::path saved = folder.path() / "saved.pending";
  {
    KelvoDb& store = open_store();
    store.add("Welcome", 2, "Day one");
    app::MainWindow* w = &open();
    run_a_while(*w);
    disk->fill();
    w->destroy_window1();  // the question closed without an answer
    EXPECT_FALSE(w->closed());
    ASSERT_EQ(notices.choices.size(), 1u);
    EXPECT_EQ(notices.choice_buttons, (std::vector<std::string>{"Retry", "Save elsewhere…", "Quit and lose 1 record"}));
    EXPECT_NE(notices.choices[0].message.find("could not be kept in " + journal.string() + " either"),
              std::string::npos)
        << notices.choices[0].message;
    EXPECT_NE(notices.choices[0].message.find("either (No space left on device)."), std::string::npos)
        << notices.choices[0].message;
    EXPECT_EQ(w->unwritten_records(), 1u);
    EXPECT_FALSE(fs::exists(journal));

    notices.choice_answers = {0, 1};  // Retry (the disk is still full), then Save elsewhere…
    notices.save_path = saved.string();
    w->destroy_window1();
    EXPECT_TRUE(w->closed());
    EXPECT_EQ(notices.choices.size(), 3u);
    ASSERT_EQ(notices.errors.size(), 1u);
    EXPECT_EQ(notices.errors[0].message, "1 timing record(s) are saved in " + saved.string() +
                                             ". To have them written, put that file beside the database as " +
                                             journal.string() + " (when there is none) and start Kelvo.");
    close();
  }
  EXPECT_EQ(read_journal(saved).records.size(), 1u);
  disk->clear();
  fs::copy_file(saved, journal);
  {
    KelvoDb& store = open_store();
    app::MainWindow* w = &open();
    std::vector<AnalysisRecord> stored = store.view_all_analysis();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].title, Value("Welcome"));
    EXPECT_EQ(stored[0].time_used, Value(15));
    EXPECT_FALSE(fs::exists(journal));
    // Quit and lose: the operator's word, and only then.
    store.add("Second", 2, "Day one");
    run_a_while(*w);
    disk->fill();
    notices.choices.clear();
    notices.choice_answers = {2};
    w->destroy_window1();
    EXPECT_TRUE(w->closed());
    EXPECT_EQ(notices.choices.size(), 1u);
    close();
  }
}

// A journal of several commits: a window with a progress bar says how far the start has got from
// the first commit on, and every record is stored once.
TEST_F(QuitJournal, ALongJournalShowsHowFarItsWritingHasGot) {
  constexpr std::size_t count = PendingRecords::journal_batch * 3 + 17;
  {
    std::vector<PendingRecord> records(count, PendingRecord{"2024-05-17", "Welcome", 120, 15, 0});
    append_to_journal(journal, records);
  }
  KelvoDb& store = open_store();
  // What the progress window shows, read back at each turn of the event loop it runs.
  std::vector<std::string> shown;
  std::function<void()> look;  // each turn arms a copy of itself, which finds it here
  std::string armed;
  look = [&] {
    for (const std::string& top : interp().split_list(interp().call({"winfo", "children", "."}))) {
      if (interp().call({"winfo", "class", top}) != "Toplevel") continue;
      std::string text, value;
      for (const std::string& child : interp().split_list(interp().call({"winfo", "children", top}))) {
        const std::string kind = interp().call({"winfo", "class", child});
        if (kind == "TLabel") text = interp().call({child, "cget", "-text"});
        if (kind == "TProgressbar") value = interp().call({child, "cget", "-value"});
      }
      if (!text.empty() && !value.empty() && (shown.empty() || shown.back() != text + " | " + value))
        shown.push_back(text + " | " + value);
    }
    // A millisecond on, not 0: update would otherwise run it for ever. Each commit takes longer.
    armed = interp().after(1, look);
  };
  armed = interp().after(1, look);
  app::MainWindow* w = &open();
  interp().after_cancel(armed);
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "Writing 15,017 kept timing records… 0 % | 0",
                       "Writing 15,017 kept timing records… 33 % | 33",
                       "Writing 15,017 kept timing records… 66 % | 66",
                       "Writing 15,017 kept timing records… 99 % | 99",
                       "Writing 15,017 kept timing records… 100 % | 100",
                   }));
  EXPECT_EQ(store.view_all_analysis().size(), count);
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(w->status(), "15017 timing record(s) kept in “" + journal.string() + "” at the last quit written now.");
  w->destroy_window1();
  EXPECT_TRUE(notices.errors.empty());
}

}  // namespace
}  // namespace kelvo::test
