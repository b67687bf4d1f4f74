// The main window's offer to go on with a stored run: at start after an unclean end, for a
// minute after a run closed before its last event, never after a normal end.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "app/input_checks.h"
#include "app/main_window.h"
#include "platform/monitors.h"
#include "tests/app/app_test_support.h"
#include "tests/support/stepped_clock.h"
#include "tests/support/tk_environment.h"

namespace kelvo {
namespace {

using app::MainWindow;

class ResumeOffer : public test::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    store->add("Welcome", 2, "Day one");
    store->add("Talk", 15, "Day one");
    store->add("Break", 5, "Day one");
  }
  static std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(tk::wall_now().time_since_epoch()).count();
  }
  // Talk of "Day one", begun 12:31 ago of its 15 minutes, as a crash left it just now.
  static RunState at_talk() {
    return RunState{.schedule = "Day one",
                    .event_id = 2,
                    .position = 1,
                    .title = "Talk",
                    .date = "2024-05-17",
                    .started = "2024-05-17 09:00:00",
                    .mode = "Count Down",
                    .event_time = 149,
                    .time_given = 900,
                    .time_used = 751,
                    .event_start = now_ms() - 751'000,
                    .alive_at = now_ms()};
  }
  // The timers count when the test moves this clock, and the time of day moves with it.
  test::SteppedClock clock;
  void count_ticks(TimerScreenOne& timer, int n) {
    for (int i = 0; i < n; ++i) {
      clock.advance();
      timer.timer_one->after_cancel(timer.count_down_run);
      timer.count_down();
    }
  }
  std::vector<AnalysisRecord> records(const char* date = "2024-05-17") { return store->view_analysis(date); }
};

TEST_F(ResumeOffer, AfterAnUncleanEndResumeGoesOnAtTheEventAndRecordsItsWholeTime) {
  store->save_run_state(at_talk());
  MainWindow& w = open();
  EXPECT_EQ(w.resume_offer(), "Resume the run of \"Day one\" at \"Talk\" (stopped less than a minute ago)");
  w.resume_run();
  EXPECT_EQ(w.resume_offer(), "");
  TimerScreenOne* timer = w.timer();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->index, 1);
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Talk");
  EXPECT_EQ(TimerScreenOne::time_str->get(), "02:29");
  EXPECT_EQ(timer->date, Value("2024-05-17"));  // its records go with the run's date
  timer->next_event(timer->increment);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].title, Value("Talk"));
  EXPECT_EQ(records()[0].time_used, Value(752));  // 751 before, the first second after
  EXPECT_EQ(records()[0].time_given, Value(900));
}

TEST_F(ResumeOffer, DiscardRemovesTheStoredRun) {
  store->save_run_state(at_talk());
  MainWindow& w = open();
  ASSERT_NE(w.resume_offer(), "");
  w.discard_run();
  EXPECT_EQ(w.resume_offer(), "");
  EXPECT_EQ(store->load_run_state(), std::nullopt);
  window.reset();
  EXPECT_EQ(open().resume_offer(), "");
}

// A run closed early is offered for a minute; resumed, the record written at the close is taken
// back and the event recorded once, with the time before and after.
TEST_F(ResumeOffer, ARunClosedEarlyIsOfferedAndItsEventRecordedOnceWhenResumed) {
  MainWindow& w = open();
  EXPECT_EQ(w.resume_offer(), "");
  w.select_event(2);
  w.run();
  ASSERT_NE(w.timer(), nullptr);
  count_ticks(*w.timer(), 30);  // 14:30 shown, 31 seconds counted
  w.timer()->timer_destroy();
  ASSERT_TRUE(test::pump_until([&] { return w.timer() == nullptr; }));
  const std::string today = app::iso_date(std::time(nullptr));
  ASSERT_EQ(records(today.c_str()).size(), 1u);
  clock.advance(std::chrono::seconds(20));  // closed: the time before the resume is not counted
  EXPECT_EQ(w.resume_offer(), "Resume the run of \"Day one\" at \"Talk\" (stopped less than a minute ago)");
  w.resume_run();
  ASSERT_NE(w.timer(), nullptr);
  EXPECT_TRUE(records(today.c_str()).empty());  // taken back: the resumed event records its whole time
  EXPECT_EQ(TimerScreenOne::time_str->get(), "14:30");
  w.timer()->next_event(w.timer()->increment);
  ASSERT_EQ(records(today.c_str()).size(), 1u);
  EXPECT_EQ(records(today.c_str())[0].time_used, Value(31));
}

