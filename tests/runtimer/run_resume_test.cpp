// A run taken up again after its program died: a RunCore plays keys on a clock of the test's
// own, stores what a resume needs into a real store file at each change (never on a tick), as
// the control window does, and "dies"; after an outage a new RunCore in a new process (a
// monotonic clock of its own) takes the state up from a new connection to the file. The resumed
// time label shows the allowance less the time of day since the event began, less its pauses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kelvo_db/kelvo_db.h"
#include "kelvo_db/run_state_check.h"
#include "runtimer/run_core.h"
#include "tests/support/store_files.h"

namespace kelvo::runtimer {
namespace {

using namespace std::chrono;

struct FakeClock {
  tk::SecondChain::TimePoint steady;
  WallTime wall;
  RunClock clock() {
    return {[this] { return steady; }, [this] { return wall; }};
  }
};

std::string mm_ss(int seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
  return text;
}

const WallTime ten = sys_days{year{2024} / May / 17} + hours(10);

// One process's run of a one-event schedule, with the keys the control window gives it.
class Session {
 public:
  Session(const std::string& mode, int minutes, FakeClock at) : time(at), core(mode, time.clock()) {
    core.plan({minutes * 60});
    core.index = -1;
    core.move(1);
    core.start_event();
  }

  void key(const std::string& k) {
    if (k == "tick") {
      time.steady += seconds(1);
      time.wall += seconds(1);
      tick(true);
      return;  // a tick stores nothing
    }
    if (k == "space") {
      if (core.pause_value) {
        core.resume();
        tick(false);
      } else {
        core.pause();
      }
    } else if (k == "+") {
      if (core.add_one_minute() == MinuteChange::back_to_counting) {
        core.leave_overtime();
        tick(false);
      }
    } else if (k.rfind("add ", 0) == 0) {
      core.add_minutes(std::stoi(k.substr(4)));
    } else if (k.rfind("wait ", 0) == 0) {  // time passes with no tick (paused)
      time.steady += seconds(std::stoi(k.substr(5)));
      time.wall += seconds(std::stoi(k.substr(5)));
      return;
    } else if (k.rfind("jump ", 0) == 0) {  // the time of day steps, the monotonic clock does not
      time.wall += seconds(std::stoi(k.substr(5)));
      return;
    } else {
      ADD_FAILURE() << "no key " << k;
    }
    store();
  }

  // What the control window stores at each change: the state of the event with its anchors.
  void store() {
    RunState state;
    state.schedule = "Day";
    state.event_id = 1;
    state.title = "Talk";
    state.mode = Value(core.mode);
    core.note_event(state);
    file.save_run_state(state);
  }

  // The first time shown once the stored state was taken up.
  void take_up(const RunState& stored) {
    const RunCore::TakenUp taken = core.take_up(stored);
    if (taken.state == CountState::paused) {
      core.pause();
      shown = mm_ss(core.shown_paused());
    } else if (taken.state == CountState::time_up) {
      core.begin_overtime();
      core.resume_overtime(taken.into_second);
      shown = "+" + mm_ss(core.overtime_tick(false).shown);
    } else {
      tick(false);
    }
  }

  void tick(bool fired) {
    if (core.in_time_up) {
      shown = "+" + mm_ss(core.overtime_tick(fired).shown);
      return;
    }
    const CountTick t = core.count_tick(fired);
    if (t.outcome == CountTick::Outcome::shown) shown = mm_ss(t.shown);
    if (t.outcome != CountTick::Outcome::ran_out) return;
    core.begin_overtime();
    if (fired) core.overtime_from(t.counted);
    shown = "+" + mm_ss(core.overtime_tick(fired).shown);
  }

