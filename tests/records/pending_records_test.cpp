// The queue of pending analysis records and its journal, on real store files: a lock another
// connection holds, each refusal answered once with SQLite's codes, order kept, and the
// journal taken in exactly once.
#include <SQLiteCpp/Database.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo_db/kelvo_db.h"
#include "kelvo_db/pending_record.h"
#include "kelvo_db/record_journal.h"
#include "tests/support/store_files.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

PendingRecord record_of(const char* title, int used) { return {"2024-05-17", title, 300, used, 0}; }

std::vector<std::string> stored_titles(KelvoDb& store) {
  std::vector<std::string> titles;
  for (const AnalysisRecord& r : store.view_all_analysis()) titles.push_back(r.title.display());
  return titles;
}

std::string message_of(const std::exception_ptr& failure, int* code = nullptr, int* extended = nullptr) {
  if (!failure) return "(no failure)";
  try {
    std::rethrow_exception(failure);
  } catch (const SQLite::Exception& e) {
    if (code != nullptr) *code = e.getErrorCode();
    if (extended != nullptr) *extended = e.getExtendedErrorCode();
    return e.what();
  } catch (const std::exception& e) {
    return std::string("not a SQLite::Exception: ") + e.what();
  }
}

// Another connection's write lock, as a second program would hold it.
class Lock {
 public:
  explicit Lock(const std::string& path) : db(path, SQLite::OPEN_READWRITE) { db.exec("BEGIN EXCLUSIVE"); }
  void release() { db.exec("COMMIT"); }

 private:
  SQLite::Database db;
};

class PendingRecordsTest : public ::testing::Test {
 protected:
  test::TempDir folder;
  std::string database = (folder.path() / "kelvodb.db").string();
  std::string journal = database + ".pending";
};

TEST_F(PendingRecordsTest, EachRefusalIsAnsweredOnceWithSQLitesCodesAndTheRecordsArriveInOrder) {
  KelvoDb store(database);
  PendingRecords& pending = store.pending_records();
  std::vector<std::string> written_now;
  pending.written_now = [&](const PendingRecord& r, const std::string& line) {
    written_now.push_back(r.title.display() + ": " + line);
  };
  Lock lock(database);

  int code = 0;
  int extended = 0;
  EXPECT_EQ(message_of(pending.add(record_of("A", 15)), &code, &extended),
            "the timing record of \"A\" was not written (database is locked); it is kept and written later");
  EXPECT_EQ(code, 5);      // SQLITE_BUSY
  EXPECT_EQ(extended, 5);  // its extended code, not SQLiteCpp's -1
  // Tried again: not news.
  EXPECT_EQ(pending.write(), nullptr);
  // The next record is told about on its own.
  EXPECT_EQ(message_of(pending.add(record_of("B", 20))),
            "the timing record of \"B\" was not written (database is locked); it is kept and written later");
  EXPECT_EQ(pending.write(), nullptr);
  EXPECT_EQ(pending.unwritten_message(), "2 timing records, from \"A\" on, were not written (database is locked)");
  // A locked store answers within a few milliseconds, not the store's quarter second.
  auto before = steady_clock::now();
  for (int i = 0; i < 20; ++i) pending.write();
  EXPECT_LT(steady_clock::now() - before, 20 * 100ms) << "each attempt must be far below the 250 ms busy timeout";
  EXPECT_TRUE(written_now.empty());

  lock.release();
  EXPECT_EQ(pending.add(record_of("C", 25)), nullptr);
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(stored_titles(store), (std::vector<std::string>{"A", "B", "C"}));
  // Told once each, in order; C was never refused, so there is nothing to tell.
  EXPECT_EQ(written_now, (std::vector<std::string>{"A: the timing record of \"A\" was written now",
                                                   "B: the timing record of \"B\" was written now"}));
  EXPECT_EQ(pending.write(), nullptr);
  EXPECT_EQ(stored_titles(store).size(), 3u);
}

TEST_F(PendingRecordsTest, TheStoresOwnBusyTimeoutComesBackAfterAnAttempt) {
  KelvoDb store(database);
  Lock lock(database);
  store.pending_records().add(record_of("A", 15));
  auto before = steady_clock::now();
  EXPECT_THROW(store.add("Talk", 5, "Day one"), SQLite::Exception);
  EXPECT_GE(steady_clock::now() - before, 200ms);  // the other writes still wait their 250 ms
}

