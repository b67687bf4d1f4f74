// The changes to whole schedules on a real store file, without a window: each in one commit, so
// a trigger refusing one write halfway leaves the file as it was; and what an undo leaves of the
// rows it keeps.
#include "app/schedule_changes.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "app/analysis/store_csv.h"
#include "app/undo_history.h"
#include "tests/app/app_test_support.h"

namespace kelvo::app {
namespace {

using Events = std::vector<EventRecord>;

class ScheduleChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* title : {"A", "B", "C", "D"}) store.add(title, 5, "Talks");
    store.add("X", 1, "Other");
  }
  // A trigger of another program on the file: the store refuses a write of that title.
  void refuse(const char* event, const char* title) {
    SQLite::Database other(path, SQLite::OPEN_READWRITE);
    other.exec(std::string("CREATE TRIGGER refuse BEFORE ") + event + " ON kelvo WHEN " +
               (std::string(event) == "INSERT" ? "NEW" : "OLD") + ".title='" + title +
               "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  test::TempFolder folder;
  std::string path = (folder.path() / "kelvodb.db").string();
  KelvoDb store{path};
};

TEST_F(ScheduleChanges, MoveWithinGivesNewIdsFromTheFirstEventThatMoves) {
  EXPECT_EQ(move_within(store, "Talks", 3, -1), std::optional<std::size_t>(1));  // C up
  EXPECT_EQ(store.view("Talks"),
            (Events{{1, "A", 5, "Talks"}, {6, "C", 5, "Talks"}, {7, "B", 5, "Talks"}, {8, "D", 5, "Talks"}}));
  // At an end, or an event not in the schedule: nothing is written.
  const std::string before = test::read_bytes(path);
  EXPECT_EQ(move_within(store, "Talks", 1, -1), std::optional<std::size_t>(0));
  EXPECT_EQ(move_within(store, "Talks", 8, +1), std::optional<std::size_t>(3));
  EXPECT_EQ(move_within(store, "Talks", 5, +1), std::nullopt);
  EXPECT_EQ(move_within(store, "Talks", 99, +1), std::nullopt);
  EXPECT_EQ(test::read_bytes(path), before);
}

TEST_F(ScheduleChanges, AChangeRefusedHalfwayLeavesTheFileAsItWas) {
  struct Case {
    const char* change;
    const char* refused;  // the write refused: of the last event the change writes
    const char* title;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"move A down", "UPDATE", "D", [&] { move_within(store, "Talks", 1, +1); }},
      {"duplicate", "INSERT", "D", [&] { duplicate_schedule(store, "Talks", "Copy"); }},
      {"rename", "UPDATE", "D", [&] { rename_schedule(store, "Talks", "Renamed"); }},
      {"replace", "UPDATE", "A",
       [&] {
         replace_schedules(store, {{"Talks", {{"A", 5}, {"B", 5}, {"C", 5}, {"D", 5}}}},
                           {{"Talks", {{"D", 5}, {"C", 5}, {"B", 5}, {"A", 5}, {"E", 5}}}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    refuse(c.refused, c.title);
    const std::string before = test::read_bytes(path);
    EXPECT_THROW(c.run(), SQLite::Exception);
    EXPECT_EQ(test::read_bytes(path), before);
    SQLite::Database(path, SQLite::OPEN_READWRITE).exec("DROP TRIGGER refuse");
  }
}

TEST_F(ScheduleChanges, DuplicateWritesNothingOverAScheduleThatExists) {
  const std::string before = test::read_bytes(path);
  EXPECT_EQ(duplicate_schedule(store, "Talks", "Other"), 0u);
  EXPECT_EQ(duplicate_schedule(store, "Nothing", "Copy"), 0u);
  EXPECT_EQ(test::read_bytes(path), before);
  EXPECT_EQ(duplicate_schedule(store, "Other", "Copy"), 1u);
  EXPECT_EQ(store.view("Copy"), (Events{{6, "X", 1, "Copy"}}));
}

TEST_F(ScheduleChanges, ReplaceKeepsTheRowsOfEventsThatStay) {
  // A rename taken back: the same rows, their category changed back.
  rename_schedule(store, "Talks", "Renamed");
  const std::vector<ScheduleEvent> talks{{"A", 5}, {"B", 5}, {"C", 5}, {"D", 5}};
  Replaced back = replace_schedules(store, {{"Renamed", talks}, {"Talks", {}}}, {{"Renamed", {}}, {"Talks", talks}});
  EXPECT_TRUE(back.done);
  EXPECT_EQ(store.view("Talks"),
            (Events{{1, "A", 5, "Talks"}, {2, "B", 5, "Talks"}, {3, "C", 5, "Talks"}, {4, "D", 5, "Talks"}}));
  // An edit taken back: the row edited in place.
  store.update(2, "Bee", 9);
  EXPECT_TRUE(
      replace_schedules(store, {{"Talks", {{"A", 5}, {"Bee", 9}, {"C", 5}, {"D", 5}}}}, {{"Talks", talks}}).done);
  EXPECT_EQ(store.view("Talks")[1], (EventRecord{2, "B", 5, "Talks"}));
  // A deletion taken back: the event made again, at its place.
  store.delete_(2);
  EXPECT_TRUE(replace_schedules(store, {{"Talks", {{"A", 5}, {"C", 5}, {"D", 5}}}}, {{"Talks", talks}}).done);
  EXPECT_EQ(read_schedules(store, {"Talks"}), (std::vector<ScheduleContent>{{"Talks", talks}}));
  // Schedules that hold something else than expected: nothing is written, the first is named.
  const std::string before = test::read_bytes(path);
  Replaced refused =
      replace_schedules(store, {{"Other", {{"X", 1}}}, {"Talks", {{"A", 5}}}}, {{"Other", {}}, {"Talks", {}}});
  EXPECT_FALSE(refused.done);
  EXPECT_EQ(refused.changed, "Talks");
  EXPECT_EQ(test::read_bytes(path), before);
}

TEST_F(ScheduleChanges, AnImportIsUndoneAsAWholeAndAChangeThatChangedNothingIsNoStep) {
  UndoHistory history;
  history.record(store, "deleting nothing", {"Talks"}, [&] { store.delete_(99); });
  EXPECT_EQ(history.undo_count(), 0u);
  // An import commits by itself; the history takes the schedule it made afterwards.
  analysis::import_schedule_csv(store, "Imported", "title,minutes\nOne,1\nTwo,2\n");
  history.record_made(store, "importing “Imported”", "Imported");
  const std::vector<ScheduleContent> imported{{"Imported", {{"One", 1}, {"Two", 2}}}};
  ASSERT_EQ(read_schedules(store, {"Imported"}), imported);
  EXPECT_EQ(history.undo(store).outcome, UndoHistory::Outcome::done);
  EXPECT_TRUE(store.view("Imported").empty());
  EXPECT_EQ(history.redo(store).outcome, UndoHistory::Outcome::done);
  EXPECT_EQ(read_schedules(store, {"Imported"}), imported);
  EXPECT_EQ(history.redo(store).outcome, UndoHistory::Outcome::nothing);
}

}  // namespace
}  // namespace kelvo::app
