// Keeps a one-second tick chain on time: every tick is armed for the next whole second
// after the chain's start on the monotonic clock, so the handlers' own run time and the
// event loop's delay do not add up.
#pragma once

#include <chrono>
#include <functional>

#include "kelvo_ui_export.h"

namespace kelvo::tk {

class KELVO_UI_EXPORT SecondChain {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit SecondChain(Clock clock = {});

  // The chain starts now: its first tick runs at once, the next is due one second later.
  void start();
  // Milliseconds from now to the next tick's deadline (0 when it is already due); each
  // call moves the deadline on by one second.
  int next_delay_ms();
  // Seconds between the start and the deadline of the next tick.
  long long ticks_armed() const { return ticks_; }

  // The clock all chains use unless given one (tests replace it with a fake).
  static void set_default_clock(Clock clock);

 private:
  std::chrono::steady_clock::time_point now() const;
  Clock clock_;
  std::chrono::steady_clock::time_point start_{};
  long long ticks_ = 0;
};

}  // namespace kelvo::tk
