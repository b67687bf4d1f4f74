#include "tk/second_chain.h"

#include <utility>

namespace kelvo::tk {

namespace {

using namespace std::chrono;

// Tk's timers run on the wall clock, ours on the monotonic one: a tick that fires this much
// before its deadline is still the tick of that deadline.
constexpr milliseconds early_margin{50};

// A day: longer than any test runs.
constexpr int held_delay_ms = 24 * 60 * 60 * 1000;

SecondChain::Clock& default_clock() {
  static SecondChain::Clock clock;
  return clock;
}

bool& ticks_by_hand() {
  static bool by_hand = false;
  return by_hand;
}

}  // namespace

void SecondChain::set_default_clock(Clock clock, bool by_hand) {
  default_clock() = std::move(clock);
  ticks_by_hand() = by_hand && default_clock();
}

SecondChain::SecondChain(Clock clock) : clock_(std::move(clock)) {}

SecondChain::TimePoint SecondChain::now() const {
  if (clock_) return clock_();
  if (default_clock()) return default_clock()();
  return steady_clock::now();
}

void SecondChain::start() { start_at(now()); }

void SecondChain::start_at(TimePoint due) {
  deadline_ = due;
  taken_from_ = due;
}

bool SecondChain::early(TimePoint at) const { return at < deadline_ - early_margin; }

int SecondChain::take(bool every_second) {
  const TimePoint at = now();
  if (early(at)) {
    taken_from_ = at;
    return 1;
  }
  taken_from_ = deadline_;
  // Whole seconds past the deadline; an int holds a stall of 68 years.
  int late = at > deadline_ ? static_cast<int>(duration_cast<seconds>(at - deadline_).count()) : 0;
  deadline_ += seconds(1 + late);
  return every_second ? 1 + late : 1;
}

int SecondChain::seconds_due() { return take(true); }

int SecondChain::one_second() { return take(false); }

int SecondChain::delay_ms() const { return ticks_by_hand() ? held_delay_ms : ms_to_deadline(); }

int SecondChain::ms_to_deadline() const {
  auto left = deadline_ - now();
  if (left <= steady_clock::duration::zero()) return 0;
  // Round up: Tk fires at or after the time it is given, never before the second.
  return static_cast<int>(duration_cast<milliseconds>(left + milliseconds(1) - nanoseconds(1)).count());
}

}  // namespace kelvo::tk
