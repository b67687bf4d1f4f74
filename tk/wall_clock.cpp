/*
 * Holds one process-wide clock function and uses the system clock while it is empty.
 */
#include "tk/wall_clock.h"

#include <utility>

namespace kelvo::tk {

namespace {

// Built on first use, so static initializers elsewhere can already rely on it.
WallClock& set_clock() {
  static WallClock clock;
  return clock;
}

}  // namespace

WallTime wall_now() {
  if (set_clock()) return set_clock()();
  return std::chrono::system_clock::now();
}

void set_wall_clock(WallClock clock) { set_clock() = std::move(clock); }

}  // namespace kelvo::tk
