// Opening the impromptu timer and dialling in the allowance.
#include <gtest/gtest.h>

#include "platform/alert_sounds.h"
#include "platform/display_rules.h"
#include "tests/quicktimer/impromptu_support.h"

namespace kelvo::test {
namespace {

// Checks two lookups on their own, font sizes by screen width and sound files by name, then drives
// a whole timer with key events fired at its control window. The fixture tests open a timer, fire
// keys, and read the outcome from the shared time text, the labels of both windows, the pending
// ticks and the calls recorded by the host. The last group first brings the timer to a chosen
// state, then resets it and starts a new count, so anything left over from the earlier state shows
// up.
TEST(ImpromptuFontSizes, FollowTheScreenWidthAtEachBoundary) {
  struct Case {
    int screen_width;
    int time_font_size;
    int title_font_size;
  };
  const Case cases[] = {
      {1920, 330, 80},  // computed 384
      {1525, 330, 80},  // computed 305: the lowest of the top row
      {1524, 300, 70},  // computed 304
      {1440, 300, 70},  // computed 288
      {1250, 300, 70},  // computed 250: the lowest of the middle row
      {1249, 250, 60},  // computed 249, truncated from 249.8
      {1024, 250, 60},  // computed 204
  };
  for (const Case& c : cases) {
    // The computed value is a fifth of the width, cut to a whole number: 1525 / 5 = 305 takes the
    // top row, 1524 / 5 = 304 the middle one. Cases sit on both sides of each cutoff, so moving a
    // cutoff by one fails here.
    FontSizes sizes = font_sizes_for_screen_width(c.screen_width);
    EXPECT_EQ(sizes.time_font_size, c.time_font_size) << c.screen_width;
    EXPECT_EQ(sizes.title_font_size, c.title_font_size) << c.screen_width;
  }
}

TEST(ImpromptuAlertSounds, EachNameHasItsFileAndAnythingElseIsSilent) {
  EXPECT_EQ(platform::alert_sound_file("Bubble Gum"), "sound_files/bubble_gum.wav");
  EXPECT_EQ(platform::alert_sound_file("Clock Chime"), "sound_files/clock_chime.wav");
  EXPECT_EQ(platform::alert_sound_file("Tick Tock"), "sound_files/tick_tock.wav");
  EXPECT_EQ(platform::alert_sound_file("Ticking Clock"), "sound_files/ticking_clock.wav");
  // Names must match exactly: lower case or a trailing space already makes the sound silent.
  // Silence is nullopt, not an empty path.
  for (std::string_view silent : {"None", "clock chime", "Clock Chime ", ""}) {
    EXPECT_EQ(platform::alert_sound_file(silent), std::nullopt) << silent;
  }
}

class ImpromptuEntry : public ImpromptuTest {};

TEST_F(ImpromptuEntry, OpensBothWindowsAt0000InTheThemeColoursWithoutTitle) {
  ImpromptuSettings settings;
  settings.screen_width = 1440;
  settings.screen_height = 900;
  auto one = open(settings);
  ImpromptuScreenTwo& two = *one->screentwo;

  EXPECT_TRUE(quicktimer::impromptu_exists);
  EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "00:00");
  EXPECT_EQ(one->event_time_formatted, "00:00");
  // Both time labels are bound to the same Tk variable, so one write to it changes both windows.
  for (tk::Label* time : {&one->time_label, &two.time_label}) {
    EXPECT_EQ(time->cget("-background"), "navy");
    EXPECT_EQ(time->cget("-foreground"), "yellow");
    EXPECT_EQ(time->cget("-textvariable"), ImpromptuScreenOne::time_str->name());
    EXPECT_EQ(time->cget("-font"), one->time_label_font.name());
    EXPECT_EQ(time->manager(), "pack");
  }
  for (tk::Label* title : {&one->title_label, &two.title_label}) {
    // An empty manager means the label exists but is not packed.
    EXPECT_EQ(title->manager(), "");
    EXPECT_EQ(title->cget("-textvariable"), ImpromptuScreenOne::event_title->name());
    EXPECT_EQ(title->cget("-font"), one->title_label_font.name());
  }
  EXPECT_EQ(one->title_label_font.family(), "Helvetica");
  EXPECT_EQ(one->time_label_font.family(), "Arial Bold");
  EXPECT_EQ(one->time_label_font.size(), one->time_font_size);