TEST_F(PendingRecordsTest, JournalLinesKeepEveryValueAsItWas) {
  const std::string long_title(10000, 'x');
  const std::vector<PendingRecord> cases = {
      {"2024-05-17", "plain", 300, 330, 30},
      {"2024-05-17", "quote \" and backslash \\", 0, 11, 0},
      {"2024-05-17", "CR\rLF\ntab\tNUL-less \x01\x1f\x7f", -60, 12, 0},
      {"2024-05-17", "emoji 👩‍👩‍👧 and \u202eright-to-left", 600, 601, 1},
      {"2024-05-17", long_title, 60, 61, 1},
      {Null{}, Null{}, Null{}, Null{}, Null{}},
      {"2024-05-17", "real and text numbers", 2.5, "300", 1e300},
      {"2024-05-17", "{\"title\":\"B\"}", 9223372036854775807LL, -9223372036854775807LL - 1, 0},
  };
  for (const PendingRecord& r : cases) {
    std::string line = journal_line(r);
    SCOPED_TRACE(line.substr(0, 80));
    EXPECT_EQ(line.find('\n'), std::string::npos);
    PendingRecord back;
    ASSERT_TRUE(read_journal_line(line, back));
    EXPECT_EQ(back, r);
  }
}

TEST_F(PendingRecordsTest, LinesThatAreNotRecordsAreRefused) {
  const char* lines[] = {
      "",
      "{\"date\":\"d\",\"title\":\"A\",\"time_given\":300,\"time_used\":330",   // cut short
      "{\"date\":\"d\",\"title\":\"A\",\"time_given\":300,\"time_used\":330}",  // a field missing
      "[\"d\",\"A\",300,330,30]",
      "{\"date\":\"d\",\"title\":\"A\",\"time_given\":300,\"time_used\":330,\"extra_time\":30} trailing",
      "{\"date\":\"d\",\"title\":\"A\\q\",\"time_given\":300,\"time_used\":330,\"extra_time\":30}",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    PendingRecord r;
    EXPECT_FALSE(read_journal_line(line, r));
  }
}

TEST_F(PendingRecordsTest, TheJournalIsTakenInAtTheNextStartExactlyOnce) {
  {
    KelvoDb store(database);
    PendingRecords& pending = store.pending_records();
    pending.set_journal(journal);
    Lock lock(database);
    pending.add(record_of("A", 15));
    pending.add(record_of("B", 20));
    EXPECT_EQ(pending.keep_in_journal(), 2u);
    EXPECT_EQ(pending.keep_in_journal(), 2u);  // kept once, however often it is asked
  }
  std::ifstream in(journal);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The naming line first, then the records.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("{\"journal\":\"", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].size(), 46u) << lines[0];
  lines.erase(lines.begin());
  EXPECT_EQ(lines, (std::vector<std::string>{journal_line(record_of("A", 15)), journal_line(record_of("B", 20))}));

  // The next start: refused first (locked again), so the journal stays until the store has them.
  {
    KelvoDb store(database);
    PendingRecords& pending = store.pending_records();
    pending.set_journal(journal);
    Lock lock(database);
    PendingRecords::Taken taken = pending.take_in_journal();
    EXPECT_EQ(taken.records, 2u);
    EXPECT_EQ(message_of(taken.refused),
              "2 timing records, from \"A\" on, were not written (database is locked); they are kept and written "
              "later");
    EXPECT_TRUE(fs::exists(journal));
    pending.add(record_of("C", 25));
    // Quit again with all three waiting: only C is new to the journal.
    EXPECT_EQ(pending.keep_in_journal(), 3u);
  }
  {
    KelvoDb store(database);
    PendingRecords& pending = store.pending_records();
    pending.set_journal(journal);
    PendingRecords::Taken taken = pending.take_in_journal();
    EXPECT_EQ(taken.records, 3u);
    EXPECT_EQ(taken.refused, nullptr);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(stored_titles(store), (std::vector<std::string>{"A", "B", "C"}));
  }
  {
    KelvoDb store(database);
    store.pending_records().set_journal(journal);
    EXPECT_EQ(store.pending_records().take_in_journal().records, 0u);
    EXPECT_EQ(stored_titles(store).size(), 3u);
  }
}

