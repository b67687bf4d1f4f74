#include "tk/second_chain.h"

#include <gtest/gtest.h>

namespace kelvo::tk {
namespace {

using namespace std::chrono;

class FakeTime {
 public:
  SecondChain chain{[this] { return now; }};
  void at_ms(long long ms) { now = steady_clock::time_point{} + milliseconds(ms); }
  steady_clock::time_point now{};
};

TEST(SecondChain, ArmsEachTickForTheNextWholeSecondOfItsStart) {
  FakeTime t;
  t.chain.start();
  EXPECT_EQ(t.chain.one_second(), 1);  // the first tick, run at once
  // The handler took 7 ms: the next tick is armed 993 ms ahead, not 1000.
  t.at_ms(7);
  EXPECT_EQ(t.chain.delay_ms(), 993);
  // Fired 2 ms late and worked 10 ms: the one after is still due at 2 s.
  t.at_ms(1002);
  EXPECT_EQ(t.chain.seconds_due(), 1);
  t.at_ms(1012);
  EXPECT_EQ(t.chain.delay_ms(), 988);
}

TEST(SecondChain, RoundsUpSoATickNeverFiresBeforeItsSecond) {
  FakeTime t;
  t.chain.start();
  t.chain.one_second();
  t.at_ms(0);
  t.now += microseconds(300);
  EXPECT_EQ(t.chain.delay_ms(), 1000);  // 999.7 ms left
}

// One row per way a tick can meet its deadline (due at 1000 ms after the start).
TEST(SecondChain, AFiredTickStandsForEverySecondThatPassed) {
  struct Case {
    const char* what;
    long long fired_at_ms;
    int seconds;
    long long next_deadline_ms;
    long long taken_from_ms;
  };
  const Case cases[] = {
      {"on time", 1000, 1, 2000, 1000},
      {"a little late", 1400, 1, 2000, 1000},
      {"a hair under a second late", 1999, 1, 2000, 1000},
      {"a second late", 2000, 2, 3000, 1000},
      {"3.5 s late (the loop was blocked)", 4500, 4, 5000, 1000},
      {"10 s late (the process was stopped)", 11000, 11, 12000, 1000},
      {"inside the margin before the deadline", 960, 1, 2000, 1000},
      {"well before it (the wall clock stepped)", 300, 1, 1000, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTime t;
    t.chain.start();
    t.chain.one_second();
    t.at_ms(c.fired_at_ms);
    EXPECT_EQ(t.chain.seconds_due(), c.seconds);
    EXPECT_EQ(duration_cast<milliseconds>(t.chain.deadline().time_since_epoch()).count(), c.next_deadline_ms);
    EXPECT_EQ(duration_cast<milliseconds>(t.chain.taken_from().time_since_epoch()).count(), c.taken_from_ms);
  }
}

TEST(SecondChain, ATickRunDirectlyStandsForOneSecondAndLeavesAFutureDeadlineAlone) {
  FakeTime t;
  t.chain.start();
  t.chain.one_second();  // due next at 1000 ms
  t.at_ms(10);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(t.chain.one_second(), 1);
  EXPECT_EQ(t.chain.delay_ms(), 990);  // the chain's own tick still comes at its time
  // Run directly long after the deadline: one second, and the chain looks ahead again.
  t.at_ms(3500);
  EXPECT_EQ(t.chain.one_second(), 1);
  EXPECT_EQ(t.chain.delay_ms(), 500);
}

TEST(SecondChain, RestartAnchorsToTheNewStart) {
  FakeTime t;
  t.chain.start();
  t.chain.one_second();
  t.at_ms(400);
  t.chain.start();  // a resume
  t.chain.one_second();
  t.at_ms(405);
  EXPECT_EQ(t.chain.delay_ms(), 995);
}

TEST(SecondChain, StartsAtAPastMomentAndCatchesUpToIt) {
  FakeTime t;
  t.at_ms(5300);
  t.chain.start_at(steady_clock::time_point{});  // the overtime began 5.3 s ago
  EXPECT_EQ(t.chain.seconds_due(), 6);           // overtime seconds 0 to 5
  EXPECT_EQ(t.chain.delay_ms(), 700);
}

// A default clock that its test moves holds the ticks: Tk arms them for a day, and only the test
// runs them, however long the test takes by the real clock. Any other clock leaves Tk to time them.
TEST(SecondChain, UnderAClockItsTestMovesTkNeverTimesATick) {
  steady_clock::time_point now{};
  for (const bool by_hand : {true, false}) {
    SCOPED_TRACE(by_hand ? "by hand" : "timed by Tk");
    SecondChain::set_default_clock([&] { return now; }, by_hand);
    SecondChain chain;
    chain.start();
    chain.one_second();
    now += milliseconds(250);
    EXPECT_EQ(chain.ms_to_deadline(), 750);
    EXPECT_EQ(chain.delay_ms(), by_hand ? 24 * 60 * 60 * 1000 : 750);
  }
  SecondChain::set_default_clock({}, true);  // the real clock is never run by hand
  EXPECT_EQ(SecondChain().delay_ms(), 0);
}

}  // namespace
}  // namespace kelvo::tk
