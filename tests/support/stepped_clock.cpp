/*
 * Swaps the tick chains' clock and the time of day for functions over one shared offset, which
 * advance() moves. That state belongs to the file, not to the object.
 */
#include "tests/support/stepped_clock.h"

#include "tk/second_chain.h"

namespace kelvo::test {

namespace {
std::chrono::steady_clock::duration offset{};
// The time of day when the offset was offset_base.
tk::WallTime wall_base{};
std::chrono::steady_clock::duration offset_base{};
}  // namespace

SteppedClock::SteppedClock() {
  offset = {};
  tk::SecondChain::set_default_clock([] { return std::chrono::steady_clock::now() + offset; });
  set_time_of_day(std::chrono::system_clock::now());
  tk::set_wall_clock(
      [] { return wall_base + std::chrono::duration_cast<tk::WallTime::duration>(offset - offset_base); });
}

SteppedClock::~SteppedClock() {
  tk::SecondChain::set_default_clock({});
  tk::set_wall_clock({});
  offset = {};
}

void SteppedClock::advance(std::chrono::seconds by) { offset += by; }

// Set to 12:00:00 at offset 5 s, then advanced 2 s, it reads 12:00:02 (7 - 5).
void SteppedClock::set_time_of_day(tk::WallTime at) {
  wall_base = at;
  offset_base = offset;
}

}  // namespace kelvo::test
