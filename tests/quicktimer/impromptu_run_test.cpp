// The countdown, pause, the time-up look, the overtime, the alert sound and the notification.
#include <signal.h>

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "platform/alert_sound.h"
#include "platform/display_rules.h"
#include "platform/notifier.h"
#include "tests/platform/dunst.h"
#include "tests/platform/session_bus.h"
#include "tests/quicktimer/impromptu_support.h"

namespace kelvo::test {
namespace {

// Reads the variable behind the time labels of both windows, so one reading stands for both.
std::string shown() { return ImpromptuScreenOne::time_str->get(); }

// What a run of seconds shows, from first down to last.
std::vector<std::string> countdown_texts(int first, int last) {
  // Both ends are included: 60 down to 1 gives 60 texts, from 01:00 to 00:01. When first is below
  // last the list is empty.
  std::vector<std::string> texts;
  for (int s = first; s >= last; --s) texts.push_back(time_text(s));
  return texts;
}

// How a label is packed: fill, expand, padx and pady.
std::string packing(const tk::Widget& label) {
  // Tk answers with a flat list of option and value in turn, which the loop reads in pairs. The
  // label must be packed, since pack info is an error for one that is not.
  std::vector<std::string> info = interp().split_list(interp().call({"pack", "info", label.path()}));
  std::string out;
  for (std::size_t i = 0; i + 1 < info.size(); i += 2) {
    if (info[i] == "-fill" || info[i] == "-expand" || info[i] == "-padx" || info[i] == "-pady") {
      out += (out.empty() ? "" : " ") + info[i] + " " + info[i + 1];
    }
  }
  // The options keep the order Tk lists them in, which is why the expected strings start with
  // -expand.
  return out;
}

// Most of these tests run the ticks by hand, so minutes of countdown pass without waiting.
class ImpromptuRun : public ImpromptuTest {};

TEST_F(ImpromptuRun, OneMinuteShows0100To0001ThenTimeUpWith0000And0001) {
  auto one = open();
  start(*one, 1);
  // The start itself shows 01:00, so that text is taken before the first tick; the 59 ticks after
  // it end at 00:01.
  std::vector<std::string> texts{shown()};
  for (int tick = 0; tick < 59; ++tick) {
    one->count_down();
    texts.push_back(shown());
    // A tick run by hand comes while Tk still has one waiting. It has to replace that one and not
    // add to it, or the clock would run on two chains.
    ASSERT_EQ(pending_ticks(), 1u);
  }
  EXPECT_EQ(texts, countdown_texts(60, 1));
  EXPECT_EQ(one->title_label.manager(), "");

  one->count_down();  // the tick after 00:01

  EXPECT_EQ(shown(), "00:00");
  EXPECT_EQ(ImpromptuScreenOne::event_title->get(), "TIME UP");
  const tk::Widget* windows[] = {&one->impromptu_one, &one->screentwo->impromptu_two};
  const tk::Label* titles[] = {&one->title_label, &one->screentwo->title_label};
  const tk::Label* times[] = {&one->time_label, &one->screentwo->time_label};
  for (int w = 0; w < 2; ++w) {
    // The packing order is the order from top to bottom, so the title has to come before the time.
    EXPECT_EQ(packed(*windows[w]), (std::vector<std::string>{titles[w]->path(), times[w]->path()}));
    // The title takes its own height across the window; the time takes the rest.
    EXPECT_EQ(packing(*titles[w]), "-expand 0 -fill x -padx 3 -pady 2");
    EXPECT_EQ(packing(*times[w]), "-expand 1 -fill both -padx 3 -pady 2");
    EXPECT_EQ(titles[w]->cget("-background"), "red");
    EXPECT_EQ(titles[w]->cget("-foreground"), "white");
    EXPECT_EQ(times[w]->cget("-background"), "black");
    EXPECT_EQ(times[w]->cget("-foreground"), "red");
  }
  EXPECT_EQ(one->title_label_font.size(), one->title_font_size);
  // Without a sign the time keeps its full size in the overtime.
  EXPECT_EQ(one->time_label_font.size(), one->time_font_size);
  // Only the overtime chain is left; space, Up and Down do nothing now.
  EXPECT_EQ(pending_ticks(), 1u);
  // The countdown and the overtime keep their pending ticks in separate fields. At the switch the
  // first must have ended and the second begun, which the total of one pending tick alone would
  // not show.
  EXPECT_TRUE(is_pending(one->time_up_run));
  EXPECT_FALSE(is_pending(one->count_run));
  for (std::string_view key : {"<space>", "<Up>", "<Down>"}) EXPECT_EQ(handler_count(one->impromptu_one, key), 0);

  overtime_ticks(*one, 1);
  EXPECT_EQ(shown(), "00:01");
  EXPECT_EQ(pending_ticks(), 1u);
}

// Here the tick run is the one Tk holds as pending, not a direct call to count_down, so the test
// also follows the handover from one chain to the other.
TEST_F(ImpromptuRun, EachTickTkFiresArmsExactlyOneSuccessor) {
  auto one = open();
  start(*one, 1);
  std::vector<std::string> texts{shown()};
  // 59 ticks reach 00:01, the 60th switches to 00:00 and two more reach 00:02. With the text at
  // the start that makes 63.
  for (int tick = 0; tick < 62; ++tick) {
    std::string next = one->count_run;
    // Once the countdown has no pending tick, the next one is found in the overtime's field.
    if (!is_pending(next)) next = one->time_up_run;
    fire_tick(next);
    texts.push_back(shown());
    ASSERT_EQ(pending_ticks(), 1u) << "after " << shown();
  }
  std::vector<std::string> expected = countdown_texts(60, 1);
  for (std::string overtime : {"00:00", "00:01", "00:02"}) expected.push_back(overtime);
  EXPECT_EQ(texts, expected);
}

TEST_F(ImpromptuRun, PauseAndResumeInTheSameSecondLeaveOneChainAndNoStrayTickAfterReset) {
  auto one = open();
  start(*one, 1);
  // Kept so that the tick armed before the first pause can be checked later, after count_run has
  // been overwritten.
  std::string before_pause = one->count_run;
  // Each resume takes one second at once, so five rounds bring 01:00 down to 00:55.
  for (int i = 0; i < 5; ++i) {
    fire(one->impromptu_one, "<space>");  // pause
    EXPECT_TRUE(one->pause_value);
    fire(one->impromptu_one, "<space>");  // resume: the next value at once
    EXPECT_FALSE(one->pause_value);
    ASSERT_EQ(pending_ticks(), 1u);
    EXPECT_TRUE(is_pending(one->count_run));
  }
  // Had this tick survived the resumes, it would run beside the new chain and count seconds twice.
  EXPECT_FALSE(is_pending(before_pause));
  EXPECT_EQ(shown(), "00:55");
  fire_tick(one->count_run);
  EXPECT_EQ(shown(), "00:54");
  EXPECT_EQ(pending_ticks(), 1u);

  fire(one->impromptu_one, "<Delete>");
  EXPECT_EQ(pending_ticks(), 0u);
  EXPECT_EQ(shown(), "00:00");
}

// The pause leaves the pending tick armed. When that tick fires it changes nothing and arms no
// successor, so the resume has to start a new chain.
TEST_F(ImpromptuRun, APausedChainEndsAtItsPendingTickAndResumesFromTheNextSecond) {
  auto one = open();
  start(*one, 1);
  one->count_down();
  fire(one->impromptu_one, "<space>");
  EXPECT_EQ(shown(), "00:59");

  fire_tick(one->count_run);  // the tick that was running when the pause began
  EXPECT_EQ(shown(), "00:59");
  EXPECT_EQ(pending_ticks(), 0u);

  // The resume shows the next value itself, 00:58 after 00:59, and arms the tick that follows.
  fire(one->impromptu_one, "<space>");
  EXPECT_EQ(shown(), "00:58");
  EXPECT_EQ(pending_ticks(), 1u);
}

TEST_F(ImpromptuRun, TheAlertSoundStartsOnExactlyTheLastTicksAndNeverInTheOvertime) {
  ASSERT_NE(std::getenv("SDL_AUDIODRIVER"), nullptr) << "run through ctest: the sound needs SDL's disk driver";
  struct Case {
    std::string enable_sound;
    int sound_begins_int;
    int first_sounding;  // the highest second shown with a sound; 0 for none
  };
  const Case cases[] = {
      {"Clock Chime", 10, 10}, {"Ticking Clock", 5, 5},
      {"Tick Tock", 60, 60},   // the whole allowance: already on the first tick
      {"Bubble Gum", 90, 60},  // more than the allowance
      {"Clock Chime", 0, 0},   {"None", 10, 0},
      {"Church Bell", 10, 0},  // names no sound
  };
  for (const Case& c : cases) {
    ImpromptuSettings settings;
    settings.enable_sound = c.enable_sound;
    settings.sound_begins_int = c.sound_begins_int;
    auto one = open(settings);
    std::vector<int> sounding;
    // The counter is read before the start keys, so a sound played by the start itself counts for
    // second 60. Only differences are used, because plays of earlier cases are in the total.
    std::size_t plays = platform::plays_started();
    fire(one->impromptu_one, "<Up>");
    fire(one->impromptu_one, "<space>");
    // The check comes before the tick, so each play is booked under the second already on show.
    // Second 0 is the switch to time-up, and the negative ones are overtime.
    for (int second = 60; second >= -3; --second) {  // 60 ... 1, then three overtime ticks
      if (platform::plays_started() > plays) sounding.push_back(second);
      plays = platform::plays_started();
      // The overtime's tick field stays empty until the switch, so it tells which kind of tick is
      // due.
      if (one->time_up_run.empty()) {
        one->count_down();
      } else {
        overtime_ticks(*one, 1);
      }
    }
    // With a first sounding second of 5 this gives 5, 4, 3, 2, 1; with 0 the loop does not run and
    // silence is expected.
    std::vector<int> expected;
    for (int second = c.first_sounding; second >= 1; --second) expected.push_back(second);
    EXPECT_EQ(sounding, expected) << c.enable_sound << " " << c.sound_begins_int;
    one->impromptu_destroy();
    platform::close_audio();  // the disk driver writes for as long as the device is open
  }
}

// The text is hidden by drawing it red on the red title background. The label stays packed, so the
// layout does not jump.
TEST_F(ImpromptuRun, FlashingHidesTheTimeUpTextOnEvenOvertimeSeconds) {
  struct Case {
    std::string flash_time_up;
    std::vector<std::string> colours;  // of the title text on overtime seconds 0 to 5
  };
  const Case cases[] = {
      {"Yes", {"red", "white", "red", "white", "red", "white"}},
      {"No", {"white", "white", "white", "white", "white", "white"}},
      {"yes", {"white", "white", "white", "white", "white", "white"}},  // exact comparison
  };
  for (const Case& c : cases) {
    ImpromptuSettings settings;
    settings.flash_time_up = c.flash_time_up;
    auto one = open(settings);
    start(*one, 1);
    // 59 ticks reach 00:01 and the 60th makes the switch, so the readings start at overtime second
    // 0.
    count_down_ticks(*one, 60);
    std::vector<std::string> control, presentation;
    for (int second = 0; second < 6; ++second) {
      // Second 0 is read before any overtime tick, because the switch already sets the first
      // colour.
      if (second > 0) overtime_ticks(*one, 1);
      EXPECT_EQ(shown(), time_text(second));
      control.push_back(one->title_label.cget("-foreground"));
      presentation.push_back(one->screentwo->title_label.cget("-foreground"));
      EXPECT_EQ(one->title_label.cget("-background"), "red");
    }
    EXPECT_EQ(control, c.colours) << c.flash_time_up;
    EXPECT_EQ(presentation, c.colours) << c.flash_time_up;
    one->impromptu_destroy();
  }
}

TEST_F(ImpromptuRun, ASignStandsBeforeTheOvertimeInA15PointSmallerFont) {
  struct Case {
    std::string time_up_sign;
    std::vector<std::string> texts;  // overtime seconds 0, 1, 75
    int smaller_by;
  };
  const Case cases[] = {
      {"None", {"00:00", "00:01", "01:15"}, 0},
      {"+", {"+00:00", "+00:01", "+01:15"}, 15},
      {"OVER ", {"OVER 00:00", "OVER 00:01", "OVER 01:15"}, 15},
  };
  for (const Case& c : cases) {
    ImpromptuSettings settings;
    settings.time_up_sign = c.time_up_sign;
    auto one = open(settings);
    start(*one, 1);
    count_down_ticks(*one, 60);
    std::vector<std::string> texts{shown()};
    overtime_ticks(*one, 1);
    texts.push_back(shown());
    // Moves the overtime counter ahead, so the next tick shows 75 seconds, 01:15, without running
    // the ticks between.
    one->time_up_t = 75;
    overtime_ticks(*one, 1);
    texts.push_back(shown());
    EXPECT_EQ(texts, c.texts);
    // Measured after two overtime ticks: the font shrinks by 15 once, not again with each tick.
    EXPECT_EQ(one->time_label_font.size(), one->time_font_size - c.smaller_by) << c.time_up_sign;
    EXPECT_EQ(one->title_label_font.size(), one->title_font_size);
    one->impromptu_destroy();
  }
}

// Another application with a window of its own (xmessage), for the operator to work in.
class OtherApplication {
 public:
  OtherApplication() : xmessage({"xmessage", "-title", "Elsewhere", "another application"}, {}, "/dev/null") {}
  // Gives the other application the focus, as the operator's click would.
  void activate(const tk::Widget& ours) {
    // Without this check a failed launch would leave the xdotool search waiting for a window that
    // never comes. A failed assertion here ends only this method, not the test that called it.
    ASSERT_TRUE(xmessage.started());
    // The search waits until the window is visible; %1 then names the first match, and the second
    // --sync waits until it is active.
    ASSERT_EQ(run_program({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Elsewhere$", "windowactivate",
                           "--sync", "%1"}),
              0);
    // An empty focus means that no window of this application has it. Tk learns of the loss
    // through its events, so they have to be handled while waiting.
    ASSERT_TRUE(pump_until([&] { return ours.focus_get().empty(); }));
  }

