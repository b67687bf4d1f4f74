#include "tests/support/stepped_clock.h"

#include "tk/second_chain.h"
#include "tk/wall_clock_watch.h"

namespace kelvo::test {

namespace {
// The monotonic clock's reading at construction, and how far the test has moved it since.
std::chrono::steady_clock::time_point start{};
std::chrono::steady_clock::duration offset{};
// The time of day when the offset was offset_base.
tk::WallTime wall_base{};
std::chrono::steady_clock::duration offset_base{};
}  // namespace

SteppedClock::SteppedClock() {
  start = std::chrono::steady_clock::now();
  offset = {};
  tk::SecondChain::set_default_clock([] { return start + offset; }, true);
  set_time_of_day(std::chrono::system_clock::now());
  tk::set_wall_clock(
      [] { return wall_base + std::chrono::duration_cast<tk::WallTime::duration>(offset - offset_base); });
}

SteppedClock::~SteppedClock() { use_real_time(); }

void SteppedClock::advance(std::chrono::steady_clock::duration by) { offset += by; }

// Set to 12:00:00 at offset 5 s, then advanced 2 s, it reads 12:00:02 (7 - 5).
void SteppedClock::set_time_of_day(tk::WallTime at) {
  wall_base = at;
  offset_base = offset;
}

void SteppedClock::step_time_of_day(tk::WallTime at) {
  set_time_of_day(at);
  tk::tell_wall_clock_set();
}

void SteppedClock::use_real_time() {
  tk::SecondChain::set_default_clock({});
  tk::set_wall_clock({});
  offset = {};
}

}  // namespace kelvo::test
