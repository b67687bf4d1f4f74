// The monotonic clock the timers' tick chains read, moved on by whole seconds when a test runs
// a tick itself: a tick run by hand then stands for one that fired on time, and the successor
// it arms is due one second later, as it would be after a real tick. The time of day the
// timers read (tk::wall_now) moves only when the test advances the clock, from the system
// clock's time at construction or from a time set: figures worked out from it do not depend
// on how long the test itself takes.
#pragma once

#include <chrono>

#include "tk/wall_clock.h"

namespace kelvo::test {

class SteppedClock {
 public:
  SteppedClock();   // the chains and the time of day read it from now on
  ~SteppedClock();  // back to the real clocks
  SteppedClock(const SteppedClock&) = delete;
  SteppedClock& operator=(const SteppedClock&) = delete;
  void advance(std::chrono::seconds by = std::chrono::seconds(1));
  // The time of day reads `at` now, and moves on with each advance from there.
  void set_time_of_day(tk::WallTime at);
};

}  // namespace kelvo::test
