// How the main window uses the store: the settings table, the arguments RUN builds, and
// opening the database at start-up.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/run_arguments.h"
#include "app/settings.h"
#include "app/startup.h"
#include "kelvo_db/schedule_clocks.h"
#include "runtimer/event_starts.h"
#include "runtimer/hard_starts.h"
#include "tests/app/app_test_support.h"
#include "tests/support/small_disk.h"

namespace kelvo::app {
namespace {

using test::RecordingNotices;
using test::TempFolder;

// The rows keep the order in which view_settings gives them and drop their ids. display() turns
// each value into text, so a number is compared as its digits.
std::vector<std::pair<std::string, std::string>> rows_of(KelvoDb& store) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const SettingRecord& r : store.view_settings())
    rows.emplace_back(r.settings.display(), r.settings_val.display());
  return rows;
}

TEST(SettingsTable, SettingsRoundTripOneRowPerName) {
  TempFolder folder;
  KelvoDb store((folder.path() / "k.db").string());
  DisplaySettings chosen;
  chosen.selected_theme = "#102030";
  chosen.timer_foreground = "yellow";
  chosen.selected_font = "DejaVu Sans";
  chosen.selected_labels = "Time Only - Fullscreen";
  chosen.selected_mode = "Count Up";
  chosen.time_up_text = "Stop, please";
  chosen.flash_time_up = "No";
  chosen.time_up_sign = "None";
  chosen.enable_sound = "Ticking Clock";
  chosen.sound_begins_int = 45;
  chosen.extend_screen = "disable";
  save_settings(store, chosen);
  EXPECT_EQ(load_settings(store, true), chosen);
  // The round trip alone would not show a surplus row. The count does: exactly one row for each
  // name in setting_names().
  EXPECT_EQ(store.view_settings().size(), setting_names().size());

  // A second save changes values in place: still one row per name, ids kept.
  std::vector<SettingRecord> before = store.view_settings();
  chosen.time_up_text = "Time!";
  chosen.sound_begins_int = 0;
  save_settings(store, chosen);
  std::vector<SettingRecord> after = store.view_settings();
  // Stops the test here if the counts differ, since the loop below indexes before by the size of
  // after.
  ASSERT_EQ(after.size(), before.size());
  // Ids are compared by position, so the second save must also leave the order of the rows alone.
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].id, before[i].id);
  EXPECT_EQ(load_settings(store, true), chosen);
  // The row itself is looked up, so a zero is seen to be stored as a value, beyond what
  // load_settings gives back.
  auto rows = rows_of(store);
  EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair<std::string, std::string>{"sound_begins_int", "0"}),
            rows.end());
}

TEST(SettingsTable, ANameNotYetStoredIsAdded) {
  TempFolder folder;
  KelvoDb store((folder.path() / "k.db").string());
  // The table starts with one name that save_settings writes and one it does not know. The first
  // row is reused, the other names are added, and the unknown row stays, which gives the one extra
  // row counted below.
  store.add_settings("time_up_text", "Old");
  store.add_settings("someone_elses", "kept");
  DisplaySettings chosen;
  chosen.time_up_text = "New";
  save_settings(store, chosen);
  auto rows = rows_of(store);
  EXPECT_EQ(rows.size(), setting_names().size() + 1);
  // Both rows keep their places at the front: the known name got its new value where it stood, and
  // the unknown one was neither changed nor removed.
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"time_up_text", "New"}));
  EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"someone_elses", "kept"}));
}

// A store with three events in "Day one" and one in another schedule. The tests use ids as
// literals, and these follow the order of the add calls: Other 1, Welcome 2, Talk 3, Break 4.
// Because Other comes first, an id in "Day one" is its position plus 2, so a mix-up of the two
// shows. An event added before these would shift the ids.
class RunArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_unique<KelvoDb>((folder.path() / "k.db").string());
    store->add("Other", 3, "Elsewhere");
    store->add("Welcome", 2, "Day one");
    store->add("Talk", "10", "Day one");  // a text of a number is stored as the number
    store->add("Break", 15, "Day one");
  }
  TempFolder folder;
  // Declared after folder and so destroyed before it: the database is closed while the folder
  // object still exists.
  std::unique_ptr<KelvoDb> store;
};

