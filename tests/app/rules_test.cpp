// The main window's rules that need no window: input checks, the summary line, the date,
// the paths, the screens and how stored settings are read.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "app/input_checks.h"
#include "app/paths.h"
#include "app/settings.h"
#include "platform/monitors.h"
#include "tests/support/store_files.h"

namespace kelvo::app {
namespace {

// Pins the process to UTC while a test runs, so that expected clock times and dates hold on a
// machine in any zone. SetUp notes the TZ it finds before overwriting it, and TearDown puts that
// back, so a test may switch zones itself without affecting the ones after it. Tests that read no
// clock time use plain TEST and share no state.
class InUtc : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    saved_ = tz ? tz : "";
    // Kept apart from the text, since an unset TZ and an empty one both leave saved_ empty but
    // must be restored differently.
    had_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    // The C library takes up a changed TZ for certain only after this call, so it follows each
    // change of the variable.
    tzset();
  }
  void TearDown() override {
    // An empty TZ is not the same as none, so a variable that was absent is removed rather than
    // set to "".
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

// The upper bound comes from seconds held in an int: 35791394 * 60 = 2147483640 still fits below
// 2147483647, while one minute more gives 2147483700 and is refused.
TEST(InputChecks, MinutesAreWholeNumbersFromZeroUp) {
  struct Case {
    const char* text;
    // Empty means the text is refused, which keeps a refusal distinct from a valid 0.
    std::optional<int> minutes;
  };
  const Case cases[] = {
      {"0", 0},                      // the smallest allowance
      {"5", 5},                      //
      {" 12 ", 12},                  // blanks around are forgiven
      {"007", 7},                    // leading zeros
      {"999999", 999999},            // six digits
      {"1000000", 1000000},          // seven digits: the timers count that far
      {"35791394", 35791394},        // the most the timers count (their seconds are an int)
      {"35791395", {}},              // one more
      {"99999999999999999999", {}},  // more digits than any integer
      {"5.0", 5},                    // a fraction of zeros, as the timers read it
      {"+3", 3},                     // a plus sign, as the timers read it
      {"", {}},                      // nothing
      {"  ", {}},                    //
      {"-1", {}},                    // negative
      {"1.5", {}},                   // not whole
      {"1e3", {}},                   //
      {"five", {}},                  //
      {"1 2", {}},                   // blank inside
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_minutes(c.text), c.minutes) << '"' << c.text << '"';
    // Ties the two functions together: a problem is reported exactly when parsing gives no number,
    // so a change to one that the other does not follow fails here.
    EXPECT_EQ(minutes_problem(c.text).empty(), c.minutes.has_value()) << '"' << c.text << '"';
  }
}

// An empty result means the text is accepted. Refusals are compared only with "", which leaves the
// wording of the messages free to change.
TEST(InputChecks, TitlesAndNamesMustNotBeBlank) {
  EXPECT_EQ(title_problem("Keynote"), "");
  EXPECT_NE(title_problem(""), "");
  EXPECT_NE(title_problem(" \t "), "");
  EXPECT_NE(schedule_name_problem("  "), "");
  EXPECT_EQ(schedule_name_problem("Sunday"), "");
}

TEST(InputChecks, TotalMinutesCountWhatTheTimersCanRun) {
  // Minutes may be stored as a number, as text or as NULL; here 5 + 10 = 15, and the other two
  // events add nothing.
  std::vector<EventRecord> events{{1, "a", 5, "s"}, {2, "b", "10", "s"}, {3, "c", "soon", "s"}, {4, "d", Value(), "s"}};
  EXPECT_EQ(total_minutes(events), 15);  // the text "10" counts, a word and NULL do not
}

// The start time is passed in, so the results do not depend on when the test runs.
TEST_F(InUtc, SummaryGivesTheEndOfTheScheduleIfStartedNow) {
  std::time_t morning = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(schedule_summary(0, morning), "Total 0 min · ends at 22:13 if started now");
  EXPECT_EQ(schedule_summary(45, morning), "Total 45 min · ends at 22:58 if started now");
  // 22:13 plus two hours passes midnight, so the day is named even though far less than 24 hours
  // go by.
  EXPECT_EQ(schedule_summary(120, morning), "Total 120 min · ends at 00:13 tomorrow if started now");
  // 3 * 24 * 60 = 4320 minutes end at the same clock time, which only the day count tells apart
  // from ending today.
  EXPECT_EQ(schedule_summary(3 * 24 * 60, morning), "Total 4320 min · ends at 22:13 in 3 days if started now");
}

TEST_F(InUtc, TheDateIsIsoInLocalTime) {
  EXPECT_EQ(iso_date(1'700'000'000), "2023-11-14");
  // Nine hours ahead of UTC, the same instant is 07:13:20 on the 15th. TearDown undoes this change
  // too.
  setenv("TZ", "Asia/Tokyo", 1);  // already the next day there
  tzset();
  EXPECT_EQ(iso_date(1'700'000'000), "2023-11-15");
}

TEST(Paths, TheDefaultDatabaseFollowsXdg) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* password_home;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/data", "/home/ann", "/home/pw", "/data/kelvo/kelvodb.db"},                          // XDG_DATA_HOME set
      {nullptr, "/home/ann", "/home/pw", "/home/ann/.local/share/kelvo/kelvodb.db"},         // unset
      {"", "/home/ann", "/home/pw", "/home/ann/.local/share/kelvo/kelvodb.db"},              // empty
      {"relative/dir", "/home/ann", "/home/pw", "/home/ann/.local/share/kelvo/kelvodb.db"},  // relative: ignored
      // No HOME (or none usable): the password database's home, never a shared folder.
      {nullptr, nullptr, "/home/pw", "/home/pw/.local/share/kelvo/kelvodb.db"},
      {nullptr, "", "/home/pw", "/home/pw/.local/share/kelvo/kelvodb.db"},
      {nullptr, "relative", "/home/pw", "/home/pw/.local/share/kelvo/kelvodb.db"},
      {"/data", nullptr, "", "/data/kelvo/kelvodb.db"},  // XDG_DATA_HOME needs no home
      // Neither: no default at all.
      {nullptr, nullptr, "", std::nullopt},
      {"", "", "relative", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::filesystem::path> found = default_database_path(c.xdg, c.home, c.password_home);
    EXPECT_EQ(found ? std::optional<std::string>(found->string()) : std::nullopt, c.expected)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)") << " " << c.password_home;
  }
}

TEST(Paths, TheHomeFolderComesFromThePasswordDatabase) {
  EXPECT_EQ(password_home(0), "/root");
  EXPECT_EQ(password_home(static_cast<uid_t>(-2)), "");  // no user has that id
}

TEST(Paths, MissingDataFoldersAreMadeForTheUserAlone) {
  test::TempDir folder;
  const std::filesystem::path data = folder.path() / "home" / ".local" / "share" / "kelvo";
  std::filesystem::create_directories(folder.path() / "home");
  std::filesystem::permissions(folder.path() / "home", std::filesystem::perms(0755));
  ASSERT_FALSE(create_private_folders(data));
  for (const std::filesystem::path& made : {data, data.parent_path(), data.parent_path().parent_path()}) {
    EXPECT_EQ(std::filesystem::status(made).permissions(), std::filesystem::perms::owner_all) << made;
  }
  // One already there keeps its mode; a second call finds nothing to make.
  EXPECT_EQ(std::filesystem::status(folder.path() / "home").permissions(), std::filesystem::perms(0755));
  EXPECT_FALSE(create_private_folders(data));
}

// A file system of four inodes (its root and three more): the fourth folder cannot be made.
TEST(Paths, DataFoldersThatCannotAllBeMadeLeaveNoneBehind) {
  test::TempDir folder;
  const std::filesystem::path disk = folder.path() / "disk";
  std::filesystem::create_directory(disk);
  if (mount("kelvo-few-inodes", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,nr_inodes=4") != 0) {
    GTEST_SKIP() << "a tmpfs could not be mounted here: " << std::strerror(errno);
  }
  const std::filesystem::path data = disk / "home" / ".local" / "share" / "kelvo";
  EXPECT_EQ(create_private_folders(data), std::errc::no_space_on_device);
  EXPECT_TRUE(std::filesystem::is_empty(disk));
  // With room for them all, all are made.
  EXPECT_FALSE(create_private_folders(data.parent_path()));
  EXPECT_TRUE(std::filesystem::is_directory(data.parent_path()));
  umount2(disk.c_str(), MNT_DETACH);
}

TEST(Paths, AGivenDatabaseIsRelativeToTheStartFolder) {
  EXPECT_EQ(resolve_database_path("my.db", "/home/ann/talks"), "/home/ann/talks/my.db");
  // The ".." is folded away, so the result names the folder directly: talks/../my.db becomes my.db
  // beside talks.
  EXPECT_EQ(resolve_database_path("../my.db", "/home/ann/talks"), "/home/ann/my.db");
  EXPECT_EQ(resolve_database_path("/srv/k.db", "/home/ann"), "/srv/k.db");
}

TEST(Paths, ABuildTreeProgramUsesTheSourceResources) {
  EXPECT_EQ(resource_folder("/nowhere/bin/kelvo"), std::filesystem::path(KELVO_RESOURCE_DIR));
}

TEST(Screens, TheMainDisplayAndTheOneToItsRight) {
  using platform::Monitor;
  struct Case {
    const char* what;
    std::vector<Monitor> monitors;
    int main_width, main_height;
    // The width identifies which monitor was picked, so the candidates within a case have
    // different widths; empty means none lies to the right.
    std::optional<int> right_width;
  };
  const Monitor main{"MAIN", 0, 0, 1920, 1080, true};
  const Case cases[] = {
      {"none listed: the whole screen", {}, 3360, 1080, {}},
      {"one monitor", {main}, 1920, 1080, {}},
      {"a second to the right", {main, {"EXT", 1920, 0, 1440, 900, false}}, 1920, 1080, 1440},
      {"listed first but not primary", {{"EXT", 1920, 0, 1440, 900, false}, main}, 1920, 1080, 1440},
      {"to the left only", {{"L", -1280, 0, 1280, 1024, false}, main}, 1920, 1080, {}},
      {"below, not beside", {main, {"B", 0, 1080, 1920, 1080, false}}, 1920, 1080, {}},
      {"no primary flag: the one at the origin",
       {{"R", 1280, 0, 800, 600, false}, {"O", 0, 0, 1280, 1024, false}},
       1280,
       1024,
       800},
      {"the nearer of two to the right",
       {main, {"FAR", 4000, 0, 1024, 768, false}, {"NEAR", 1920, 0, 1280, 720, false}},
       1920,
       1080,
       1280},
  };
  for (const Case& c : cases) {
    // The 3360 x 1080 whole-screen size differs from each listed monitor, so it can show up as the
    // main size only when the list is empty.
    platform::ScreenLayout layout = platform::screen_layout(c.monitors, 3360, 1080);
    EXPECT_EQ(layout.main.width, c.main_width) << c.what;
    EXPECT_EQ(layout.main.height, c.main_height) << c.what;
    // Turned into an optional width first, so a missing right display compares as empty instead of
    // being dereferenced.
    EXPECT_EQ(layout.right ? std::optional<int>(layout.right->width) : std::nullopt, c.right_width) << c.what;
    EXPECT_EQ(layout.from_randr, !c.monitors.empty()) << c.what;
  }
}

TEST(Settings, StoredValuesOutsideTheirSetKeepTheDefault) {
  struct Case {
    const char* name;
    // A Value rather than text, because a setting may come back from the store as a number, such
    // as 15 or 90.
    Value stored;
    std::string read;
  };
  const Case cases[] = {
      {"selected_labels", "Time and Next", "Time and Next"},
      {"selected_labels", "time and next", "Title, Time, Next"},  // the comparison is exact
      {"selected_mode", "Count Up", "Count Up"},
      {"flash_time_up", "Maybe", "Yes"},
      {"time_up_sign", "!!", "!!"},  // any text is a sign
      {"sound_begins_int", "30", "30"},
      {"sound_begins_int", 15, "15"},  // a number stored as a number
      {"sound_begins_int", "-4", "10"},
      {"sound_begins_int", "ten", "10"},
      {"enable_sound", "Tick Tock", "Tick Tock"},
      {"enable_sound", "Foghorn", "None"},
      {"selected_theme", "", "black"},  // an empty colour would break the timer
      {"time_up_text", "", ""},         // an empty time-up text is a choice
      {"show_paused", "Yes", "Yes"},
      {"show_paused", "Dim", "No"},
      {"show_clock", "Yes", "Yes"},
      {"show_clock", "Clock", "No"},
      {"warning_at", "120", "120"},
      {"warning_at", 90, "90"},
      {"warning_at", "OFF", "off"},  // off in any case
      {"warning_at", "soon", "off"},
      {"danger_at", "0", "0"},
      {"danger_at", "-5", "off"},
      {"danger_colour", "", "red"},
      {"message_1", "Slow down", "Slow down"},
      {"message_2", "", ""},  // an empty preset leaves its key unused
      {"message_3", "[exit] $x {", "[exit] $x {"},
      {"flash_message", "Yes", "Yes"},
      {"flash_message", "Blink", "No"},
  };
  for (const Case& c : cases) {
    // Each case reads a single row on its own, so a refused value shows the built-in default and
    // nothing carries over from the case before.
    DisplaySettings read = read_settings({{1, c.name, c.stored}}, true);
    EXPECT_EQ(setting_value(read, c.name), c.read) << c.name << " = " << c.stored;
  }
}

// The texts become optional seconds: "120" gives 120 and "off" gives no value. The danger colour
// is left unset here and stays at its default.
TEST(Settings, TheStagesAreOffByDefaultAndReadFromTheirTexts) {
  EXPECT_FALSE(stages_of(DisplaySettings{}).any());
  DisplaySettings chosen;
  chosen.warning_at = "120";
  chosen.danger_at = "off";
  chosen.warning_colour = "#ff8c00";
  platform::timer_look::Stages stages = stages_of(chosen);
  EXPECT_EQ(stages.warning_at, 120);
  EXPECT_EQ(stages.danger_at, std::nullopt);
  EXPECT_EQ(stages.warning_colour, "#ff8c00");
  EXPECT_EQ(stages.danger_colour, "red");
}

TEST(Settings, ThePresetMessagesAndTheirFlashingGoToTheTimers) {
  platform::timer_look::MessageSettings defaults = messages_of(DisplaySettings{});
  EXPECT_EQ(defaults.presets, (std::vector<std::string>{"Wrap up", "5 minutes left", "Questions now"}));
  EXPECT_FALSE(defaults.flash);
  DisplaySettings chosen;
  chosen.message_2 = "";
  chosen.flash_message = "Yes";
  platform::timer_look::MessageSettings messages = messages_of(chosen);
  // An emptied preset keeps its place in the list, so "Questions now" remains third and does not
  // move up to another key.
  EXPECT_EQ(messages.presets, (std::vector<std::string>{"Wrap up", "", "Questions now"}));
  EXPECT_TRUE(messages.flash);
}

// The flag passed to read_settings decides only the default of extend_screen; a stored row
// overrides it, as the last check shows with "enable" against false.
TEST(Settings, TheFirstRowOfANameCountsAndTheScreensPickTheDefault) {
  DisplaySettings read = read_settings({{1, "time_up_text", "First"}, {2, "time_up_text", "Second"}}, true);
  EXPECT_EQ(read.time_up_text, "First");
  EXPECT_EQ(read.extend_screen, "enable");
  EXPECT_EQ(read_settings({}, false).extend_screen, "disable");  // nowhere to put the presentation window
  EXPECT_EQ(read_settings({{1, "extend_screen", "enable"}}, false).extend_screen, "enable");  // a choice stands
}

}  // namespace
}  // namespace kelvo::app