// A quit while the store refused: the timer's last state never reached the file, which still
// has the run at the event whose record the journal holds. Taking the journal in removes the
// stored run in the same commit, so that no resume records that event a second time.
TEST_F(PendingRecordsTest, TakingInTheJournalRemovesTheStoredRunInTheSameCommit) {
  {
    KelvoDb store(database);
    store.save_run_state(RunState{.schedule = "Day", .event_id = 1, .title = "A", .time_used = 40});
    PendingRecords& pending = store.pending_records();
    pending.set_journal(journal);
    Lock lock(database);
    pending.add(record_of("A", 45));
    EXPECT_EQ(pending.keep_in_journal(), 1u);
  }
  {
    KelvoDb store(database);
    PendingRecords& pending = store.pending_records();
    pending.set_journal(journal);
    Lock lock(database);
    EXPECT_NE(pending.take_in_journal().refused, nullptr);
    lock.release();
    EXPECT_TRUE(store.load_run_state());  // refused: neither went in
    EXPECT_TRUE(stored_titles(store).empty());
    EXPECT_EQ(pending.write(), nullptr);
    EXPECT_EQ(stored_titles(store), (std::vector<std::string>{"A"}));
    EXPECT_EQ(store.load_run_state(), std::nullopt);
  }
}

// Writes that ride with every attempt: made even when no record waits, kept while they ask to
// stay, dropped after the first commit that took them otherwise, and refused with the records.
TEST_F(PendingRecordsTest, WritesThatGoWithEachAttemptShareItsCommit) {
  KelvoDb store(database);
  PendingRecords& pending = store.pending_records();
  int calls = 0;
  pending.also_write = [&] {
    ++calls;
    store.save_run_state(RunState{.title = "A", .time_used = calls});
    return calls < 2;
  };
  EXPECT_EQ(pending.write(), nullptr);
  EXPECT_EQ(store.load_run_state()->time_used, 1);
  {
    Lock lock(database);
    EXPECT_NE(pending.add(record_of("A", 15)), nullptr);
  }
  EXPECT_EQ(store.load_run_state()->time_used, 1);  // the refused attempt stored neither
  EXPECT_EQ(pending.write(), nullptr);
  EXPECT_EQ(stored_titles(store), (std::vector<std::string>{"A"}));
  EXPECT_EQ(store.load_run_state()->time_used, 2);  // with the record, in its commit
  EXPECT_FALSE(pending.also_write);                 // it asked to go
  EXPECT_EQ(pending.write(), nullptr);
  EXPECT_EQ(calls, 2);
}

TEST_F(PendingRecordsTest, AnEndingThatCannotWaitKeepsWhatTheStoreRefusesInTheJournal) {
  KelvoDb store(database);
  PendingRecords& pending = store.pending_records();
  EXPECT_EQ(pending.write_or_keep(), "");  // nothing waits
  Lock lock(database);
  pending.add(record_of("A", 15));
  // Without a journal it can only say what is lost.
  EXPECT_EQ(pending.write_or_keep(), "the timing record of \"A\" was not written (database is locked)");
  pending.set_journal(journal);
  EXPECT_EQ(pending.write_or_keep(), "the timing record of \"A\" was not written (database is locked); kept in " +
                                         journal + " and written at the next start");
  EXPECT_EQ(read_journal(journal).records, (std::vector<PendingRecord>{record_of("A", 15)}));
  lock.release();
  EXPECT_EQ(pending.write_or_keep(), "");
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(stored_titles(store), (std::vector<std::string>{"A"}));
}

TEST_F(PendingRecordsTest, AnUnreadableLineIsLeftOutAndTheRestTakenIn) {
  std::ofstream(journal) << journal_line(record_of("A", 15)) << "\n{\"date\":\"2024-05-17\",\"tit\n"
                         << journal_line(record_of("B", 20)) << "\n";
  KelvoDb store(database);
  PendingRecords& pending = store.pending_records();
  pending.set_journal(journal);
  PendingRecords::Taken taken = pending.take_in_journal();
  EXPECT_EQ(taken.records, 2u);
  EXPECT_EQ(taken.unreadable, 1u);
  EXPECT_EQ(stored_titles(store), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(fs::exists(journal));
}

}  // namespace
}  // namespace kelvo
