// When a text on screen changed, on the monotonic clock: a trace on the Tk variable a label
// shows, for tests that let Tk fire a timer's ticks at their own time.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tk/interp.h"

namespace kelvo::test {

class ShownTimes {
 public:
  using Clock = std::chrono::steady_clock;
  struct Change {
    Clock::time_point at;
    std::string text;
  };

  // Traces writes of the variable; a write that leaves the text as it was is no change.
  ShownTimes(tk::Interp& interp, std::string variable);
  ~ShownTimes();
  ShownTimes(const ShownTimes&) = delete;
  ShownTimes& operator=(const ShownTimes&) = delete;

  // Lets the event loop run for the duration; returns the most timer callbacks that were
  // pending at once meanwhile (one per running chain).
  std::size_t watch(std::chrono::milliseconds duration);

  const std::vector<Change>& changes() const { return changes_; }
  std::vector<std::string> texts() const;
  // Milliseconds between each change and the one before it, from change `from` on.
  std::vector<long> gaps_ms(std::size_t from = 1) const;

 private:
  tk::Interp& interp_;
  std::string variable_;
  std::string command_;
  std::vector<Change> changes_;
};

// Expects each gap to be a second, with room for a loaded machine: two chains would show gaps
// near 0 or 500 ms.
void expect_seconds_apart(const std::vector<long>& gaps, const char* where);
long ms_between(ShownTimes::Clock::time_point from, ShownTimes::Clock::time_point to);

}  // namespace kelvo::test
