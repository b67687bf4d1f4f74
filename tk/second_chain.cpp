#include "tk/second_chain.h"

#include <utility>

namespace kelvo::tk {

namespace {

SecondChain::Clock& default_clock() {
  static SecondChain::Clock clock;
  return clock;
}

}  // namespace

void SecondChain::set_default_clock(Clock clock) { default_clock() = std::move(clock); }

SecondChain::SecondChain(Clock clock) : clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point SecondChain::now() const {
  if (clock_) return clock_();
  if (default_clock()) return default_clock()();
  return std::chrono::steady_clock::now();
}

void SecondChain::start() {
  start_ = now();
  ticks_ = 0;
}

int SecondChain::next_delay_ms() {
  using namespace std::chrono;
  ++ticks_;
  auto due = start_ + seconds(ticks_);
  auto left = due - now();
  if (left <= steady_clock::duration::zero()) return 0;  // late: run at once and catch up
  // Round up: Tk fires at or after the time it is given, never before the second.
  return static_cast<int>(duration_cast<milliseconds>(left + milliseconds(1) - nanoseconds(1)).count());
}

}  // namespace kelvo::tk
