// A schedule running while its store cannot be written: locked or read by another program, a
// full disk, a file-size limit. The timer keeps counting, each failed write is reported once
// through Tk's error report, what was committed stays, and the records held back are written,
// once each and in order, at the first move after the fault is over.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo_db/pending_record.h"
#include "tests/platform/session_bus.h"
#include "tests/reliability/other_programs_lock.h"
#include "tests/reliability/reliability_support.h"
#include "tests/runtimer/timer_fixture.h"
#include "tests/support/small_disk.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// RLIMIT_FSIZE on this process with SIGXFSZ ignored: a write past the limit fails with EFBIG
// instead of killing the process. The soft limit goes back to what it was afterwards (it may
// be raised up to the hard limit). Nothing else here may write files meanwhile.
class FileSizeLimit {
 public:
  void begin() {
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    previous_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;  // below one journal page: the first write of a transaction fails
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0) << std::strerror(errno);
  }
  void end() {
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0) << std::strerror(errno);
    signal(SIGXFSZ, previous_handler);
  }

 private:
  rlimit saved{};
  sighandler_t previous_handler = SIG_DFL;
};

class StoreFaults : public RunTimerTest {
 protected:
  // NEXT as the operator presses it, run from the event loop so that a failure goes to Tk's
  // error report; returns once the next event is shown and the report, if any, is in.
  void press_next(TimerScreenOne& t) {
    const std::string before = TimerScreenOne::event_title->get();
    interp().call({"after", "0", t.next_button->path(), "invoke"});
    ASSERT_TRUE(pump_until([&] { return TimerScreenOne::event_title->get() != before; }, 10s));
    interp().update();  // Tk reports a background error when it is next idle
  }

  // Events A to E of 5 minutes, counted 15, 20, 25, 30 and 35 seconds. The fault is on from
  // A's record to just before the move from D: the moves from B and C cannot write.
  void run_through(const std::string& database, const std::function<void()>& begin_fault,
                   const std::function<void()>& end_fault, const std::string& reason) {
    timer.reset();
    store.emplace(database);
    TimerScreenOne& t = open({{"A", 5}, {"B", 5}, {"C", 5}, {"D", 5}, {"E", 5}});
    count_ticks(14);
    press_next(t);
    ASSERT_EQ(titles_of(records()), std::vector<std::string>{"A"});

    begin_fault();
    count_ticks(19);
    press_next(t);
    expect_background_errors(
        {"the timing record of \"B\" was not written (" + reason + "); it is kept and written later"});
    // The count goes on: C is shown, its count is armed, and its ticks count down.
    EXPECT_EQ(TimerScreenOne::event_title->get(), "C");
    EXPECT_EQ(pending_callbacks(), 2u);  // the count's tick and the retry of the waiting record
    count_ticks(24);
    EXPECT_EQ(TimerScreenOne::time_str->get(), "04:36");
    press_next(t);
    // Each refused record is reported once: B's refusal was told already.
    expect_background_errors(
        {"the timing record of \"C\" was not written (" + reason + "); it is kept and written later"});
    EXPECT_EQ(TimerScreenOne::event_title->get(), "D");
    EXPECT_EQ(store->pending_records().size(), 2u);
    end_fault();

    count_ticks(29);
    press_next(t);
    expect_background_errors({});
    EXPECT_EQ(titles_of(records()), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_TRUE(store->pending_records().empty());
    count_ticks(34);
    t.timer_destroy();
    expect_background_errors({});

    std::vector<int> used;
    for (const AnalysisRecord& r : records()) used.push_back(static_cast<int>(r.time_used.integer()));
    EXPECT_EQ(titles_of(records()), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(used, (std::vector<int>{15, 20, 25, 30, 35}));
    timer.reset();
    store.reset();
    EXPECT_EQ(integrity_of(database), "ok");
  }
};

TEST_F(StoreFaults, TheScheduleRunsThroughAndTheHeldRecordsArriveOnceTheFaultIsOver) {
  Tally tally("faults while a schedule runs: the store cannot be written");
  struct Fault {
    const char* name;
    std::string reason;  // SQLite's message while the fault lasts
    fs::path folder;     // where the store file lives
    std::function<void(const std::string& database)> begin;
    std::function<void()> end;
  };
  std::optional<OtherProgramsLock> lock;
  SmallDisk disk(folder.path() / "small-disk");
  FileSizeLimit limit;
  fs::create_directory(folder.path() / "plain");
  const Fault faults[] = {
      {"the file locked by another program (BEGIN EXCLUSIVE)", "database is locked", folder.path() / "plain",
       [&](const std::string& db) { lock.emplace(folder.path(), db, "exclusive"); },
       [&] { EXPECT_EQ(lock->release(), 0); }},
      {"a read transaction kept open by another program", "database is locked", folder.path() / "plain",
       [&](const std::string& db) { lock.emplace(folder.path(), db, "reader"); },
       [&] { EXPECT_EQ(lock->release(), 0); }},
      {"a full disk (a tmpfs of 256 KiB)", "database or disk is full", disk.path(),
       [&](const std::string&) { disk.fill(); }, [&] { disk.clear(); }},
      {"the file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored)", "disk I/O error", folder.path() / "plain",
       [&](const std::string&) { limit.begin(); }, [&] { limit.end(); }},
  };
  int n = 0;
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    if (f.folder == disk.path() && !disk.unavailable().empty()) {
      tally.not_tried(f.name, disk.unavailable());
      continue;
    }
    Tally::Case c(tally);
    const std::string database = (f.folder / ("kelvodb-" + std::to_string(++n) + ".db")).string();
    run_through(
        database, [&] { f.begin(database); }, f.end, f.reason);
  }
}

}  // namespace
}  // namespace kelvo::test
