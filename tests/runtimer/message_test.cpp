// Messages to the speaker on the schedule timer: typed with real keys through the X server into
// the control window's entry, shown as a banner on the presentation window, cleared by Delete.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/runtimer/timer_fixture.h"

namespace kelvo::test {
namespace {

class Messages : public RunTimerTest {};

// What a banner shows: its text while it is placed in its window, else "".
std::string banner_text(const tk::Label& banner) {
  if (interp().call({"winfo", "manager", banner.path()}) != "place") return {};
  return interp().call({"set", banner.cget("-textvariable")});
}

// The presentation window's banner ("" before any message was shown).
std::string on_presentation(const TimerScreenOne& t) {
  if (t.message->banners().size() < 2) return {};
  const tk::Label& banner = t.message->banners()[1];
  EXPECT_EQ(interp().call({"winfo", "toplevel", banner.path()}), t.screentwo->timer_two->path());
  return banner_text(banner);
}

// Typed as text into the window with the X focus.
void type_text(const std::string& text) {
  ASSERT_EQ(run_program({"xdotool", "type", "--delay", "20", text}), 0);
  take_x_events();
}

TEST_F(Messages, ATypedMessageShowsOnThePresentationWindowAndTheKeysTypedLeaveTheTimerAlone) {
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}, {"C", 5}});
  count_ticks(12);  // enough for a record of A
  press_keys_in_control_window({"m"});
  ASSERT_TRUE(t.message->entry_open());
  EXPECT_EQ(interp().call({"focus"}), t.message->entry()->path());

  // The timer's own keys, typed into the entry: space, the digits, + and -, Tcl syntax.
  const std::string typed = "Wrap up 1 2 3 + - [exit] $x {y}";
  type_text(typed);
  // More of the timer's keys: the arrows, the keypad's, Delete, BackSpace, the quit key.
  press_keys_in_control_window({"Left", "Right", "KP_Add", "KP_Subtract", "BackSpace", "Delete", "ctrl+q"});
  EXPECT_EQ(t.index, 0);
  EXPECT_FALSE(t.pause_value);
  EXPECT_EQ(t.time_given, 300);
  EXPECT_EQ(host->count("destroy_window1"), 0u);
  EXPECT_EQ(on_presentation(t), "");  // nothing shown before Return
  EXPECT_TRUE(t.timer_exists);

  press_keys_in_control_window({"Return"});
  EXPECT_FALSE(t.message->entry_open());
  // BackSpace took the keypad's minus away again; Left, Right and Delete acted in the line only.
  const std::string sent = typed + "+";
  EXPECT_EQ(t.message->text(), sent);
  EXPECT_EQ(on_presentation(t), sent);
  EXPECT_EQ(banner_text(t.message->banners()[0]), sent);  // the operator sees it too
  EXPECT_EQ(interp().call({"focus"}), t.timer_one->path());

  // The count went on all along; the record of A shows the event untouched by the keys typed.
  press_keys_in_control_window({"Right"});
  ASSERT_EQ(t.index, 1);
  std::vector<AnalysisRecord> rows = records();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title.display(), "A");
  EXPECT_EQ(rows[0].time_given.display(), "300");
  EXPECT_GE(std::stoi(rows[0].time_used.display()), 12);
  // The message stays through NEXT and PREVIOUS until Delete clears it.
  EXPECT_EQ(on_presentation(t), sent);
  press_keys_in_control_window({"Left"});
  EXPECT_EQ(t.index, 0);
  EXPECT_EQ(on_presentation(t), sent);
  press_keys_in_control_window({"Delete"});
  EXPECT_EQ(on_presentation(t), "");
  EXPECT_FALSE(t.message->shown());
}

TEST_F(Messages, EscapeClosesTheEntryWithoutSendingAndOnlyThen) {
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}});
  press_keys_in_control_window({"M"});
  ASSERT_TRUE(t.message->entry_open());
  type_text("never shown");
  press_keys_in_control_window({"Escape"});
  EXPECT_FALSE(t.message->entry_open());
  EXPECT_TRUE(t.timer_exists);
  EXPECT_EQ(on_presentation(t), "");
  // The entry opens empty again; an empty line sends nothing.
  press_keys_in_control_window({"m", "Return"});
  EXPECT_FALSE(t.message->entry_open());
  EXPECT_FALSE(t.message->shown());
  // With the entry closed, Escape is the window's again.
  press_keys_in_control_window({"Escape"});
  EXPECT_FALSE(t.timer_exists);
}

TEST_F(Messages, AButtonOrACommandWhileTheEntryIsOpenLeavesItTheKeys) {
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}});
  press_keys_in_control_window({"m"});
  type_text("Go ");
  t.next_button->invoke();  // a click, or a controller's next
  ASSERT_EQ(t.index, 1);
  t.pause_event();
  EXPECT_EQ(interp().call({"focus"}), t.message->entry()->path());
  type_text("on");
  press_keys_in_control_window({"space", "Left", "Return"});
  EXPECT_EQ(t.index, 1);
  EXPECT_TRUE(t.pause_value);  // paused by the call, not resumed by the space typed
  EXPECT_EQ(on_presentation(t), "Go on ");
}

TEST_F(Messages, TheNumberKeysShowThePresetsAtOnce) {
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}});
  press_keys_in_control_window({"2"});
  EXPECT_EQ(on_presentation(t), "5 minutes left");
  press_keys_in_control_window({"KP_3"});
  EXPECT_EQ(on_presentation(t), "Questions now");
  press_keys_in_control_window({"1"});
  EXPECT_EQ(on_presentation(t), "Wrap up");
  EXPECT_EQ(t.time_given, 300);

  // The host's presets; a key without one leaves the message shown.
  t.set_messages({.presets = {"Slow down", ""}, .flash = false});
  press_keys_in_control_window({"1"});
  EXPECT_EQ(on_presentation(t), "Slow down");
  press_keys_in_control_window({"2", "3", "KP_9"});
  EXPECT_EQ(on_presentation(t), "Slow down");
  press_keys_in_control_window({"Delete"});
  EXPECT_EQ(on_presentation(t), "");
}

TEST_F(Messages, AFlashingMessageSwapsItsColoursEverySecond) {
  TimerScreenOne& t = open({{"A", 5}});
  t.set_messages({.flash = true});
  t.message->show("Wrap up");
  const tk::Label& banner = t.message->banners()[1];
  EXPECT_EQ(banner.cget("-background"), "yellow");
  ASSERT_TRUE(pump_until([&] { return banner.cget("-background") == "black"; }));
  EXPECT_EQ(banner.cget("-foreground"), "yellow");
  ASSERT_TRUE(pump_until([&] { return banner.cget("-background") == "yellow"; }));
  t.message->clear();
  EXPECT_EQ(on_presentation(t), "");
}

TEST_F(Messages, TheMessageGoesWhenTheTimerCloses) {
  TimerScreenOne& t = open({{"A", 5}});
  press_keys_in_control_window({"1"});
  ASSERT_TRUE(t.message->shown());
  t.timer_destroy();
  EXPECT_EQ(t.message, nullptr);
  TimerScreenOne& again = open({{"A", 5}});
  EXPECT_FALSE(again.message->shown());
  EXPECT_TRUE(again.message->banners().empty());
  EXPECT_TRUE(interp().split_list(interp().call({"place", "slaves", again.screentwo->timer_two->path()})).empty());
}

}  // namespace
}  // namespace kelvo::test
