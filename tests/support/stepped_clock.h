// The monotonic clock the timers' tick chains read, moved on by whole seconds when a test runs
// a tick itself: a tick run by hand then stands for one that fired on time, and the successor
// it arms is due one second later, as it would be after a real tick.
#pragma once

#include <chrono>

namespace kelvo::test {

class SteppedClock {
 public:
  SteppedClock();   // the chains read it from now on
  ~SteppedClock();  // back to the real clock
  SteppedClock(const SteppedClock&) = delete;
  SteppedClock& operator=(const SteppedClock&) = delete;
  void advance(std::chrono::seconds by = std::chrono::seconds(1));
};

}  // namespace kelvo::test
