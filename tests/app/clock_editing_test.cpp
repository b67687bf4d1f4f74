// Schedules on the clock in the main window, with its real dialogs and a real store file: the
// planned start (Edit schedule…), an event's own start (Edit event), what each refuses, and the
// Starts column with its breaks between events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "kelvo_db/schedule_clocks.h"
#include "tests/app/app_test_support.h"
#include "tests/support/tk_environment.h"

namespace kelvo::app {
namespace {

using test::interp;
using test::pump_until;
using test::read_bytes;

class ClockEditing : public test::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    store->add("Welcome", 2, "Day one");
    store->add("Talk", 10, "Day one");
    store->add("Lunch", 45, "Day one");
    store->add("Panel", 30, "Day one");
  }
  void select(const std::string& title) {
    for (const EventRecord& e : store->view(window->current_schedule())) {
      if (e.title == Value(title)) window->select_event(e.id);
    }
    ASSERT_EQ(window->selected_event()->title, Value(title));
  }
  // The Starts column and the title of each row, with " (bold)" for a hard start.
  std::vector<std::string> starts() {
    std::vector<std::string> out;
    for (const auto& row : window->clock_rows()) {
      out.push_back(row[0] + " " + row[1] + (row[2].find("hard") != std::string::npos ? " (bold)" : ""));
    }
    return out;
  }
  // Fills Edit event for the event of that title, its other fields as they are.
  std::string start_event_at(const std::string& title, const std::string& at) {
    select(title);
    window->edit_event();
    FormDialog* dialog = window->dialog();
    if (dialog == nullptr) return "(no dialog)";
    dialog->set_value(3, at);
    dialog->ok();
    std::string problem = window->dialog() != nullptr ? window->dialog()->problem() : "";
    pump_until([&] { return problem.empty() ? window->dialog() == nullptr : true; });
    return problem;
  }
};

TEST_F(ClockEditing, TimesThatAreNoTimeOfDayAreRefusedNamingTheFormsAndNothingIsStored) {
  MainWindow& w = open();
  for (const char* typed : {"25:00", "9.30", "12:60", "noon", "9:3", "24:00"}) {
    SCOPED_TRACE(typed);
    std::string problem = fill([&] { w.edit_schedule(); }, {typed, ""});
    EXPECT_NE(problem.find(time_of_day_forms), std::string::npos) << problem;
    EXPECT_NE(problem.find(typed), std::string::npos) << problem;
    cancel_dialog();
    problem = fill([&] { w.edit_schedule(); }, {"09:00", ""});
    ASSERT_EQ(problem, "");
    problem = start_event_at("Lunch", typed);
    EXPECT_NE(problem.find(time_of_day_forms), std::string::npos) << problem;
    cancel_dialog();
    ASSERT_EQ(fill([&] { w.edit_schedule(); }, {"", ""}), "");
  }
  std::string problem = fill([&] { w.edit_schedule(); }, {"09:00", "2027-02-30"});
  EXPECT_NE(problem.find("YYYY-MM-DD"), std::string::npos) << problem;
  cancel_dialog();
  problem = fill([&] { w.edit_schedule(); }, {"", "2027-02-27"});
  EXPECT_NE(problem, "") << "a date without a time";
  cancel_dialog();
  problem = start_event_at("Lunch", "12:30");
  EXPECT_NE(problem.find("Edit schedule…"), std::string::npos)
      << "a hard start needs the schedule's start: " << problem;
  cancel_dialog();
  EXPECT_EQ(schedule_clock(*store, "Day one"), ScheduleClock{});
  EXPECT_EQ(store->view("Day one")[2].title, Value("Lunch"));
  EXPECT_EQ(w.event_rows().size(), 4u);
}

TEST_F(ClockEditing, HardStartsOutOfOrderAreRefusedWithBothEventsNamed) {
  MainWindow& w = open();
  ASSERT_EQ(fill([&] { w.edit_schedule(); }, {"09:00", ""}), "");
  ASSERT_EQ(start_event_at("Panel", "11:00"), "");
  // Lunch at 10:30 is in order while the Panel follows it; with the Panel moved ahead, not.
  select("Panel");
  w.reorder_event(-1);
  const std::string reordered = read_bytes(database);
  std::string problem = start_event_at("Lunch", "10:30");
  EXPECT_NE(problem.find("“Lunch” at 10:30"), std::string::npos) << problem;
  EXPECT_NE(problem.find("“Panel” at 11:00"), std::string::npos) << problem;
  cancel_dialog();
  EXPECT_EQ(read_bytes(database), reordered) << "nothing half-saved";
  EXPECT_EQ(schedule_clock(*store, "Day one").hard_starts, (std::vector<std::optional<TimeOfDay>>{{}, {}, 11 * 60}))
      << "the Panel's start moved with it";

  // A schedule's start after a hard start: the event and the start named.
  problem = fill([&] { w.edit_schedule(); }, {"11:30", ""});
  EXPECT_NE(problem.find("“Panel” at 11:00"), std::string::npos) << problem;
  EXPECT_NE(problem.find("start at 11:30"), std::string::npos) << problem;
  cancel_dialog();
  EXPECT_EQ(schedule_clock(*store, "Day one").start, 9 * 60);
}

