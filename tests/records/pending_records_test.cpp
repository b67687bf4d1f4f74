// The queue of pending analysis records and its journal, on real store files: a lock another
// connection holds, each refusal answered once with SQLite's codes, order kept, and the
// journal taken in exactly once.
#include <SQLiteCpp/Database.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo_db/kelvo_db.h"
#include "kelvo_db/pending_record.h"
#include "kelvo_db/record_journal.h"
#include "tests/support/small_disk.h"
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

namespace kelvo {
namespace {

// The journal's lines as they are in the file, the naming line left out.
std::vector<std::string> record_lines(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("{\"journal\":", 0) != 0) lines.push_back(line);
  }
  return lines;
}

std::string bytes_of(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class JournalFilesTest : public PendingRecordsTest {};

// A pipe, a link or a folder in the journal's place: refused at once with the reason, never read
// (a pipe would hold the start for ever), and left where it is.
TEST_F(JournalFilesTest, AJournalThatIsNotARegularFileIsRefusedWithoutWaiting) {
  const std::string real = (folder.path() / "elsewhere.pending").string();
  append_to_journal(real, {record_of("A", 15)});
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }},
      {"a link to a journal", [&] { fs::create_symlink(real, journal); }},
      {"a folder", [&] { fs::create_directory(journal); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    make();
    KelvoDb store(database);
    store.pending_records().set_journal(journal);
    auto taking = std::async(std::launch::async, [&] {
      try {
        store.pending_records().take_in_journal();
        return std::string("taken in");
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
    });
    if (taking.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "the start waits on the journal";
      std::ofstream(journal) << "\n";  // a writer for the pipe, so that the reader returns
    }
    EXPECT_EQ(taking.get(), journal + " is not a regular file");
    EXPECT_TRUE(stored_titles(store).empty());
    EXPECT_TRUE(fs::exists(fs::symlink_status(journal)));  // left as it was
    fs::remove(journal);
  }
  EXPECT_EQ(read_journal(real).records.size(), 1u);
}

// Every line of the journal that is not a record is kept, byte for byte, in the file beside it,
// which grows and is never overwritten; the records around it are taken in.
TEST_F(JournalFilesTest, LinesThatCannotBeReadAreKeptInTheBadLinesFile) {
  std::mt19937 random(30);  // the same bytes each run
  std::string noise;
  for (int i = 0; i < 10240; ++i) noise += static_cast<char>(random() % 256);
  noise += '\n';
  const std::string bad_file = journal + ".bad";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"10 kB of random bytes", noise},
      {"time_given as a bare word",
       "{\"date\":\"2024-05-17\",\"title\":\"X\",\"time_given\":five,\"time_used\":15,\"extra_time\":0}\n"},
      {"a number beyond a double",
       "{\"date\":\"2024-05-17\",\"title\":\"X\",\"time_given\":1e400,\"time_used\":15,\"extra_time\":0}\n"},
      {"a whole number beyond 64 bits",
       "{\"date\":\"2024-05-17\",\"title\":\"X\",\"time_given\":99999999999999999999999,\"time_used\":15,"
       "\"extra_time\":0}\n"},
  };
  std::string kept_so_far;
  std::size_t stored = 0;
  for (const auto& [name, bad] : cases) {
    SCOPED_TRACE(name);
    std::ofstream(journal, std::ios::binary) << journal_line(record_of("A", 15)) << "\n"
                                             << bad << journal_line(record_of("B", 20)) << "\n";
    std::string expected;  // the lines, without the empty ones (which hold nothing)
    std::size_t lines = 0;
    for (std::size_t at = 0, end = 0; at < bad.size(); at = end + 1) {
      end = bad.find('\n', at);
      if (end > at) {
        expected += bad.substr(at, end - at) + "\n";
        ++lines;
      }
    }
    KelvoDb store(database);
    PendingRecords& pending = store.pending_records();
    pending.set_journal(journal);
    PendingRecords::Taken taken = pending.take_in_journal();
    EXPECT_EQ(taken.records, 2u);
    EXPECT_EQ(taken.unreadable, lines);
    stored += 2;
    EXPECT_EQ(stored_titles(store).size(), stored);
    EXPECT_FALSE(fs::exists(journal));
    kept_so_far += expected;
    EXPECT_EQ(bytes_of(bad_file), kept_so_far);  // appended after what an earlier start kept
  }
}