 private:
  Child xmessage;
};

class ImpromptuNotification : public ImpromptuTest {};

TEST_F(ImpromptuNotification, IsPostedOnceWhenTheOperatorIsInAnotherApplication) {
  auto one = open();
  OtherApplication elsewhere;
  elsewhere.activate(one->impromptu_one);
  // The counter may include notifications of earlier tests, so only the increase counts.
  std::size_t posted = platform::notifications_posted();
  start(*one, 1);
  count_down_ticks(*one, 60);
  // One tick past the switch shows that the overtime does not post a second notification.
  overtime_ticks(*one, 1);
  EXPECT_EQ(platform::notifications_posted(), posted + 1);
}

// What the daemon shows: the title "Event Time Up" and an empty message, once.
TEST_F(ImpromptuNotification, TheDaemonShowsEventTimeUpWithAnEmptyMessage) {
  TempFolder folder;
  // The bus and the daemon belong to this test alone, so the history holds nothing from the
  // desktop's own session.
  PrivateBus bus(folder.path());
  Dunst dunst(folder.path(), bus.address());
  const std::string before = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  platform::close_notifier();  // the notifier connects again, to this bus

  auto one = open();
  OtherApplication elsewhere;
  elsewhere.activate(one->impromptu_one);
  start(*one, 1);
  count_down_ticks(*one, 60);
  overtime_ticks(*one, 2);
  // Posted last, the marker shows that what came before has arrived. A second notification would
  // then be in the history, with no need to guess how long to wait for it.
  platform::notify("marker", "end");
  std::optional<std::vector<Dunst::Entry>> shown = dunst.history_through("marker");
  ASSERT_TRUE(shown) << "the marker never arrived";
  std::vector<std::pair<std::string, std::string>> time_up;
  for (const Dunst::Entry& e : *shown) {
    if (e.summary != "marker") time_up.emplace_back(e.summary, e.body);
  }
  EXPECT_EQ(time_up, (std::vector<std::pair<std::string, std::string>>{{"Event Time Up", ""}}));

  // Drops the connection to the private bus before that bus goes away at the end of the test, so
  // that later notifications do not use it.
  platform::close_notifier();
  setenv("DBUS_SESSION_BUS_ADDRESS", before.c_str(), 1);
}

TEST_F(ImpromptuNotification, IsNotPostedWhileAWindowOfTheApplicationHasTheFocus) {
  auto one = open();
  // The -force takes the focus even when another application holds it; a plain focus would wait
  // until the window gets it back.
  interp().call({"focus", "-force", one->impromptu_one.path()});
  ASSERT_TRUE(pump_until([&] { return !one->impromptu_one.focus_get().empty(); }));
  std::size_t posted = platform::notifications_posted();
  start(*one, 1);
  count_down_ticks(*one, 60);
  EXPECT_EQ(platform::notifications_posted(), posted);
}

// Navy behind yellow: paused, the time is drawn halfway between them on both windows.
TEST_F(ImpromptuRun, PausedShowsOnBothWindowsUntilTheCountResumes) {
  auto one = open();
  // Set before the pause, as the changed colour is expected as soon as space is pressed.
  one->show_paused = true;
  start(*one, 1);
  fire(one->impromptu_one, "<space>");
  ASSERT_TRUE(one->pause_value);
  // Yellow is 255, 255, 0 and navy is 0, 0, 128; halfway, with fractions dropped, is 127, 127, 64,
  // or 7f, 7f, 40 in hex.
  EXPECT_EQ(one->time_label.cget("-foreground"), "#7f7f40");
  EXPECT_EQ(one->screentwo->time_label.cget("-foreground"), "#7f7f40");
  fire(one->impromptu_one, "<space>");
  ASSERT_FALSE(one->pause_value);
  // The resume brings back the theme's colour by name, not a value worked back from the blend.
  EXPECT_EQ(one->time_label.cget("-foreground"), "yellow");
  EXPECT_EQ(one->screentwo->time_label.cget("-foreground"), "yellow");
}

// Three minutes with the warning at 120 seconds left and the danger at 30.
TEST_F(ImpromptuRun, EachStagesColourComesOnTheTickWhoseSecondsLeftReachIt) {
  auto one = open();
  platform::timer_look::Stages stages;
  stages.warning_at = 120;
  stages.danger_at = 30;
  one->show_stages(stages);
  start(*one, 3);
  // Reads the four places that must change together: the time label on each window, then the bar
  // on each window.
  auto colours = [&] {
    return std::vector<std::string>{one->time_label.cget("-foreground"), one->screentwo->time_label.cget("-foreground"),
                                    placed_bar_colour(one->impromptu_one),
                                    placed_bar_colour(one->screentwo->impromptu_two)};
  };
  auto tick_to = [&](const std::string& text) {
    // Three minutes need at most 180 ticks to run out, so the limit of 200 only ends the loop when
    // the text never appears.
    for (int i = 0; i < 200 && shown() != text; ++i) count_down_ticks(*one, 1);
    ASSERT_EQ(shown(), text);
  };
  const std::vector<std::string> plain(4, "yellow"), warning(4, "orange"), danger(4, "red");
  // 02:01 is 121 seconds, one above the warning, so the next tick must bring the colour exactly at
  // 120.
  tick_to("02:01");
  EXPECT_EQ(colours(), plain);
  count_down_ticks(*one, 1);
  EXPECT_EQ(colours(), warning);
  // The bar grows with the time used: 60 of 180 seconds are gone, which is a third of the width.
  EXPECT_NEAR(placed_bar_width(one->impromptu_one), 1.0 / 3, 0.01);
  // 31 seconds is the last second of the warning; the tick to 30 reaches the danger stage.
  tick_to("00:31");
  EXPECT_EQ(colours(), warning);
  count_down_ticks(*one, 1);
  EXPECT_EQ(colours(), danger);
  // A reset takes the colour and the bar back.
  fire(one->impromptu_one, "<Delete>");
  EXPECT_EQ(one->time_label.cget("-foreground"), "yellow");
  EXPECT_EQ(placed_bar_width(one->impromptu_one), 0.0);
}

}  // namespace
}  // namespace kelvo::test
