// When a text on screen changed, on the monotonic clock: a trace on the Tk variable a label
// shows, for tests that let Tk fire a timer's ticks at their own time. What such a test checks
// holds on a machine of any speed: the order of the texts, and that each is the value of the
// seconds that really passed (how late a tick may be is a target for bench/, not a test).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tk/interp.h"
#include "tk/second_chain.h"

namespace kelvo::test {

class ShownTimes {
 public:
  using Clock = std::chrono::steady_clock;
  struct Change {
    Clock::time_point at;
    std::string text;
    // When the turn of the event loop that wrote it began; `at` for a write outside watch().
    Clock::time_point turn_began;
  };

  // Traces writes of the variable; a write that leaves the text as it was is no change.
  ShownTimes(tk::Interp& interp, std::string variable);
  ~ShownTimes();
  ShownTimes(const ShownTimes&) = delete;
  ShownTimes& operator=(const ShownTimes&) = delete;

  // Lets the event loop run for the duration; returns the most timer callbacks that were
  // pending at once meanwhile (one per running chain).
  std::size_t watch(std::chrono::milliseconds duration);
  // The same until `done` holds (looked at after each turn) or for `limit` at most.
  std::size_t watch_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

  const std::vector<Change>& changes() const { return changes_; }
  std::vector<std::string> texts() const;

 private:
  tk::Interp& interp_;
  std::string variable_;
  std::string command_;
  std::vector<Change> changes_;
  bool in_turn_ = false;
  Clock::time_point turn_began_{};
};

// A tick chain's whole seconds from `origin`, the moment it showed second 0, and the text each
// second shows.
struct ChainSeconds {
  ShownTimes::Clock::time_point origin;
  std::function<std::string(int second)> text_at;
};

// Expects the changes from `from` on each to show a second of the chain that had come when it
// was written (Tk never fires a tick before its time) and that had not yet passed when the turn
// that wrote it began (a tick that wakes late jumps to the clock's value, whatever the machine's
// load), each a later second than the one before.
void expect_on_the_clock(const ShownTimes& shown, std::size_t from, const ChainSeconds& chain, const char* where);
long ms_between(ShownTimes::Clock::time_point from, ShownTimes::Clock::time_point to);

// "01:05" for 65 seconds; "" for a negative count, which no label shows.
std::string mm_ss(int seconds);
// "01:05" to 65 seconds.
int seconds_of(const std::string& mm_ss);
// The chain's seconds from now, when its last tick showed the time of second 0.
ShownTimes::Clock::time_point origin_of(const tk::SecondChain& chain);

}  // namespace kelvo::test