// A full disk: the new journal cannot be written, so the old one stays as it was, nothing of the
// attempt is left beside it, and the records stay waiting in memory.
TEST_F(JournalFilesTest, AJournalThatCannotBeReplacedStaysWholeAndTheRecordsWaitInMemory) {
  test::SmallDisk disk(folder.path() / "disk");
  if (!disk.unavailable().empty()) {
    GTEST_SKIP() << "a full disk needs a small tmpfs of its own, which could not be mounted (" << disk.unavailable()
                 << "); run the tests as root to include this case";
  }
  const std::string small_journal = (disk.path() / "kelvodb.db.pending").string();
  append_to_journal(small_journal, {record_of("A", 15), record_of("B", 20)});
  const std::string before = bytes_of(small_journal);
  KelvoDb store(database);
  PendingRecords& pending = store.pending_records();
  pending.set_journal(small_journal);
  Lock lock(database);
  EXPECT_NE(pending.take_in_journal().refused, nullptr);
  pending.add(record_of("C", 25));
  disk.fill();
  try {
    pending.keep_in_journal();
    ADD_FAILURE() << "kept on a full disk";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOSPC) << e.what();
  }
  EXPECT_EQ(bytes_of(small_journal), before);
  EXPECT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending.records(), (std::vector<PendingRecord>{record_of("C", 25)}));
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(disk.path())) beside.push_back(entry.path().filename());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"filler", "kelvodb.db.pending"}));
  // Room again: kept, and all three taken in once the store is free.
  disk.clear();
  EXPECT_EQ(pending.keep_in_journal(), 3u);
  EXPECT_EQ(record_lines(small_journal),
            (std::vector<std::string>{journal_line(record_of("A", 15)), journal_line(record_of("B", 20)),
                                      journal_line(record_of("C", 25))}));
  lock.release();
  EXPECT_EQ(pending.write(), nullptr);
  EXPECT_EQ(stored_titles(store), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_FALSE(fs::exists(small_journal));
}

// A journal of many batches: each record stored once, in order, with progress told from before
// the first commit to the end; a start that ends half way (here its progress throws) leaves the
// store's note, so the next start goes on from there instead of storing the first batches again.
TEST_F(JournalFilesTest, ALongJournalIsTakenInABatchACommitAndEachRecordOnce) {
  constexpr std::size_t count = PendingRecords::journal_batch * 2 + 1234;
  {
    std::vector<PendingRecord> records;
    for (std::size_t i = 0; i < count; ++i) records.push_back({"2024-05-17", std::to_string(i), 300, 15, 0});
    append_to_journal(journal, records);
  }
  struct Ended {};
  {
    KelvoDb store(database);
    store.pending_records().set_journal(journal);
    std::vector<std::pair<std::size_t, std::size_t>> told;
    EXPECT_THROW(store.pending_records().take_in_journal([&](std::size_t done, std::size_t total) {
      told.emplace_back(done, total);
      if (done > 0) throw Ended{};
    }),
                 Ended);
    EXPECT_EQ(told,
              (std::vector<std::pair<std::size_t, std::size_t>>{{0, count}, {PendingRecords::journal_batch, count}}));
    EXPECT_EQ(stored_titles(store).size(), PendingRecords::journal_batch);
  }
  KelvoDb store(database);
  store.pending_records().set_journal(journal);
  std::vector<std::size_t> done_told;
  PendingRecords::Taken taken = store.pending_records().take_in_journal([&](std::size_t done, std::size_t total) {
    EXPECT_EQ(total, count - PendingRecords::journal_batch);
    done_told.push_back(done);
  });
  EXPECT_EQ(taken.records, count - PendingRecords::journal_batch);
  EXPECT_EQ(done_told,
            (std::vector<std::size_t>{0, PendingRecords::journal_batch, count - PendingRecords::journal_batch}));
  std::vector<std::string> titles = stored_titles(store);
  ASSERT_EQ(titles.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    if (titles[i] != std::to_string(i)) {
      ADD_FAILURE() << "record " << i << " is " << titles[i];
      break;
    }
  }
  EXPECT_FALSE(fs::exists(journal));
  // The note goes with the journal: the file has its own tables again, and nothing more.
  SQLite::Database raw(database, SQLite::OPEN_READONLY);
  EXPECT_EQ(raw.execAndGet("SELECT count(*) FROM sqlite_master WHERE name='journal_taken'").getInt(), 0);
}

// A journal of nothing but unreadable lines, longer than a batch: kept a batch at a time, never
// all of it in memory at once, every line in the file beside it; the journal goes.
TEST_F(JournalFilesTest, AJournalOfUnreadableLinesIsKeptABatchAtATime) {
  constexpr std::size_t count = PendingRecords::journal_batch * 2 + 7;
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "not a record " + std::to_string(i) + "\n";
  std::ofstream(journal, std::ios::binary) << text;
  KelvoDb store(database);
  store.pending_records().set_journal(journal);
  std::vector<std::size_t> told;
  PendingRecords::Taken taken = store.pending_records().take_in_journal([&](std::size_t done, std::size_t total) {
    EXPECT_EQ(total, count);
    told.push_back(done);
  });
  EXPECT_EQ(told,
            (std::vector<std::size_t>{0, PendingRecords::journal_batch, 2 * PendingRecords::journal_batch, count}));
  EXPECT_EQ(taken.records, 0u);
  EXPECT_EQ(taken.unreadable, count);
  EXPECT_EQ(bytes_of(journal + ".bad"), text);
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_TRUE(stored_titles(store).empty());
}

}  // namespace
}  // namespace kelvo
