// The time of day the timers show: the system clock, or the clock a test sets in its place
// (as SecondChain's default clock is set for the monotonic one).
#pragma once

#include <chrono>
#include <functional>

#include "kelvo_ui_export.h"

namespace kelvo::tk {

using WallTime = std::chrono::system_clock::time_point;
using WallClock = std::function<WallTime()>;

// Now by the clock set, else by the system clock.
KELVO_UI_EXPORT WallTime wall_now();
// The clock wall_now reads from now on; an empty one brings back the system clock.
KELVO_UI_EXPORT void set_wall_clock(WallClock clock);

}  // namespace kelvo::tk
