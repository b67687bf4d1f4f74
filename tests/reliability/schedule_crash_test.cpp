// Kills a program at random moments while it imports a schedule of 3,000 events and while it
// renames one: afterwards the schedule is there whole, under one name, or not there at all.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "app/analysis/store_csv.h"
#include "app/schedule_changes.h"
#include "kelvo_db/kelvo_db.h"
#include "tests/support/store_files.h"

namespace kelvo {
namespace {

constexpr int kills_per_change = 24;
constexpr std::size_t events = 3000;

struct Round {
  bool killed;    // by SIGKILL, not an exit of its own
  bool finished;  // the child said the change had returned before it was killed
};

// Runs change in a child on its own connection to path and kills it after delay_us (from the
// moment the store is open), or lets it end when delay_us is negative.
Round run_child(const std::string& path, const std::function<void(KelvoDb&)>& change, long delay_us) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    close(fds[0]);
    try {
      KelvoDb store(path);
      char started = 's';
      if (write(fds[1], &started, 1) != 1) _exit(3);
      change(store);
      char done = 'd';
      if (write(fds[1], &done, 1) != 1) _exit(3);
    } catch (...) {
      _exit(2);
    }
    pause();  // until killed, so that every round ends the same way
    _exit(0);
  }
  close(fds[1]);
  char started = 0;
  if (read(fds[0], &started, 1) != 1) throw std::runtime_error("the child did not start");
  if (delay_us > 0) usleep(static_cast<useconds_t>(delay_us));
  if (delay_us < 0) {
    char done = 0;
    if (read(fds[0], &done, 1) != 1) throw std::runtime_error("the child did not finish");
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  char done = 0;
  const bool finished = read(fds[0], &done, 1) == 1;
  close(fds[0]);
  return {WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, finished};
}

// How long change takes in a child, in microseconds (its window for a kill).
long duration_us(const std::string& path, const std::function<void(KelvoDb&)>& change) {
  auto start = std::chrono::steady_clock::now();
  run_child(path, change, -1);
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

// The delays of the kills: spread over the change's measured window and a fifth beyond it. A
// round that finished before its kill means the change ran faster than when it was measured (a
// busy machine measures slowly): the spread narrows, and rounds go on until at least a quarter of
// them hit the change before it returned, so that the test never passes without killing one.
class KillDelays {
 public:
  KillDelays(long window_us, std::mt19937& random) : upper_(window_us + window_us / 5), random_(random) {}

  long next() { return std::uniform_int_distribution<long>(0, upper_)(random_); }
  void count(const Round& r) {
    ++rounds_;
    killed_ += r.killed;
    before_the_end_ += !r.finished;
    if (r.finished) upper_ = std::max(1L, upper_ * 3 / 4);
  }
  bool more() const {
    return rounds_ < kills_per_change || (before_the_end_ < kills_per_change / 4 && rounds_ < 10 * kills_per_change);
  }
  int rounds() const { return rounds_; }
  int killed() const { return killed_; }
  int before_the_end() const { return before_the_end_; }

 private:
  long upper_;
  std::mt19937& random_;
  int rounds_ = 0, killed_ = 0, before_the_end_ = 0;
};

std::string schedule_csv() {
  std::string csv = "title,minutes\r\n";
  for (std::size_t i = 0; i < events; ++i) csv += "Event " + std::to_string(i) + "," + std::to_string(i % 30) + "\r\n";
  return csv;
}

class ScheduleCrash : public ::testing::Test {
 protected:
  // The number of events of a schedule, read on a connection of the test's own (which rolls
  // back what a killed writer left in its journal).
  std::size_t count(const std::string& schedule) {
    KelvoDb store(path);
    return store.view(schedule).size();
  }

  test::TempDir dir;
  std::string path = (dir.path() / "kelvodb.db").string();
  std::mt19937 random{20261224};
};

TEST_F(ScheduleCrash, AKilledImportLeavesTheWholeScheduleOrNone) {
  const std::string csv = schedule_csv();
  auto import = [&](KelvoDb& store) { analysis::import_schedule_csv(store, "Imported", csv); };
  { KelvoDb create(path); }
  const long window = duration_us(path, import);
  ASSERT_EQ(count("Imported"), events);
  int whole = 0, none = 0;
  KillDelays delays(window, random);
  for (int round = 0; delays.more(); ++round) {
    { KelvoDb(path).delete_category("Imported"); }
    const Round r = run_child(path, import, delays.next());
    delays.count(r);
    const std::size_t n = count("Imported");
    EXPECT_TRUE(n == 0 || n == events) << "round " << round << ": " << n << " events";
    whole += n == events;
    none += n == 0;
    if (r.finished) {
      EXPECT_EQ(n, events) << "round " << round << ": reported done";
    }
  }
  std::printf("killed import: %d kills in a window of %ld us, %d before it returned; %d whole, %d absent\n",
              delays.killed(), window, delays.before_the_end(), whole, none);
  EXPECT_EQ(delays.killed(), delays.rounds());
  EXPECT_GE(delays.before_the_end(), kills_per_change / 4);
}

TEST_F(ScheduleCrash, AKilledRenameLeavesTheScheduleWholeUnderOneOfItsNames) {
  {
    KelvoDb store(path);
    analysis::import_schedule_csv(store, "Talks", schedule_csv());
  }
  std::string name = "Talks", other = "Main";
  auto rename = [&](KelvoDb& store) { app::rename_schedule(store, name, other); };
  const long window = duration_us(path, rename);
  ASSERT_EQ(count(other), events);
  std::swap(name, other);
  int moved = 0;
  KillDelays delays(window, random);
  for (int round = 0; delays.more(); ++round) {
    const Round r = run_child(path, rename, delays.next());
    delays.count(r);
    const std::size_t old_name = count(name), new_name = count(other);
    EXPECT_TRUE((old_name == events && new_name == 0) || (old_name == 0 && new_name == events))
        << "round " << round << ": " << old_name << " under " << name << ", " << new_name << " under " << other;
    if (r.finished) {
      EXPECT_EQ(new_name, events) << "round " << round << ": reported done";
    }
    if (new_name == events) {
      ++moved;
      std::swap(name, other);
    }
  }
  std::printf("killed rename: %d kills in a window of %ld us, %d before it returned; %d renamed, %d not\n",
              delays.killed(), window, delays.before_the_end(), moved, delays.rounds() - moved);
  EXPECT_EQ(delays.killed(), delays.rounds());
  EXPECT_GE(delays.before_the_end(), kills_per_change / 4);
}

}  // namespace
}  // namespace kelvo
