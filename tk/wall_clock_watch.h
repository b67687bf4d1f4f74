// Tells of a step of the time of day as it happens: the system clock set (an NTP step, a resume
// from suspend, the date set by hand), not at the next tick that happens to read it. The kernel's
// notice is a timerfd on CLOCK_REALTIME that reads ECANCELED once the clock is set; Tcl's event
// loop waits on it, so the watch's callback runs on the thread that made it, between events.
#pragma once

#include <functional>

#include "kelvo_ui_export.h"

namespace kelvo::tk {

class Interp;

class KELVO_UI_EXPORT WallClockWatch {
 public:
  using Set = std::function<void()>;
  // `set` runs after each step of the clock; what it throws is reported as a failing Tk
  // callback's error is, in `interp`.
  explicit WallClockWatch(Set set);
  WallClockWatch(Set set, Interp& interp);
  ~WallClockWatch();
  WallClockWatch(const WallClockWatch&) = delete;
  WallClockWatch& operator=(const WallClockWatch&) = delete;

  // Whether the kernel's notice is armed; without it (no timerfd) only the ticks see a step.
  bool armed() const { return fd_ >= 0; }

 private:
  static void readable(void* data, int mask);
  friend void tell_wall_clock_set();
  void arm();
  void let_go() noexcept;
  void tell() noexcept;
  Set set_;
  Interp* interp_;
  int fd_ = -1;
};

// Runs every live watch's callback, as the kernel's notice runs one: a test that moved its own
// clock (tk::set_wall_clock) says so here, since it cannot set the system's.
KELVO_UI_EXPORT void tell_wall_clock_set();

}  // namespace kelvo::tk
