#include "tests/support/stepped_clock.h"

#include "tk/second_chain.h"

namespace kelvo::test {

namespace {
std::chrono::steady_clock::duration offset{};
}

SteppedClock::SteppedClock() {
  offset = {};
  tk::SecondChain::set_default_clock([] { return std::chrono::steady_clock::now() + offset; });
}

SteppedClock::~SteppedClock() {
  tk::SecondChain::set_default_clock({});
  offset = {};
}

void SteppedClock::advance(std::chrono::seconds by) { offset += by; }

}  // namespace kelvo::test
