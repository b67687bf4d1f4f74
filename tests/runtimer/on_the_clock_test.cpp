// The schedule timer on the clock, on real windows under the virtual X server with the test's own
// clocks: the pre-show count to the planned start on both windows and in the pages' snapshot, the
// start by itself at that time (or by the operator's Right, with its lateness), the question
// before an early start (Tk's own question box), a break before a hard start reached early, and a
// late hard start's warning and its move on after the grace.
#include <chrono>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "kelvo_db/start_log.h"
#include "share/timer_sharing.h"
#include "tests/runtimer/timer_fixture.h"

namespace kelvo::test {
namespace {

using namespace std::chrono;

// Today (by the system clock) at a local time of day.
tk::WallTime today_at(int hours, int minutes, int seconds = 0) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  parts.tm_hour = hours;
  parts.tm_min = minutes;
  parts.tm_sec = seconds;
  parts.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&parts));
}

class OnTheClock : public RunTimerTest {
 protected:
  // Opens the timer at `opened` on a schedule that starts at 10:00 (or `start`).
  TimerScreenOne& open_on_the_clock(const std::vector<Entry>& events, tk::WallTime opened,
                                    std::vector<std::optional<TimeOfDay>> hard_starts = {}, TimeOfDay start = 10 * 60) {
    clock.set_time_of_day(opened);
    const Settings s;
    const std::vector<ScheduleEntry> schedule = schedule_of(events);
    ScheduleClock on_the_clock{start, std::nullopt, std::move(hard_starts)};
    timer = std::make_unique<TimerScreenOne>(
        schedule.front(), schedule, s.screen_width, s.screen_height, s.selected_theme, s.selected_font,
        s.selected_labels, s.selected_mode, s.time_up_text, s.timer_foreground, s.flash_time_up, s.time_up_sign,
        s.enable_sound, s.sound_begins_int, s.extend_screen, date, *store, *host, std::nullopt, on_the_clock);
    return *timer;
  }
  // n seconds of the wait, each tick run as its timer would run it.
  void wait_ticks(int n) {
    for (int i = 0; i < n; ++i) {
      clock.advance();
      timer->wait_tick();
    }
  }
  // Answers Tk's question box over the control window once it is there.
  void answer_question(const std::string& button) {
    const std::string path = timer->timer_one->path() + ".__tk__messagebox." + button;
    answer = [this, path] {
      if (interp().call({"winfo", "exists", path}) == "1") {
        interp().call({path, "invoke"});
      } else {
        interp().after(20, answer);
      }
    };
    interp().after(20, answer);
  }
  std::function<void()> answer;
};

const std::vector<Entry> two_talks{{"Welcome", 10}, {"Lunch", 30}};

long long epoch_of(tk::WallTime at) { return duration_cast<seconds>(at.time_since_epoch()).count(); }

Value day_of(tk::WallTime at) { return format_date(local_date(epoch_of(at))); }

TEST_F(OnTheClock, BeforeItsStartTheShowCountsToItOnBothWindowsAndThePagesAndStartsByItselfToTheSecond) {
  TimerScreenOne& t = open_on_the_clock(two_talks, today_at(9, 59, 50));
  // The presentation window shows the same variables as the control window.
  EXPECT_EQ(t.screentwo->title_label->cget("-textvariable"), t.title_label->cget("-textvariable"));
  EXPECT_EQ(TimerScreenOne::event_title->get(), "talks");
  EXPECT_EQ(TimerScreenOne::time_str->get(), "Starts in 0:10");
  EXPECT_EQ(TimerScreenOne::next_title->get(), "NEXT: Welcome");
  const share::TimerState page = share::timer_state(t);
  EXPECT_EQ(page.waiting, "pre_show");
  EXPECT_EQ(page.title, "talks");
  EXPECT_EQ(page.time_text, "Starts in 0:10");
  EXPECT_EQ(page.next, "NEXT: Welcome");
  EXPECT_FALSE(t.standing());

  wait_ticks(9);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "Starts in 0:01");
  wait_ticks(1);
  EXPECT_EQ(t.waiting_kind(), "");
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Welcome");
  EXPECT_EQ(TimerScreenOne::time_str->get(), "10:00");
  EXPECT_EQ(TimerScreenOne::next_title->get(), "NEXT: Lunch");
  ASSERT_TRUE(t.standing());
  EXPECT_EQ(t.standing()->behind, 0);
  // The time's own font again.
  EXPECT_EQ(t.time_label->cget("-font"), t.time_label_font->name());
}

