// Another program holds the store locked for 10 s while a schedule runs and the operator moves
// on: the ticks Tk fires stay on time, each refused record is told once, and once the lock goes
// each is written once, in the order of the events.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo_db/pending_record.h"
#include "tests/reliability/other_programs_lock.h"
#include "tests/runtimer/timer_fixture.h"
#include "tests/stalls/shown_texts.h"

namespace kelvo::test {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

double ms_between(steady_clock::time_point from, steady_clock::time_point to) {
  return duration<double, std::milli>(to - from).count();
}

TEST_F(RunTimerTest, AStoreLockedByAnotherProgramNeverStallsTheCountOrTheMoves) {
  clock.use_real_time();  // Tk fires the ticks
  std::vector<std::string> written_now;
  store->pending_records().written_now = [&](const PendingRecord& r, const std::string& line) {
    written_now.push_back(r.title.display());
    EXPECT_EQ(line, "the timing record of \"" + r.title.display() + "\" was written now");
  };
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}, {"C", 5}, {"D", 5}, {"E", 5}});
  // How late each tick Tk fired came after the deadline it met. A move shows 05:00 twice (the
  // new event, then its first tick, run at once): those are the moves' own, measured below.
  std::vector<double> lateness_ms;
  ShownTexts texts(*TimerScreenOne::time_str, [&](const Shown& shown) {
    if (shown.text != "05:00") lateness_ms.push_back(ms_between(t.count_chain.taken_from(), shown.at));
  });
  std::vector<double> move_ms;
  // NEXT as the operator presses it, from the event loop: a refusal goes to Tk's error report.
  auto press_next = [&] {
    t.time_used = 15;  // as if 15 seconds had been counted: the event leaves a record
    const std::string before = TimerScreenOne::event_title->get();
    const steady_clock::time_point pressed = steady_clock::now();
    interp().call({"after", "0", t.next_button->path(), "invoke"});
    ASSERT_TRUE(pump_until([&] { return TimerScreenOne::event_title->get() != before; }, 5s));
    move_ms.push_back(ms_between(pressed, texts.texts.back().at));
  };

  pump_for(1200ms);
  auto lock = std::make_unique<OtherProgramsLock>(folder.path(), (folder.path() / "kelvodb.db").string(), "exclusive");
  const steady_clock::time_point locked = steady_clock::now();
  for (int i = 0; i < 3; ++i) {  // A, B and C are refused
    pump_for(1500ms);
    press_next();
  }
  pump_for(1500ms);
  // D through a direct call: the exception carries SQLite's own codes.
  t.time_used = 15;
  try {
    t.next_event(t.increment);
    ADD_FAILURE() << "D's refusal was not reported";
  } catch (const SQLite::Exception& e) {
    EXPECT_EQ(e.getErrorCode(), 5) << e.what();  // SQLITE_BUSY
    EXPECT_EQ(e.getExtendedErrorCode(), 5) << e.what();
    EXPECT_STREQ(e.what(),
                 "the timing record of \"D\" was not written (database is locked); it is kept and written later");
  }
  // The rest of the 10 s, with the retries every few seconds meeting the lock.
  pump_until([] { return false; }, 10s - duration_cast<milliseconds>(steady_clock::now() - locked));
  EXPECT_TRUE(written_now.empty());
  EXPECT_EQ(lock->release(), 0);
  // The next retry writes them: no move or close needed.
  ASSERT_TRUE(pump_until([&] { return store->pending_records().empty(); }, 6s));
  pump_for(300ms);

  std::vector<std::string> reports;
  for (const BackgroundError& e : background_errors()) reports.push_back(e.message);
  background_errors().clear();
  EXPECT_EQ(reports,
            (std::vector<std::string>{
                "the timing record of \"A\" was not written (database is locked); it is kept and written later",
                "the timing record of \"B\" was not written (database is locked); it is kept and written later",
                "the timing record of \"C\" was not written (database is locked); it is kept and written later",
            }));
  EXPECT_EQ(written_now, (std::vector<std::string>{"A", "B", "C", "D"}));
  std::vector<std::string> titles;
  for (const AnalysisRecord& r : records()) titles.push_back(r.title.display());
  EXPECT_EQ(titles, (std::vector<std::string>{"A", "B", "C", "D"}));

  // 20 ms is the bound; a tick or move that waited on the lock would take 250 ms or more.
  ASSERT_GT(lateness_ms.size(), 10u);
  double latest = 0;
  for (double ms : lateness_ms) latest = std::max(latest, ms);
  EXPECT_LT(latest, 20.0) << "a tick came that late after its deadline";
  for (double ms : move_ms) EXPECT_LT(ms, 20.0) << "a move took that long";
  std::printf("[ figures  ] latest tick %.1f ms after its deadline over %zu ticks; moves took", latest,
              lateness_ms.size());
  for (double ms : move_ms) std::printf(" %.1f", ms);
  std::printf(" ms\n");
}

}  // namespace
}  // namespace kelvo::test