// After a crash the speaker went on: the time the program was down and the time the offer
// waited count as used; the offer says how long ago the run stopped.
TEST_F(ResumeOffer, TheTimeDownAndTheTimeTheOfferWaitedCountAsUsed) {
  RunState crashed = at_talk();
  crashed.alive_at = now_ms() - 4 * 60'000 - 10'000;  // its last sign of life 4:10 ago
  crashed.event_start = now_ms() - 751'000;           // begun 12:31 ago
  store->save_run_state(crashed);
  MainWindow& w = open();
  EXPECT_EQ(w.resume_offer(), "Resume the run of \"Day one\" at \"Talk\" (stopped 4 minutes ago)");
  clock.advance(std::chrono::seconds(40));  // the offer waits
  w.resume_run();
  ASSERT_NE(w.timer(), nullptr);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "01:49");  // 900 s less 791 since it began
  // Paused when it died: it goes on paused with what it had, however long it was down.
  w.timer()->timer_destroy();
  ASSERT_TRUE(test::pump_until([&] { return w.timer() == nullptr; }));
  RunState paused = at_talk();
  paused.paused = true;
  paused.paused_at = now_ms() - 300'000;
  paused.event_start = now_ms() - 900'000;
  paused.uncounted_ms = 149'000;  // 751 s counted before the pause
  paused.alive_at = paused.paused_at;
  store->save_run_state(paused);
  window.reset();
  MainWindow& again = open();
  EXPECT_EQ(again.resume_offer(), "Resume the run of \"Day one\" at \"Talk\" (stopped 5 minutes ago)");
  again.resume_run();
  ASSERT_NE(again.timer(), nullptr);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "02:30");  // as the tick that counted second 751 showed it
  EXPECT_EQ(again.timer()->pause_button->cget("-text"), "RESUME");
}

TEST_F(ResumeOffer, NoOfferAfterANormalEndOrOnceTheMinuteIsOver) {
  RunState closed = at_talk();
  closed.closed_at = static_cast<std::int64_t>(std::time(nullptr)) - MainWindow::resume_offer_seconds - 1;
  store->save_run_state(closed);
  EXPECT_EQ(open().resume_offer(), "");
  EXPECT_EQ(store->load_run_state(), std::nullopt);  // its records are in the store: nothing is kept
  window.reset();

  closed.closed_at = static_cast<std::int64_t>(std::time(nullptr)) - 5;  // closed five seconds ago
  store->save_run_state(closed);
  EXPECT_NE(open().resume_offer(), "");
  window.reset();

  // The last event left through its time: a normal end.
  store->clear_run_state();
  MainWindow& w = open();
  w.select_event(3);
  w.run();
  ASSERT_NE(w.timer(), nullptr);
  w.timer()->in_time_up = true;
  w.timer()->timer_destroy();
  ASSERT_TRUE(test::pump_until([&] { return w.timer() == nullptr; }));
  EXPECT_EQ(w.resume_offer(), "");
  EXPECT_EQ(store->load_run_state(), std::nullopt);
}