TEST_F(ClockEditing, TheStartsColumnShowsThePlanWithBreaksAndOverlapsAndTheEndInTheTotal) {
  MainWindow& w = open();
  EXPECT_EQ(starts(), (std::vector<std::string>{" Welcome", " Talk", " Lunch", " Panel"})) << "not on the clock";
  ASSERT_EQ(fill([&] { w.edit_schedule(); }, {"09:00", "2027-05-14"}), "");
  ASSERT_EQ(start_event_at("Lunch", "09:30"), "");
  EXPECT_EQ(starts(), (std::vector<std::string>{"09:00 Welcome", "09:02 Talk", "09:12 break 0:18", "09:30 Lunch (bold)",
                                                "10:15 Panel"}));
  EXPECT_EQ(w.summary(), "Total 87 min · on the plan 2027-05-14 09:00 to 10:45");
  EXPECT_EQ(w.event_rows().size(), 4u) << "the break is no event";

  // The break row cannot be chosen as an event: going onto it goes on to the next event, or
  // (going up from the hard start) to the one ahead of the break.
  w.event_table().select("break2");  // up from Lunch, the event selected
  pump_until([&] { return w.selected_event() && w.selected_event()->title == Value("Talk"); });
  EXPECT_EQ(w.selected_event()->title, Value("Talk"));
  interp().call({"update"});         // Talk's own selection seen, as between two keys
  w.event_table().select("break2");  // down from Talk
  pump_until([&] { return w.selected_event() && w.selected_event()->title == Value("Lunch"); });
  EXPECT_EQ(w.selected_event()->title, Value("Lunch"));
  // While it is selected nothing acts on it.
  interp().call({w.event_table().path(), "selection", "set", "break2"});
  EXPECT_FALSE(w.selected_event());
  const std::string before = read_bytes(database);
  w.delete_event();
  w.edit_event();
  EXPECT_EQ(w.dialog(), nullptr);
  w.reorder_event(+1);
  EXPECT_EQ(read_bytes(database), before);
  pump_until([&] { return w.selected_event().has_value(); });

  // An overlap is kept and marked by how much.
  ASSERT_EQ(start_event_at("Lunch", "09:05"), "");
  EXPECT_EQ(starts(), (std::vector<std::string>{"09:00 Welcome", "09:02 Talk", " overlap 0:07", "09:05 Lunch (bold)",
                                                "09:50 Panel"}));
  EXPECT_EQ(w.event_rows().size(), 4u) << "the overlap is no event";
  EXPECT_EQ(w.summary(), "Total 87 min · on the plan 2027-05-14 09:00 to 10:20 · 1 overlap");

  // The filter hides the break with the events it leaves out, and shows it again after.
  ASSERT_EQ(start_event_at("Lunch", "09:30"), "");
  w.filter("an");
  EXPECT_EQ(starts(), (std::vector<std::string>{"10:15 Panel"}));
  w.clear_filter();
  EXPECT_EQ(starts().size(), 5u);
}

// Undo and redo take the planned start and the hard starts back with the events.
TEST_F(ClockEditing, UndoAndRedoTakeThePlannedTimesAlong) {
  MainWindow& w = open();
  ASSERT_EQ(fill([&] { w.edit_schedule(); }, {"09:00", ""}), "");
  ASSERT_EQ(start_event_at("Lunch", "12:30"), "");
  const ScheduleClock planned{.start = 9 * 60, .hard_starts = {{}, {}, 12 * 60 + 30}};
  ASSERT_EQ(schedule_clock(*store, "Day one"), planned);

  ASSERT_EQ(fill([&] { w.edit_schedule(); }, {"10:00", ""}), "");
  w.undo();
  EXPECT_EQ(schedule_clock(*store, "Day one"), planned) << "a new start undone";
  w.redo();
  EXPECT_EQ(schedule_clock(*store, "Day one").start, 10 * 60);
  w.undo();

  ASSERT_EQ(fill([&] { w.rename_schedule(); }, {"Monday"}), "");
  EXPECT_EQ(schedule_clock(*store, "Monday"), planned) << "a rename takes them along";
  w.undo();
  EXPECT_EQ(schedule_clock(*store, "Day one"), planned) << "and its undo back";
  EXPECT_EQ(schedule_clock(*store, "Monday"), ScheduleClock{});

  // A copy is planned alike.
  ASSERT_EQ(fill([&] { w.duplicate_schedule(); }, {"Day one again"}), "");
  EXPECT_EQ(schedule_clock(*store, "Day one again"), planned);
  w.undo();
  w.select_schedule("Day one");

  // An event moved to another schedule leaves its time to start at behind.
  select("Lunch");
  ASSERT_EQ(fill([&] { w.move_event(); }, {"Day two"}), "");
  EXPECT_EQ(schedule_clock(*store, "Day two"), ScheduleClock{});
  w.undo();
  EXPECT_EQ(schedule_clock(*store, "Day one"), planned);

  notices.answer = true;
  w.select_schedule("Day one");
  w.delete_schedule();
  ASSERT_TRUE(store->view("Day one").empty());
  w.undo();
  EXPECT_EQ(schedule_clock(*store, "Day one"), planned) << "a deleted schedule comes back planned";
  EXPECT_EQ(starts()[3], "12:30 Lunch (bold)");
}

TEST_F(ClockEditing, AScheduleAcrossMidnightIsPlannedIntoTheNextDay) {
  store->add("Late show", 30, "Night");
  store->add("Encore", 40, "Night");
  MainWindow& w = open();
  w.select_schedule("Night");
  ASSERT_EQ(fill([&] { w.edit_schedule(); }, {"23:30", "2027-05-14"}), "");
  EXPECT_EQ(starts(), (std::vector<std::string>{"23:30 Late show", "00:00 Encore"}));
  EXPECT_EQ(w.summary(), "Total 70 min · on the plan 2027-05-14 23:30 to 00:40 the next day");
  KelvoDb other(database);
  EXPECT_EQ(schedule_clock(other, "Night"), (ScheduleClock{.start = 23 * 60 + 30, .date = CalendarDate{2027, 5, 14}}));
}

}  // namespace
}  // namespace kelvo::app
