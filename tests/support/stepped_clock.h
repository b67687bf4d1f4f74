// The clocks the timers read, moved only by the test: the monotonic clock of the tick chains
// stands still from construction and moves on only by advance(), and so does the time of day
// (tk::wall_now), from the system clock's time at construction or from a time set. The chains'
// ticks are run by hand: Tk arms them for a day, so a key press, a window or a busy machine that
// takes a while never adds a tick the test did not run. A test runs a tick itself, after moving
// the clock by a second: the tick then stands for one that fired on time, and the successor it
// arms is due one second later, as it would be after a real tick. Figures worked out from these
// clocks do not depend on how long the test itself takes.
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
  void advance(std::chrono::steady_clock::duration by = std::chrono::seconds(1));
  // The time of day reads `at` now, and moves on with each advance from there.
  void set_time_of_day(tk::WallTime at);
  // The system clock set to `at` (an NTP step, a resume from suspend): the time of day reads it,
  // and every tk::WallClockWatch is told at once, as the kernel tells of a step.
  void step_time_of_day(tk::WallTime at);
  // Back to the real clocks and Tk's own timing of the ticks, for a test of how the ticks meet
  // real time (a stalled event loop); the destructor does nothing more.
  void use_real_time();
};

}  // namespace kelvo::test