TEST_F(RunArgumentsTest, EntriesArePositionThenTheEventsFields) {
  std::vector<ScheduleEntry> entries = schedule_entries(store->view("Day one"));
  // Positions count from 0 within the schedule. Talk's time is expected as the number 10 although
  // it was added as text.
  std::vector<ScheduleEntry> expected{
      {0, 2, "Welcome", 2, "Day one"}, {1, 3, "Talk", 10, "Day one"}, {2, 4, "Break", 15, "Day one"}};
  EXPECT_EQ(entries, expected);
}

TEST_F(RunArgumentsTest, TheRunStartsAtTheSelectedEventOrTheFirst) {
  DisplaySettings settings;
  settings.selected_mode = "Count Up";
  struct Case {
    const char* what;
    std::optional<Value> selected;
    long long position;
  };
  // The selection is an event id, the result a position: id 4 is Break, the third event, so
  // position 2. Id 1 exists but belongs to "Elsewhere", so it falls back to the first event just
  // as an unknown id does.
  const Case cases[] = {
      {"the selected event", Value(4), 2},
      {"nothing selected", std::nullopt, 0},
      {"an event of another schedule", Value(1), 0},
      {"an id no event has", Value(99), 0},
  };
  for (const Case& c : cases) {
    std::optional<RunArguments> run =
        build_run_arguments(*store, "Day one", c.selected, 1920, 1080, settings, "2024-05-14");
    ASSERT_TRUE(run) << c.what;
    EXPECT_EQ(run->selected_row, run->schedule.at(c.position)) << c.what;
    // The first field of the row is the position, not the id that was selected.
    EXPECT_EQ(run->selected_row.at(0), Value(c.position)) << c.what;
    EXPECT_EQ(run->schedule.size(), 3u) << c.what;
    EXPECT_EQ(run->screen_width, 1920);
    EXPECT_EQ(run->screen_height, 1080);
    EXPECT_EQ(run->settings, settings);
    EXPECT_EQ(run->date, Value("2024-05-14"));
  }
  // A schedule without events gives no arguments at all, not a run with an empty schedule.
  EXPECT_FALSE(build_run_arguments(*store, "No such", std::nullopt, 1920, 1080, settings, "2024-05-14"));
}

TEST_F(RunArgumentsTest, TheRunGetsThePlannedStartAndHardStartsAsStored) {
  // Times are minutes after midnight, so the start is 570. hard_starts goes by position, with an
  // empty entry for an event without one; here only Break, the third, has one, at 600.
  const ScheduleClock clock{.start = 9 * 60 + 30, .hard_starts = {{}, {}, 10 * 60}};
  set_schedule_clock(*store, "Day one", clock);
  std::optional<RunArguments> run = build_run_arguments(*store, "Day one", std::nullopt, 1920, 1080, {}, "2024-05-14");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->clock, clock);
}

// The start log takes each event's planned start from the plan the timer runs by.
TEST_F(RunArgumentsTest, ThePlannedStartOfEachEventForTheStartLog) {
  // A fixed moment half an hour before the planned start, so the result does not depend on when
  // the test runs.
  const tk::WallTime opened = runtimer::instant(local_instant({2024, 5, 14}, 9 * 60));
  // Without a planned clock the list is empty. Otherwise field 3 of each entry, its minutes,
  // becomes seconds: 2, 10 and 15 turn into 120, 600 and 900.
  auto planned_event_starts = [&](const RunArguments& run) {
    if (!run.clock.on_the_clock()) return std::vector<std::optional<std::int64_t>>{};
    std::vector<int> allowances;
    for (const ScheduleEntry& entry : run.schedule) allowances.push_back(std::stoi(entry.at(3).display()) * 60);
    return runtimer::planned_starts(run.clock, runtimer::clock_run(run.clock, allowances, {}, opened).plan);
  };
  std::optional<RunArguments> run = build_run_arguments(*store, "Day one", std::nullopt, 1920, 1080, {}, "2024-05-14");
  ASSERT_TRUE(run);
  EXPECT_TRUE(planned_event_starts(*run).empty());  // not on the clock
  set_schedule_clock(*store, "Day one", {.start = 9 * 60 + 30, .hard_starts = {{}, {}, 10 * 60}});
  run = build_run_arguments(*store, "Day one", std::nullopt, 1920, 1080, {}, "2024-05-14");
  ASSERT_TRUE(run);
  // Talk would end at 09:42, that is start + 720, but Break waits for its hard start, so its
  // planned start is start + 1800.
  const std::int64_t start = local_instant({2024, 5, 14}, 9 * 60 + 30);
  // Welcome 2 minutes, Talk 10, then Break at its hard start of 10:00.
  EXPECT_EQ(planned_event_starts(*run),
            (std::vector<std::optional<std::int64_t>>{start, start + 120, local_instant({2024, 5, 14}, 10 * 60)}));
}

