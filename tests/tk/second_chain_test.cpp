#include "tk/second_chain.h"

#include <gtest/gtest.h>

namespace kelvo::tk {
namespace {

using namespace std::chrono;

TEST(SecondChain, ArmsEachTickForTheNextWholeSecondOfItsStart) {
  steady_clock::time_point now{};
  SecondChain chain([&] { return now; });
  chain.start();
  // The handler took 7 ms: the next tick is armed 993 ms ahead, not 1000.
  now += milliseconds(7);
  EXPECT_EQ(chain.next_delay_ms(), 993);
  // Fired 2 ms late and worked 10 ms: the one after is still due at 2 s.
  now = steady_clock::time_point{} + milliseconds(1012);
  EXPECT_EQ(chain.next_delay_ms(), 988);
  EXPECT_EQ(chain.ticks_armed(), 2);
}

TEST(SecondChain, RoundsUpSoATickNeverFiresBeforeItsSecond) {
  steady_clock::time_point now{};
  SecondChain chain([&] { return now; });
  chain.start();
  now += microseconds(300);
  EXPECT_EQ(chain.next_delay_ms(), 1000);  // 999.7 ms left
}

TEST(SecondChain, ALateTickIsArmedAtOnce) {
  steady_clock::time_point now{};
  SecondChain chain([&] { return now; });
  chain.start();
  now += milliseconds(2500);  // the loop was blocked
  EXPECT_EQ(chain.next_delay_ms(), 0);
  EXPECT_EQ(chain.next_delay_ms(), 0);
  EXPECT_EQ(chain.next_delay_ms(), 500);
}

TEST(SecondChain, RestartAnchorsToTheNewStart) {
  steady_clock::time_point now{};
  SecondChain chain([&] { return now; });
  chain.start();
  now += milliseconds(400);
  chain.start();  // a resume
  now += milliseconds(5);
  EXPECT_EQ(chain.next_delay_ms(), 995);
}

}  // namespace
}  // namespace kelvo::tk