  EXPECT_EQ(one->impromptu_one.title(), "Impromptu");
  EXPECT_EQ(two.impromptu_two.title(), "Impromptu");
  EXPECT_TRUE(two.impromptu_two.overrideredirect());
  // The x offset equals the width of the main display, 1440, which puts the window directly to the
  // right of it.
  EXPECT_EQ(two.impromptu_two.geometry(), "1440x900+1440+0");
  // Mapping goes through the X server and is not done when open returns, hence the wait.
  EXPECT_TRUE(pump_until([&] { return two.impromptu_two.winfo_ismapped(); }));
  EXPECT_EQ(pending_ticks(), 0u);
}

TEST_F(ImpromptuEntry, DisableKeepsThePresentationWindowHiddenButFed) {
  ImpromptuSettings settings;
  settings.extend_screen = "disable";
  auto one = open(settings);
  EXPECT_EQ(one->screentwo->impromptu_two.state(), "withdrawn");
  fire(one->impromptu_one, "<Up>");
  take_x_events();
  EXPECT_FALSE(one->screentwo->impromptu_two.winfo_ismapped());
  // The hidden label keeps its binding to the shared variable, so it follows the dialled time
  // without being mapped.
  EXPECT_EQ(one->screentwo->time_label.cget("-textvariable"), ImpromptuScreenOne::time_str->name());
}

TEST_F(ImpromptuEntry, FontSizesComeFromTheScreenTkReportsNotTheWidthGiven) {
  struct Case {
    int tk_width, time_font_size, title_font_size;
  };
  // The X screens ctest runs this on; the width given (1024) would give 250 and 60 on either.
  const Case cases[] = {{3360, 330, 80}, {1440, 300, 70}};
  ImpromptuSettings settings;
  settings.screen_width = 1024;
  auto one = open(settings);
  const int width = one->impromptu_one.winfo_screenwidth();
  const Case* found = nullptr;
  // Without a matching width found stays null, and the assertion below stops the test before it is
  // dereferenced.
  for (const Case& c : cases) found = c.tk_width == width ? &c : found;
  ASSERT_NE(found, nullptr) << "no sizes written out for a screen " << width << " pixels wide";
  EXPECT_EQ(one->time_font_size, found->time_font_size);
  EXPECT_EQ(one->title_font_size, found->title_font_size);
}

TEST_F(ImpromptuEntry, UpAndDownChangeWholeMinutesAndNeverGoBelowZero) {
  struct Case {
    std::vector<std::string> keys;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {{}, "00:00"},
      {{"<Up>", "<Up>", "<Up>"}, "03:00"},
      {{"<Up>", "<Up>", "<Up>", "<Down>"}, "02:00"},
      {{"<Down>"}, "00:00"},  // Down at 00:00 stays
      {{"<Up>", "<Down>", "<Down>"}, "00:00"},
      {std::vector<std::string>(100, "<Up>"), "100:00"},  // no upper bound
  };
  for (const Case& c : cases) {
    auto one = open();
    // The result 1 means one handler ran; a doubled binding would dial two minutes per press.
    for (const std::string& key : c.keys) ASSERT_EQ(fire(one->impromptu_one, key), 1) << key;
    EXPECT_EQ(ImpromptuScreenOne::time_str->get(), c.shown);
    EXPECT_EQ(one->event_time_formatted, c.shown);
    // The minutes and the seconds are kept in separate fields and must change together: three
    // presses of Up give 3 and 180.
    EXPECT_EQ(one->event_time_in_secs, one->event_time * 60);
    EXPECT_GE(one->event_time, 0);
    one->impromptu_destroy();
  }
}

TEST_F(ImpromptuEntry, SpaceAt0000DoesNothing) {
  auto one = open();
  ASSERT_EQ(fire(one->impromptu_one, "<space>"), 1);
  EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "00:00");
  EXPECT_EQ(pending_ticks(), 0u);
  // This stays empty until a countdown starts, so it tells a refused start from one that was begun
  // and stopped.
  EXPECT_EQ(one->space_bind_for_pause, "");
  // Still the entry keys: Up dials, space is the start.
  EXPECT_EQ(handler_count(one->impromptu_one, "<Up>"), 1);
  EXPECT_EQ(fire(one->impromptu_one, "<Up>"), 1);
  EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "01:00");
}

