// Kills a writer at random moments and checks that the store is never corrupt and that
// every record reported written survives.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "kelvo_db/kelvo_db.h"
#include "tests/support/store_files.h"

namespace kelvo {
namespace {

constexpr int kKills = 220;

// The child writes records numbered from first on, and reports each number on the pipe
// only after add_analysis (and so its commit) has returned.
[[noreturn]] void write_until_killed(const std::string& path, long long first, int report_fd) {
  try {
    KelvoDb store(path);
    for (long long n = first;; ++n) {
      store.add_analysis("2026-12-22", "event " + std::to_string(n), 300, n % 400, n % 7);
      if (write(report_fd, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) _exit(3);
    }
  } catch (...) {
    _exit(2);
  }
}

TEST(StoreCrash, EveryReportedRecordSurvivesAKillAtAnyMoment) {
  test::TempDir dir;
  std::string path = (dir.path() / "kelvodb.db").string();
  { KelvoDb create(path); }

  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> delay_us(0, 12000);
  std::set<long long> reported;
  long long next = 0;
  int kills = 0, early_exits = 0;

  for (int round = 0; round < kKills; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    long long first = next;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      write_until_killed(path, first, fds[1]);
    }
    close(fds[1]);
    usleep(static_cast<useconds_t>(delay_us(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
      ++kills;
    } else {
      ++early_exits;
    }
    long long n = 0;
    while (read(fds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n)) reported.insert(n);
    close(fds[0]);
    next = (reported.empty() ? first : std::max(first, *reported.rbegin() + 1)) + 1000000;
  }

  // Read-write: the first connection after a crash rolls back the hot journal the writer left.
  SQLite::Database check(path, SQLite::OPEN_READWRITE);
  std::string integrity = check.execAndGet("PRAGMA integrity_check").getString();
  std::set<long long> stored;
  SQLite::Statement rows(check, "SELECT title FROM analysis");
  while (rows.executeStep()) stored.insert(std::stoll(rows.getColumn(0).getString().substr(6)));
  std::size_t lost = 0;
  for (long long n : reported) lost += stored.count(n) == 0;

  std::printf("store crash: %d kills, %zu records reported, %zu stored, integrity %s, %zu lost\n", kills,
              reported.size(), stored.size(), integrity.c_str(), lost);
  EXPECT_EQ(early_exits, 0);
  EXPECT_GE(kills, 200);
  EXPECT_EQ(integrity, "ok");
  EXPECT_EQ(lost, 0u);
  // Some writes were reported at all (how many depends on the machine's load: 46 were seen with
  // the whole suite running on the same cores, 100 and more alone).
  EXPECT_GT(reported.size(), 10u);
}

}  // namespace
}  // namespace kelvo