TEST_F(RunArgumentsTest, APlannedStartFromTheCommandLineKeepsTheHardStartsOrIsRefused) {
  set_schedule_clock(*store, "Day one", {.start = 8 * 60, .hard_starts = {{}, {}, 10 * 60}});
  // An empty text means the start was stored; otherwise the text tells the problem. The start
  // moves from 08:00 to 09:30 and gains a date, and the hard starts must survive.
  EXPECT_EQ(store_planned_start(*store, {"Day one", 9 * 60 + 30, CalendarDate{2027, 5, 14}}), "");
  EXPECT_EQ(schedule_clock(*store, "Day one"),
            (ScheduleClock{.start = 9 * 60 + 30, .date = CalendarDate{2027, 5, 14}, .hard_starts = {{}, {}, 10 * 60}}));
  // Past the hard start of Break: refused, naming it, and nothing stored.
  const std::string problem = store_planned_start(*store, {"Day one", 10 * 60 + 30, std::nullopt});
  EXPECT_NE(problem.find("“Break” at 10:00"), std::string::npos) << problem;
  // Still the 09:30 of the accepted call: the refused 10:30 changed nothing.
  EXPECT_EQ(schedule_clock(*store, "Day one").start, 9 * 60 + 30);
  EXPECT_NE(store_planned_start(*store, {"No such", 9 * 60, std::nullopt}), "");
  // Refusing an unknown schedule must not leave a clock stored under its name either.
  EXPECT_EQ(schedule_clock(*store, "No such"), ScheduleClock{});
}

TEST(OpenStore, AFreshDatabaseGetsTheExampleScheduleAndTheDefaults) {
  TempFolder folder;
  RecordingNotices notices;
  std::unique_ptr<KelvoDb> store = open_store(folder.path() / "new.db", notices, false);
  ASSERT_TRUE(store);
  EXPECT_TRUE(notices.errors.empty());
  ASSERT_EQ(store->load_categories(), std::vector<CategoryRecord>{CategoryRecord{Value(example_schedule)}});
  EXPECT_EQ(store->view(example_schedule).size(), 4u);
  DisplaySettings defaults;
  defaults.extend_screen = "disable";  // no display to the right was found
  EXPECT_EQ(load_settings(*store, true), defaults);
  EXPECT_EQ(store->view_settings().size(), setting_names().size());

  // Opening it again adds nothing.
  store.reset();
  // The first store was closed by reset(), so this opens the file anew. A second filling would
  // show as more than 4 events or as surplus settings rows.
  store = open_store(folder.path() / "new.db", notices, false);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->view(example_schedule).size(), 4u);
  EXPECT_EQ(store->view_settings().size(), setting_names().size());
}