TEST_F(ImpromptuEntry, EveryKeyHasOneHandlerOnTheControlWindowOnly) {
  auto one = open();
  // Repeated calls must replace the bindings, not add to them; otherwise the counts below would
  // exceed one.
  for (int i = 0; i < 5; ++i) one->pre_count();
  for (std::string_view key : {"<Escape>", "<Delete>", "<BackSpace>", "<Up>", "<Down>", "<space>", "<Command-q>",
                               "<Command-Q>", "<Control-q>", "<Control-Q>"}) {
    EXPECT_EQ(handler_count(one->impromptu_one, key), 1) << key;
    EXPECT_EQ(handler_count(one->screentwo->impromptu_two, key), 0) << key;
  }
}

TEST_F(ImpromptuEntry, QuitKeysGoToTheHostWithTheEvent) {
  auto one = open();
  for (std::string_view key : {"<Command-q>", "<Command-Q>", "<Control-q>", "<Control-Q>"}) {
    ASSERT_EQ(fire(one->impromptu_one, key), 1);
  }
  // Asserted, not expected, because the indexing below needs all four calls. They are in the
  // loop's order: 0 is Command-q, 3 is Control-Q.
  ASSERT_EQ(host.count("destroy_window1"), 4u);
  EXPECT_EQ(host.calls()[0].value, "q");
  EXPECT_EQ(host.calls()[3].value, "Q");
  // The host decides what quitting does; the timer stays open.
  EXPECT_TRUE(one->impromptu_one.exists());
  EXPECT_TRUE(quicktimer::impromptu_exists);
}

// Delete and BackSpace, from each state.
class ImpromptuReset : public ImpromptuTest,
                       public ::testing::WithParamInterface<std::tuple<TimerState, std::string>> {};

TEST_P(ImpromptuReset, ReturnsToEntryAt0000WithOneHandlerPerKey) {
  ImpromptuSettings settings;
  settings.time_up_sign = "+";  // the overtime shrinks the time font: the reset restores it
  auto one = open(settings);
  const auto& [state, key] = GetParam();
  bring_to(*one, state);

  ASSERT_EQ(fire(one->impromptu_one, key), 1);

  EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "00:00");
  EXPECT_EQ(one->event_time, 0);
  EXPECT_EQ(one->event_time_in_secs, 0);
  EXPECT_FALSE(one->pause_value);
  EXPECT_EQ(one->time_up_t, 0);
  // From the running state a tick is still armed when the key arrives; left alone, it would fire
  // into the cleared timer.
  EXPECT_EQ(pending_ticks(), 0u);
  EXPECT_TRUE(quicktimer::impromptu_exists);
  // With a sign, overtime takes 15 off the size, for example 330 to 315, so this fails if the
  // reset leaves the font alone.
  EXPECT_EQ(one->time_label_font.size(), one->time_font_size);
  // Overtime packs the titles and recolours the time labels, so the reset has to undo both, in
  // both windows.
  for (tk::Label* title : {&one->title_label, &one->screentwo->title_label}) EXPECT_EQ(title->manager(), "");
  for (tk::Label* time : {&one->time_label, &one->screentwo->time_label}) {
    EXPECT_EQ(time->cget("-background"), "navy");
    EXPECT_EQ(time->cget("-foreground"), "yellow");
  }
  for (std::string_view k : {"<Delete>", "<BackSpace>", "<Up>", "<Down>", "<space>", "<Escape>"}) {
    EXPECT_EQ(handler_count(one->impromptu_one, k), 1) << k;
  }

  // The entry keys work again: two minutes dialled, space starts them.
  fire(one->impromptu_one, "<Up>");
  // The presses give 1, 2, 1 and 2 minutes, so Down is tried as well as Up before the start.
  fire(one->impromptu_one, "<Up>");
  fire(one->impromptu_one, "<Down>");
  fire(one->impromptu_one, "<Up>");
  fire(one->impromptu_one, "<space>");
  EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "02:00");
  // Exactly one tick: a chain surviving from before the reset would make it two and count double.
  EXPECT_EQ(pending_ticks(), 1u);
  // The tick is run by hand instead of waited for: 120 seconds become 119.
  one->count_down();
  EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "01:59");
}

// Four states times two keys make eight tests.
INSTANTIATE_TEST_SUITE_P(EveryState, ImpromptuReset,
                         ::testing::Combine(::testing::Values(TimerState::entry, TimerState::running,
                                                              TimerState::paused, TimerState::overtime),
                                            ::testing::Values("<Delete>", "<BackSpace>")),
                         [](const auto& param_info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the angle brackets are dropped.
                           std::string key = std::get<1>(param_info.param) == "<Delete>" ? "Delete" : "BackSpace";
                           return state_name(std::get<0>(param_info.param)) + key;
                         });

}  // namespace
}  // namespace kelvo::test
