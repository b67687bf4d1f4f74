// A guard for tests that run the event loop while something may block it for good.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kelvo::test {

// Ends the test program with a message when the event loop stops turning for good: a tick that
// hangs (on the session bus, in opening a file) would otherwise hold the test until ctest's
// timeout, saying nothing. The test calls turned() while it runs the loop.
class EventLoopWatchdog {
 public:
  using Clock = std::chrono::steady_clock;
  EventLoopWatchdog()
      : thread([this] {
          while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (Clock::now() - Clock::time_point(Clock::duration(last_turn.load())) > std::chrono::seconds(15)) {
              std::fprintf(stderr, "the event loop has not turned for 15 s: a tick is blocked\n");
              std::_Exit(1);
            }
          }
        }) {}
  ~EventLoopWatchdog() {
    done = true;
    thread.join();
  }
  void turned() { last_turn = Clock::now().time_since_epoch().count(); }

 private:
  std::atomic<Clock::rep> last_turn{Clock::now().time_since_epoch().count()};
  std::atomic<bool> done{false};
  std::thread thread;
};

}  // namespace kelvo::test