TEST(OpenStore, ADatabaseThatCannotBeOpenedIsReportedAndLeftAsItWas) {
  TempFolder folder;
  const std::filesystem::path garbage = folder.path() / "garbage.db";
  // Content without SQLite's header is needed here: an empty file would be accepted as a new
  // database.
  test::write_bytes(garbage, std::string(4096, 'x') + "not a database at all");
  const std::filesystem::path locked = folder.path() / "locked.db";
  { KelvoDb(locked.string()).add("Kept", 1, "S"); }
  SQLite::Database holder(locked.string(), SQLite::OPEN_READWRITE);
  // The lock is held through all the cases, until the ROLLBACK at the end, so open_store meets a
  // valid database that it cannot use.
  holder.exec("BEGIN EXCLUSIVE");

  struct Case {
    std::filesystem::path file;
    std::string reason;  // SQLite's, where SQLite was asked
  };
  const Case cases[] = {
      {garbage, "file is not a database"},
      {locked, "database is locked"},
      // Nothing to ask SQLite: the folder is not there, and nothing was made.
      {folder.path() / "missing" / "k.db",
       "The folder " + (folder.path() / "missing").string() +
           " does not exist, so the database could not be made there. Nothing was created."},
  };
  for (const Case& c : cases) {
    // With an error code, exists() reports a failure as "not there" and does not throw, which
    // suits the case whose folder is missing.
    std::error_code ignored;
    bool existed = std::filesystem::exists(c.file, ignored);
    std::string before = existed ? test::read_bytes(c.file) : "";
    RecordingNotices notices;
    EXPECT_EQ(open_store(c.file, notices, true), nullptr) << c.file;
    ASSERT_EQ(notices.errors.size(), 1u) << c.file;
    EXPECT_NE(notices.errors[0].message.find(c.file.string()), std::string::npos) << notices.errors[0].message;
    EXPECT_NE(notices.errors[0].detail.find(c.reason), std::string::npos) << notices.errors[0].detail;
    // For the missing folder this means that no file was made; for the other two, that theirs was
    // not removed.
    EXPECT_EQ(std::filesystem::exists(c.file, ignored), existed) << c.file;
    if (existed) {
      EXPECT_EQ(test::read_bytes(c.file), before) << c.file;
    }
  }
  holder.exec("ROLLBACK");
}

}  // namespace
}  // namespace kelvo::app

namespace kelvo::app {
namespace {

// A start on a full disk cannot make its database: what it made goes again, and what was there
// before (an empty file someone else made) stays as it was.
TEST(OpenStore, AStartThatCannotMakeItsDatabaseLeavesTheFolderAsItWas) {
  TempFolder folder;
  test::SmallDisk disk(folder.path() / "disk");
  if (!disk.unavailable().empty()) {
    GTEST_SKIP() << "a full disk needs a small tmpfs of its own, which could not be mounted (" << disk.unavailable()
                 << "); run the tests as root to include this case";
  }
  const std::filesystem::path theirs = disk.path() / "theirs.db";
  // SQLite takes an empty file for a new database, so open_store has to write to it, and that
  // fails on the full disk. It is made before fill(), so that it counts as there beforehand.
  test::write_bytes(theirs, "");
  disk.fill();
  struct Case {
    const char* name;
    std::filesystem::path file;
    std::vector<std::string> left;  // the folder's files afterwards
    const char* told;
  };
  // Both cases expect the same list for opposite reasons: new.db must be gone again, while
  // theirs.db must not be deleted. They share one disk, so anything the first left behind would
  // show in the second too.
  const Case cases[] = {
      {"a new name", disk.path() / "new.db", {"filler", "theirs.db"}, "Nothing was left behind."},
      {"an empty file that was there", theirs, {"filler", "theirs.db"}, "The file was left as it was."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingNotices notices;
    EXPECT_EQ(open_store(c.file, notices, true), nullptr);
    ASSERT_EQ(notices.errors.size(), 1u);
    EXPECT_NE(notices.errors[0].detail.find(c.told), std::string::npos) << notices.errors[0].detail;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(disk.path())) left.push_back(entry.path().filename());
    // directory_iterator gives the files in no particular order, so they are sorted to match the
    // lists above.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
    // Checked after both cases: a failed start must not leave part of a database in the empty
    // file, whichever name was opened.
    EXPECT_EQ(test::read_bytes(theirs), "");
  }
}

}  // namespace
}  // namespace kelvo::app