TEST_F(OnTheClock, WithoutTheStartByItselfRightStartsItAndTheStandingSaysHowLate) {
  TimerScreenOne& t = open_on_the_clock(two_talks, today_at(9, 59, 50));
  t.set_clock_settings(false, std::nullopt);
  wait_ticks(10);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "Starting…");
  wait_ticks(75);
  EXPECT_EQ(t.waiting_kind(), "pre_show");
  EXPECT_TRUE(t.run_command(runtimer::RunCommand::next).runs);
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Welcome");
  ASSERT_TRUE(t.standing());
  EXPECT_EQ(t.standing()->behind, 75);
  EXPECT_NE(t.status_line().find("1:15 behind"), std::string::npos) << t.status_line();
}

TEST_F(OnTheClock, AnEarlyStartIsAskedFirst) {
  TimerScreenOne& t = open_on_the_clock(two_talks, today_at(9, 50));
  answer_question("no");
  t.run_command(runtimer::RunCommand::next);
  EXPECT_EQ(t.waiting_kind(), "pre_show");
  answer_question("yes");
  t.run_command(runtimer::RunCommand::toggle);  // space and the PAUSE button
  EXPECT_EQ(t.waiting_kind(), "");
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Welcome");
  ASSERT_TRUE(t.standing());
  EXPECT_EQ(t.standing()->behind, -600);  // ten minutes ahead
}

TEST_F(OnTheClock, AHardStartReachedEarlyIsABreakAndStartsAtItsTime) {
  TimerScreenOne& t = open_on_the_clock({{"Welcome", 1}, {"Lunch", 30}}, today_at(10, 0), {std::nullopt, 10 * 60 + 5});
  count_ticks(30);
  t.run_command(runtimer::RunCommand::next);
  EXPECT_EQ(t.waiting_kind(), "break");
  EXPECT_EQ(TimerScreenOne::time_str->get(), "Break — 10:05 Lunch in 4:30");
  EXPECT_EQ(share::timer_state(t).time_text, "Break — 10:05 Lunch in 4:30");
  EXPECT_EQ(TimerScreenOne::next_title->get(), "NEXT: Lunch");
  wait_ticks(270);
  EXPECT_EQ(t.waiting_kind(), "");
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Lunch");
  EXPECT_EQ(TimerScreenOne::time_str->get(), "30:00");
  EXPECT_EQ(TimerScreenOne::next_title->get(), "NEXT: NONE");
  EXPECT_EQ(t.standing()->behind, 0);
}

TEST_F(OnTheClock, AHardStartLateMustStartNowInTheWarningColoursAndMovesOnAfterItsGrace) {
  TimerScreenOne& t = open_on_the_clock({{"Welcome", 1}, {"Lunch", 30}}, today_at(10, 0), {std::nullopt, 10 * 60 + 1});
  t.set_clock_settings(true, 30);
  count_ticks(59);
  EXPECT_EQ(t.clock_warning(), "");
  count_ticks(1);
  overtime_ticks(1);
  EXPECT_EQ(t.clock_warning(), "10:01 Lunch must start now");
  EXPECT_EQ(t.status_text->get(), "10:01 Lunch must start now");
  EXPECT_EQ(t.status_label->cget("-background"), "orange");
  EXPECT_EQ(share::timer_state(t).clock_warning, "10:01 Lunch must start now");
  overtime_ticks(28);
  interp().update();
  EXPECT_EQ(t.index, 0);
  overtime_ticks(1);
  ASSERT_TRUE(pump_until([&] { return t.index == 1; }));
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Lunch");
  EXPECT_EQ(t.clock_warning(), "");
  EXPECT_EQ(t.status_label->cget("-background"), t.timer_foreground);
}

TEST_F(OnTheClock, PastMidnightTheRecordsCarryTheDateTheirEventBegan) {
  const tk::WallTime opened = today_at(23, 59);
  TimerScreenOne& t = open_on_the_clock(two_talks, opened, {}, 23 * 60 + 59);
  EXPECT_EQ(t.waiting_kind(), "");  // its time has come: it starts at once
  count_ticks(70);
  t.run_command(runtimer::RunCommand::next);
  count_ticks(20);
  t.timer_destroy();
  const std::vector<AnalysisRecord> first_day = store->view_analysis(day_of(opened));
  const std::vector<AnalysisRecord> next_day = store->view_analysis(day_of(opened + hours(1)));
  ASSERT_EQ(first_day.size(), 1U);
  EXPECT_EQ(first_day[0].title, Value("Welcome"));
  ASSERT_EQ(next_day.size(), 1U);
  EXPECT_EQ(next_day[0].title, Value("Lunch"));
}