  test::TempDir folder;
  KelvoDb file{(folder.path() / "kelvodb.db").string()};
  FakeClock time;
  RunCore core;
  std::string shown;
};

std::vector<std::string> times(const std::string& key, int n) { return std::vector<std::string>(n, key); }
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Row {
  const char* name;
  std::string mode;
  int minutes;
  std::vector<std::string> keys;  // before the program dies
  milliseconds outage;            // from the last key to the resume
  std::string shown_before;       // at the last key
  CountState resumed;
  std::string shown;              // the first time shown after the resume
  int next_tick_ms;               // until the resumed count's next tick
  std::vector<std::string> then;  // keys after the resume
  std::string shown_then;
};

TEST(ResumeOnTheWallClock, TheResumedEventShowsItsAllowanceLessTheTimeSinceItBeganLessItsPauses) {
  const std::string down = "Count Down";
  const std::string up = "Count Up";
  const Row rows[] = {
      // The tick at second 30 shows 04:30; 45 s later the event is at second 75.
      {"counting, 45 s down",
       down,
       5,
       times("tick", 30),
       seconds(45),
       "04:30",
       CountState::counting,
       "03:45",
       1000,
       {"tick"},
       "03:44"},
      // Its second 75 is 600 ms old: the next tick is due 400 ms on.
      {"down part of a second",
       down,
       5,
       times("tick", 30),
       milliseconds(45600),
       "04:30",
       CountState::counting,
       "03:45",
       400,
       {"tick"},
       "03:44"},
      // Paused at second 30 (04:30 shown): it stands there, however long it was down; space goes
      // on with the second that was running when the pause began.
      {"paused when it died",
       down,
       5,
       times("tick", 30) + std::vector<std::string>{"space"},
       minutes(10),
       "04:30",
       CountState::paused,
       "04:30",
       -1,
       {"space", "tick"},
       "04:28"},
      // 20 s paused (second 31 counted at the resume), 10 s more: second 41 is 04:19. Down 100 s:
      // second 141.
      {"a pause before it died is not counted",
       down,
       5,
       times("tick", 30) + std::vector<std::string>{"space", "wait 20", "space"} + times("tick", 10),
       seconds(100),
       "04:19",
       CountState::counting,
       "02:39",
       1000,
       {},
       "02:39"},
      // Second 30 of 2 minutes, 200 s down: second 230, 110 s after the allowance ran out.
      {"down longer than the event: overtime from when it ran out",
       down,
       2,
       times("tick", 30),
       seconds(200),
       "01:30",
       CountState::time_up,
       "+01:50",
       -1,
       {"tick"},
       "+01:51"},
      {"down as long as the event exactly: overtime second 0",
       down,
       2,
       times("tick", 30),
       seconds(90),
       "01:30",
       CountState::time_up,
       "+00:00",
       -1,
       {"tick"},
       "+00:01"},
      {"count-up",
       up,
       5,
       times("tick", 30),
       seconds(45),
       "00:30",
       CountState::counting,
       "01:15",
       1000,
       {"tick"},
       "01:16"},
      {"count-up, down longer than the event",
       up,
       1,
       times("tick", 10),
       seconds(100),
       "00:10",
       CountState::time_up,
       "+00:50",
       -1,
       {},
       "+00:50"},
      // A minute added at second 10 (3 minutes given), 100 s down: second 110, 70 s left.
      {"a minute added before it died",
       down,
       2,
       times("tick", 10) + std::vector<std::string>{"+"},
       seconds(100),
       "01:50",
       CountState::counting,
       "01:10",
       1000,
       {},
       "01:10"},
      {"menu minutes added, count-up",
       up,
       1,
       times("tick", 10) + std::vector<std::string>{"add 2"},
       seconds(20),
       "00:10",
       CountState::counting,
       "00:30",
       1000,
       {},
       "00:30"},
      // The time of day steps an hour forward at second 10; the count goes on by the monotonic
      // clock (04:40 at second 20), and the minute added after the step stores anchors read off
      // it: 30 s down, second 50 of 6 minutes.
      {"the time of day stepped while it counted",
       down,
       5,
       times("tick", 10) + std::vector<std::string>{"jump 3600"} + times("tick", 10) + std::vector<std::string>{"+"},
       seconds(30),
       "04:40",
       CountState::counting,
       "05:10",
       1000,
       {},
       "05:10"},
      // The same with a step ten minutes back (NTP, a clock set by hand).
      {"the time of day stepped back while it counted",
       down,
       5,
       times("tick", 10) + std::vector<std::string>{"jump -600"} + times("tick", 10) + std::vector<std::string>{"+"},
       seconds(30),
       "04:40",
       CountState::counting,
       "05:10",
       1000,
       {},
       "05:10"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<RunState> stored;
    FakeClock left;
    {
      Session before(row.mode, row.minutes, FakeClock{tk::SecondChain::TimePoint(hours(1000)), ten});
      before.store();  // the move to the event stores its start
      for (const std::string& k : row.keys) before.key(k);
      EXPECT_EQ(before.shown, row.shown_before);
      left = before.time;
      stored = KelvoDb((before.folder.path() / "kelvodb.db").string()).load_run_state();
    }
    ASSERT_TRUE(stored);
    // A new process: its monotonic clock has nothing to do with the old one's.
    Session after(row.mode, row.minutes, FakeClock{tk::SecondChain::TimePoint(hours(5)), left.wall + row.outage});
    ASSERT_EQ(run_state_problem(*stored, duration_cast<seconds>(after.time.wall.time_since_epoch()).count()), "");
    after.take_up(*stored);
    EXPECT_EQ(after.core.state(), row.resumed);
    EXPECT_EQ(after.shown, row.shown);
    if (row.next_tick_ms >= 0) {
      EXPECT_EQ(after.core.count_chain.ms_to_deadline(), row.next_tick_ms);
    }
    for (const std::string& k : row.then) {
      if (k == "tick") {
        // The next tick comes at its deadline.
        after.time.steady =
            after.core.in_time_up ? after.core.time_up_chain.deadline() : after.core.count_chain.deadline();
        after.time.wall += seconds(1);
        after.tick(true);
      } else {
        after.key(k);
      }
    }
    EXPECT_EQ(after.shown, row.shown_then);
  }
}

}  // namespace
}  // namespace kelvo::runtimer
