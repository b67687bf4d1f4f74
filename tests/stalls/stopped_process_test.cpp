// The whole process stopped for 10 s (SIGSTOP, SIGCONT) while a timer counts: once it goes
// on, the time shown is the real remaining time, reached in one update. Each text is checked
// against the seconds that really passed and the chain's own deadline, which the probe prints:
// never against how late a tick came, which a busy machine decides.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/store_files.h"

namespace kelvo::test {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

struct Line {
  long long ms;  // the probe's monotonic clock, the same as ours
  std::string text;
  long long due_ns = 0;  // when the count's chain had its next tick due, on the same clock
};

long long now_ms() { return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count(); }

int seconds_of(const std::string& text) {
  auto colon = text.find(':');
  return std::stoi(text.substr(0, colon)) * 60 + std::stoi(text.substr(colon + 1));
}

// The probe with its standard output on a pipe.
class Probe {
 public:
  Probe(const std::string& timer, const std::string& database) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      execl(KELVO_STALL_PROBE, KELVO_STALL_PROBE, timer.c_str(), database.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    out = fds[0];
  }
  ~Probe() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(out);
  }
  // Reads what the probe printed until `until_ms` on the monotonic clock.
  void read_until(long long until_ms) {
    while (true) {
      long long left = until_ms - now_ms();
      if (left <= 0) return;
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(out, buffer, sizeof buffer);
      if (n <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(n));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::istringstream line(pending.substr(0, end));
        Line l;
        line >> l.ms >> l.text >> l.due_ns;
        lines.push_back(l);
        pending.erase(0, end + 1);
      }
    }
  }
  pid_t pid;
  int out;
  std::string pending;
  std::vector<Line> lines;
};

class StoppedProcess : public ::testing::TestWithParam<const char*> {};

TEST_P(StoppedProcess, ShowsTheRealRemainingTimeInOneUpdateOnceItGoesOn) {
  TempDir folder;
  Probe probe(GetParam(), (folder.path() / "kelvodb.db").string());
  // Until the first tick showed 01:00: that moment is the count's start.
  long long deadline = now_ms() + 15000;
  while (now_ms() < deadline) {
    probe.read_until(now_ms() + 100);
    bool started = false;
    for (const Line& l : probe.lines) started = started || l.text == "01:00";
    if (started) break;
  }
  long long start = -1;
  for (const Line& l : probe.lines) {
    if (l.text == "01:00" && start < 0) start = l.ms;
  }
  ASSERT_GE(start, 0) << "the probe never showed 01:00";

  probe.read_until(start + 1500);
  ASSERT_EQ(kill(probe.pid, SIGSTOP), 0);
  std::this_thread::sleep_for(10s);
  const long long continued = now_ms();
  ASSERT_EQ(kill(probe.pid, SIGCONT), 0);
  probe.read_until(continued + 3500);

  std::vector<Line> after;
  for (const Line& l : probe.lines) {
    if (l.ms >= continued) after.push_back(l);
  }
  ASSERT_GE(after.size(), 3u);
  // The chain's origin: the moment 01:00 stood for, a second before the tick after it was due.
  // (The impromptu timer shows 01:00 as it is dialled, before its count starts: the last one.)
  long long origin_ns = -1;
  for (const Line& l : probe.lines) {
    if (l.text == "01:00") origin_ns = l.due_ns - 1000000000LL;
  }
  // Whole seconds of the chain from its origin to a moment on the monotonic clock.
  auto seconds_to = [&](long long ms) {
    return static_cast<int>(std::floor(static_cast<double>(ms * 1000000LL - origin_ns) / 1e9));
  };
  int last = -1;
  for (std::size_t i = 0; i < after.size(); ++i) {
    const Line& l = after[i];
    if (i > 0 && l.text == after[i - 1].text) continue;  // written again, not a tick
    SCOPED_TRACE(l.text + " at " + std::to_string(l.ms - start) + " ms");
    // No drift from the stop: the next tick is still due on a whole second of the origin, and
    // the text is the one of the second before it.
    const long long since_ns = l.due_ns - origin_ns;
    EXPECT_EQ(since_ns % 1000000000LL, 0);
    const int second = static_cast<int>(since_ns / 1000000000LL) - 1;
    EXPECT_EQ(seconds_of(l.text), 60 - second);
    // Never before its second came (Tk keeps to the system clock, a few milliseconds apart).
    EXPECT_LE(second, seconds_to(l.ms + 5));
    if (i == 0) {
      // One update at once, to the clock's value: every second missed while stopped is counted
      // in it, none in a burst after it.
      EXPECT_GE(second, seconds_to(continued));
    } else {
      EXPECT_GT(second, last);
    }
    last = second;
  }
}

INSTANTIATE_TEST_SUITE_P(BothTimers, StoppedProcess, ::testing::Values("runtimer", "quicktimer"));

}  // namespace
}  // namespace kelvo::test