// The time of day set while the show waits (a step of the system clock, a suspend): the next
// tick reads it again, the count never stays on the old time, and the start fires once, when
// its time has come by the clock as it is now.
TEST_F(OnTheClock, TheClockSetWhileWaitingIsReadAgainAndTheStartFiresOnceAtItsTime) {
  TimerScreenOne& t = open_on_the_clock(two_talks, today_at(9, 50));
  EXPECT_EQ(TimerScreenOne::time_str->get(), "Starts in 10:00");
  clock.set_time_of_day(today_at(9, 55));  // forward
  wait_ticks(1);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "Starts in 4:59");
  clock.set_time_of_day(today_at(9, 40));  // back
  wait_ticks(1);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "Starts in 19:59");
  EXPECT_EQ(t.waiting_kind(), "pre_show");
  clock.set_time_of_day(today_at(10, 0, 30));  // past the start: not skipped
  wait_ticks(1);
  EXPECT_EQ(t.waiting_kind(), "");
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Welcome");
  ASSERT_TRUE(t.standing());
  EXPECT_EQ(t.standing()->behind, 31);
  clock.set_time_of_day(today_at(9, 59, 50));  // back before it again: started once, it runs on
  t.wait_tick();
  count_ticks(20);
  EXPECT_EQ(t.waiting_kind(), "");
  EXPECT_EQ(t.index, 0);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "09:40");
  t.timer_destroy();
  const std::vector<StartLogRow> starts = start_log_of_date(*store, day_of(today_at(10, 0)));
  ASSERT_EQ(starts.size(), 1U);
  EXPECT_EQ(starts[0].start.cause, Value("auto"));
  EXPECT_EQ(starts[0].start.actual, Value(epoch_of(today_at(10, 0, 31))));
}

// The system clock set (an NTP step, a resume from suspend) while the show waits: the kernel's
// notice redraws the count at once, with no tick run in between, and the start by itself fires
// once, at the step that reaches its time, whatever the clock does after.
TEST_F(OnTheClock, AStepOfTheClockIsShownAtOnceAndTheStartByItselfFiresOnce) {
  TimerScreenOne& t = open_on_the_clock(two_talks, today_at(9, 50));
  EXPECT_EQ(TimerScreenOne::time_str->get(), "Starts in 10:00");
  clock.step_time_of_day(today_at(9, 55, 30));  // forward
  EXPECT_EQ(TimerScreenOne::time_str->get(), "Starts in 4:30");
  EXPECT_EQ(share::timer_state(t).time_text, "Starts in 4:30");
  clock.step_time_of_day(today_at(9, 40));  // back
  EXPECT_EQ(TimerScreenOne::time_str->get(), "Starts in 20:00");
  clock.step_time_of_day(today_at(10, 2));  // past the start: it starts now, not skipped
  EXPECT_EQ(t.waiting_kind(), "");
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Welcome");
  EXPECT_EQ(TimerScreenOne::time_str->get(), "10:00");
  ASSERT_TRUE(t.standing());
  EXPECT_EQ(t.standing()->behind, 120);
  clock.step_time_of_day(today_at(9, 59, 50));  // back before it: nothing starts again
  EXPECT_EQ(t.waiting_kind(), "");
  EXPECT_EQ(t.index, 0);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "10:00");
  t.timer_destroy();
  const std::vector<StartLogRow> starts = start_log_of_date(*store, day_of(today_at(10, 0)));
  ASSERT_EQ(starts.size(), 1U);
  EXPECT_EQ(starts[0].start.cause, Value("auto"));
  EXPECT_EQ(starts[0].start.actual, Value(epoch_of(today_at(10, 2))));
}

// A step of the clock on a break before a hard start, and while a count watches the hard start
// ahead: the break's count and the warning show at once.
TEST_F(OnTheClock, AStepOfTheClockRedrawsABreakAndAHardStartsWarningAtOnce) {
  TimerScreenOne& t = open_on_the_clock({{"Welcome", 1}, {"Lunch", 30}, {"Panel", 10}}, today_at(10, 0),
                                        {std::nullopt, 10 * 60 + 5, 10 * 60 + 40});
  count_ticks(30);
  t.run_command(runtimer::RunCommand::next);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "Break — 10:05 Lunch in 4:30");
  clock.step_time_of_day(today_at(10, 2));
  EXPECT_EQ(TimerScreenOne::time_str->get(), "Break — 10:05 Lunch in 3:00");
  clock.step_time_of_day(today_at(10, 5));
  EXPECT_EQ(t.waiting_kind(), "");
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Lunch");
  EXPECT_EQ(t.clock_warning(), "");
  clock.step_time_of_day(today_at(10, 40));
  EXPECT_EQ(t.clock_warning(), "10:40 Panel must start now");
  EXPECT_EQ(t.status_text->get(), "10:40 Panel must start now");
  EXPECT_EQ(t.status_label->cget("-background"), "orange");
}