// A stored run with values no run can hold, or of a schedule or event the store does not have, is
// never offered nor resumed: the status line says why, the stored run is removed and the
// schedule stays as it was.
TEST_F(ResumeOffer, AStoredRunNoRunCanHoldIsReportedAndDiscarded) {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  struct Case {
    const char* what;
    void (*change)(RunState&, std::int64_t now);
    const char* said;  // part of the status line
  };
  const Case cases[] = {
      // The resume seen in the field: "153722867280911263:28 used", then "-1667:2" at time-up.
      {"huge time used", [](RunState& s, std::int64_t) { s.time_used = 9223372036854775000LL; },
       "time used (9223372036854775000 seconds) is outside"},
      {"negative overtime", [](RunState& s, std::int64_t) { s.overtime = -100000; }, "overtime (-100000 seconds)"},
      {"negative time given", [](RunState& s, std::int64_t) { s.time_given = -1; }, "time given (-1 seconds)"},
      // One second beyond the largest allowance the store takes (35791394 minutes).
      {"time given beyond the largest allowance", [](RunState& s, std::int64_t) { s.time_given = 2147483641; },
       "time given (2147483641 seconds)"},
      {"counted and overtime beyond it together",
       [](RunState& s, std::int64_t) {
         s.time_used = 2147483640;
         s.overtime = 1;
       },
       "time used with its overtime (2147483641 seconds)"},
      {"negative position", [](RunState& s, std::int64_t) { s.position = -2; }, "event position -2"},
      {"first event after its own", [](RunState& s, std::int64_t) { s.first_position = 2; }, "first event position 2"},
      {"a start in the future", [](RunState& s, std::int64_t t) { s.run_start = t + 3600; }, "start time"},
      {"a close in the future", [](RunState& s, std::int64_t t) { s.closed_at = t + 3600; }, "close time"},
      {"an unknown count mode", [](RunState& s, std::int64_t) { s.mode = "Sideways"; }, "count mode \"Sideways\""},
      {"a given time out of range", [](RunState& s, std::int64_t) { s.finished_given = "300,-5"; },
       "time given to an event it left (\"-5\")"},
      {"a state an older version stored", [](RunState& s, std::int64_t) { s.format = 0; },
       "stored by an older version of Kelvo"},
      {"no event start", [](RunState& s, std::int64_t) { s.event_start.reset(); }, "stored by an older version"},
      {"an event start in the future", [](RunState& s, std::int64_t t) { s.event_start = (t + 3600) * 1000; },
       "event's start time"},
      {"a pause begun in the future",
       [](RunState& s, std::int64_t t) {
         s.paused = true;
         s.paused_at = (t + 60) * 1000;
       },
       "pause's start time"},
      {"a last sign of life in the future", [](RunState& s, std::int64_t t) { s.alive_at = (t + 60) * 1000; },
       "last sign of life time"},
      {"negative pauses", [](RunState& s, std::int64_t) { s.uncounted_ms = -5000; },
       "pauses last a negative time (-5000 ms)"},
      {"pauses longer than the event was on", [](RunState& s, std::int64_t) { s.uncounted_ms = 3'600'000; },
       "pauses (3600 seconds) are longer than its event has been on"},
      {"paused without its pause's start", [](RunState& s, std::int64_t) { s.paused = true; },
       "paused without the time its pause began"},
      {"an unknown schedule", [](RunState& s, std::int64_t) { s.schedule = "Day two"; }, "schedule “Day two”"},
      {"an unknown event", [](RunState& s, std::int64_t) { s.event_id = 99; }, "event “Talk” is no longer"},
  };
  const std::vector<EventRecord> schedule = store->view("Day one");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunState bad = at_talk();
    c.change(bad, now);
    store->save_run_state(bad);
    MainWindow& w = open();
    EXPECT_EQ(w.resume_offer(), "");
    EXPECT_NE(w.status().find("The stored run of “" + bad.schedule.display() + "” was discarded: "), std::string::npos)
        << w.status();
    EXPECT_NE(w.status().find(c.said), std::string::npos) << w.status();
    EXPECT_EQ(store->load_run_state(), std::nullopt);
    EXPECT_EQ(store->view("Day one"), schedule);
    EXPECT_EQ(w.timer(), nullptr);
    // Stored again while the window is open (another program): Resume refuses it the same way.
    store->save_run_state(bad);
    w.resume_run();
    EXPECT_EQ(w.timer(), nullptr);
    EXPECT_EQ(store->load_run_state(), std::nullopt);
    window.reset();
  }
}

// The timer itself refuses such a run before it opens a window, whoever hands it over.
TEST_F(ResumeOffer, TheTimerRefusesAStoredRunNoRunCanHold) {
  RunState bad = at_talk();
  bad.overtime = -100000;
  store->save_run_state(bad);
  MainWindow& w = open();
  const std::vector<EventRecord> events = store->view("Day one");
  std::vector<ScheduleEntry> schedule;
  for (std::size_t i = 0; i < events.size(); ++i) {
    schedule.push_back({static_cast<int>(i), events[i].id, events[i].title, events[i].time, events[i].category});
  }
  const std::string windows = test::interp().call({"winfo", "children", "."});
  try {
    TimerScreenOne timer(schedule[1], schedule, 1920, 1080, "black", "Arial", "Title, Time, Next", "Count Down",
                         "TIME UP", "white", "No", "None", "None", 0, "disable", bad.date, *store, w, bad);
    ADD_FAILURE() << "the timer opened";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(),
                 "the stored run cannot go on: its overtime (-100000 seconds) is outside what a run can hold (0 to "
                 "2147483640 seconds)");
  }
  EXPECT_EQ(test::interp().call({"winfo", "children", "."}), windows);
}

}  // namespace
}  // namespace kelvo