// The start log on the clock: each event's planned start from the run's plan, and what moved
// the run to it: by itself at the planned start, the operator's key, a page, by itself to a
// late hard start after its grace.
TEST_F(OnTheClock, TheStartLogSaysWhatStartedEachEventAgainstItsPlannedStart) {
  TimerScreenOne& t = open_on_the_clock({{"Welcome", 1}, {"Talk", 1}, {"Lunch", 30}, {"Panel", 10}},
                                        today_at(9, 59, 50), {std::nullopt, std::nullopt, 10 * 60 + 3});
  t.set_clock_settings(true, 30);
  wait_ticks(10);  // Welcome by itself at 10:00
  count_ticks(20);
  t.run_command(runtimer::RunCommand::next);  // Talk by key at 10:00:20, planned 10:01
  count_ticks(60);
  overtime_ticks(130);  // Lunch due at 10:03 while Talk runs: by itself after its grace
  ASSERT_TRUE(pump_until([&] { return t.index == 2; }));
  count_ticks(20);
  t.run_command(runtimer::RunCommand::next, runtimer::StartCause::page);  // Panel from a page
  count_ticks(20);
  t.timer_destroy();
  const std::vector<StartLogRow> starts = start_log_of_date(*store, day_of(today_at(10, 0)));
  ASSERT_EQ(starts.size(), 4U);
  struct Expected {
    const char* title;
    tk::WallTime planned;
    const char* cause;
  };
  const Expected expected[] = {{"Welcome", today_at(10, 0), "auto"},
                               {"Talk", today_at(10, 1), "key"},
                               {"Lunch", today_at(10, 3), "auto"},
                               {"Panel", today_at(10, 33), "page"}};
  for (std::size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE(expected[i].title);
    EXPECT_EQ(starts[i].title, Value(expected[i].title));
    EXPECT_EQ(starts[i].start.planned, Value(epoch_of(expected[i].planned)));
    EXPECT_EQ(starts[i].start.cause, Value(expected[i].cause));
  }
  EXPECT_EQ(starts[0].start.actual, Value(epoch_of(today_at(10, 0))));
  EXPECT_EQ(starts[1].start.actual, Value(epoch_of(today_at(10, 0, 20))));
  EXPECT_EQ(starts[2].start.actual, Value(epoch_of(today_at(10, 3, 30))));
}

// The plan behind P aims where the standing does: at the next hard start, with the events ahead
// of it only, and says so.
TEST_F(OnTheClock, ThePlanToCatchUpAimsAtTheNextHardStartAndSaysSo) {
  TimerScreenOne& t = open_on_the_clock({{"Welcome", 5}, {"Talk", 10}, {"Song", 5}, {"Lunch", 30}, {"Panel", 10}},
                                        today_at(10, 0), {std::nullopt, std::nullopt, std::nullopt, 10 * 60 + 20});
  // Welcome runs 4 minutes over: Song would end at 10:24, Lunch must start at 10:20; Panel,
  // after Lunch, is not the plan's to shorten.
  count_ticks(300);
  overtime_ticks(239);
  t.next_event(t.increment);
  EXPECT_EQ(t.behind_seconds(), 239);
  t.propose_catch_up();
  ASSERT_TRUE(t.catch_up_window && t.catch_up_window->is_open());
  const std::vector<std::string> lines = t.catch_up_window->lines();
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[0], "Behind by 3:59. To start Lunch at 10:20, shorten:");
  EXPECT_EQ(lines[1], "Song: 5 → 1 min (−4)");
  for (std::size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i].find("Panel"), std::string::npos) << lines[i];
  t.catch_up_window->cancel();
}

// The likely end by past runs on the clock: the events ahead of a hard start by their past runs,
// then the hard start at its time when they likely end before it.
TEST_F(OnTheClock, TheLikelyEndCountsSegmentBySegmentBetweenHardStarts) {
  for (const char* day : {"2024-01-01", "2024-01-08"}) store->add_analysis(day, "Talk", 600, 480, 0);
  TimerScreenOne& t = open_on_the_clock({{"Welcome", 5}, {"Talk", 10}, {"Lunch", 30}, {"Panel", 10}}, today_at(10, 0),
                                        {std::nullopt, std::nullopt, 10 * 60 + 20});
  count_ticks(60);
  // Welcome and Talk likely end at 10:13, by Talk's 8 minutes: Lunch still begins at 10:20,
  // then 40 minutes more. Counted straight through it would be 10:53.
  const std::string line = t.status_line();
  EXPECT_NE(line.find("likely end 11:00"), std::string::npos) << line;
}

}  // namespace
}  // namespace kelvo::test
