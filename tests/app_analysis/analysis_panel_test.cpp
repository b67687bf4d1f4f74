/*
 * Drives an AnalysisPanel on a real Tk window over a small temporary store, and checks what its
 * lists, chart, exports and deletions show and change. The fixture fills the store before each
 * test, and open_panel then builds the panel with dialogs that record what they are asked and
 * answer from the fixture's members. A test that needs more rows or another host sets them up
 * before that call. Results are read back from the widgets by Tcl calls, from the store, or from
 * the files written. After a change made through Tk, a test runs update or pump_until first, since
 * the panel may react only when events are handled.
 */
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/analysis/analysis_panel.h"
#include "app/analysis/store_csv.h"
#include "tests/app_analysis/temp_store.h"
#include "tests/support/tk_environment.h"
#include "tk/toplevel.h"

namespace kelvo::analysis {
namespace {

using test::add_runs;
using test::interp;
using Rows = std::vector<std::vector<std::string>>;

// Titles that would run as script if they were ever pasted into one.
const std::string script_title = "[exec touch analysis-injected] {$env(HOME)";

// GoogleTest makes a new fixture for each test, so rows deleted or added in one test are not seen
// by the next.
class AnalysisPanelTest : public test::TkTest {
 protected:
  void SetUp() override {
    test::TkTest::SetUp();
    // Each row is date, title, seconds given, seconds used and seconds over. The oldest date is
    // added last, so a list in order of insertion would not pass for one sorted by date. The "Odd
    // values" row holds text, a null and a fraction where whole seconds are expected, to show that
    // such a record is still listed.
    add_runs(db, {
                     {"2024-05-07", "Welcome", 300, 280, 0},
                     {"2024-05-07", "Keynote", 1800, 1860, 60},
                     {"2024-05-14", "Welcome", 300, 330, 30},
                     {"2024-05-14", "Keynote, part \"one\"", 1800, 1750, 0},
                     {"2024-05-14", script_title, 600, 725, 125},
                     {"2024-05-14", "Odd values", "abc", Null{}, 12.5},
                     {"2024-04-30", "Welcome", 300, 300, 0},
                 });
    window = std::make_unique<tk::Toplevel>(interp());
    window->geometry("1000x640+0+0");
    host = std::make_unique<tk::Frame>(*window);
    host->pack({{"-fill", "both"}, {"-expand", 1}});
  }

  // Drops the panel before the base class's teardown; left to the members, it would go only when
  // the fixture itself is destroyed.
  void TearDown() override {
    panel.reset();
    test::TkTest::TearDown();
  }

  // The dialogs capture the fixture and read its members when they are called, so a test can
  // change answer or save_to after the panel is open. The update at the end lets Tk lay the
  // widgets out, without which the chart would have no real width to draw for.
  AnalysisPanel& open_panel() {
    Dialogs dialogs;
    dialogs.confirm = [this](const std::string& question) {
      questions.push_back(question);
      return answer;
    };
    // Returning nothing stands for a cancelled file dialog. The suggested file name is recorded in
    // either case.
    dialogs.save_file = [this](const FileRequest& request) -> std::optional<std::string> {
      save_requests.push_back(request.initial_file);
      return save_to;
    };
    dialogs.show_error = [this](const std::string& message) { errors.push_back(message); };
    panel = std::make_unique<AnalysisPanel>(*host, db, dialogs);
    interp().update();
    return *panel;
  }

  // Each row's values, as the treeview holds them.
  Rows tree_rows(const std::string& tree) {
    // Reads the top-level items only. The starts tree nests its events under runs, so its test
    // walks that tree itself.
    Rows rows;
    for (const std::string& item : interp().split_list(interp().call({tree, "children", ""}))) {
      rows.push_back(interp().split_list(interp().call({tree, "item", item, "-values"})));
    }
    return rows;
  }

  // The dates are the items' own texts, not column values, so tree_rows would not find them.
  std::vector<std::string> date_labels() {
    std::vector<std::string> labels;
    for (const std::string& item : interp().split_list(interp().call({panel->dates_tree(), "children", ""}))) {
      labels.push_back(interp().call({panel->dates_tree(), "item", item, "-text"}));
    }
    return labels;
  }

  // The tag may be a Tk tag expression: "over&&r2" finds the items that carry both tags. Items
  // come back in stacking order, lowest first.
  std::vector<std::string> canvas_items(const std::string& tag) {
    return interp().split_list(interp().call({panel->chart_canvas(), "find", "withtag", tag}));
  }
  std::string item_option(const std::string& item, const char* option) {
    return interp().call({panel->chart_canvas(), "itemcget", item, option});
  }
  // x0 y0 x1 y1 of the one item with both tags.
  std::vector<double> coords(const std::string& tag, int record) {
    // Record numbers count from 0 in the order of the records list, so record 2 is looked up as
    // "used&&r2". With no match, the expectation fails and an empty list is returned instead of
    // reading items[0].
    auto items = canvas_items(tag + "&&r" + std::to_string(record));
    EXPECT_EQ(items.size(), 1u) << tag << " of record " << record;
    std::vector<double> out;
    if (items.empty()) return out;
    for (const std::string& c : interp().split_list(interp().call({panel->chart_canvas(), "coords", items[0]}))) {
      out.push_back(std::stod(c));
    }
    return out;
  }

  // The order of these members matters: db refers into store, and destruction runs backwards, so
  // the panel goes before its host, the host before the window, and the store last.
  test::TempStore store;
  KelvoDb& db = store.db();
  std::unique_ptr<tk::Toplevel> window;
  std::unique_ptr<tk::Frame> host;
  std::unique_ptr<AnalysisPanel> panel;
  std::vector<std::string> questions, save_requests, errors;
  bool answer = true;
  // Empty means that the operator cancels the save dialog.
  std::optional<std::string> save_to;
};

TEST_F(AnalysisPanelTest, ShowsTheNewestDateWithItsRecordsAndTotals) {
  AnalysisPanel& p = open_panel();
  EXPECT_EQ(date_labels(), (std::vector<std::string>{"2024-05-14", "2024-05-07", "2024-04-30"}));
  EXPECT_EQ(p.selected_date(), Value("2024-05-14"));
  // Items in the dates list are named d0, d1 and so on from the newest date down, which is why d1
  // below is 2024-05-07.
  EXPECT_EQ(interp().call({p.dates_tree(), "selection"}), "d0");
  // Text is shown as it is stored, a null as a dash, and 12.5 seconds rounds to 00:13. The total
  // over is rounded only after adding: 30 + 0 + 125 + 12.5 is 167.5 seconds, shown as 02:48. The
  // totals given and used are 2700 and 2805 seconds.
  EXPECT_EQ(tree_rows(p.records_tree()), (Rows{
                                             {"Welcome", "05:00", "05:30", "00:30"},
                                             {"Keynote, part \"one\"", "30:00", "29:10", "00:00"},
                                             {script_title, "10:00", "12:05", "02:05"},
                                             {"Odd values", "abc", "\u2014", "00:13"},
                                             // Only the numbers add up: the odd record's given and used are left out.
                                             {"Total, 4 events", "45:00", "46:45", "02:48"},
                                         }));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(KELVO_RESOURCE_DIR) / "analysis-injected"));

  // Choosing a date in the list shows it.
  interp().call({p.dates_tree(), "selection", "set", "d1"});
  // The treeview reports a new selection through an event, so the panel shows the other date only
  // once that event is handled.
  interp().update();
  EXPECT_EQ(p.selected_date(), Value("2024-05-07"));
  EXPECT_EQ(tree_rows(p.records_tree()), (Rows{
                                             {"Welcome", "05:00", "04:40", "00:00"},
                                             {"Keynote", "30:00", "31:00", "01:00"},
                                             {"Total, 2 events", "35:00", "35:40", "01:00"},
                                         }));
  // r1 is the second row, Keynote, which used 1860 of 1800 seconds; the tag marks a row that ran
  // over.
  EXPECT_EQ(interp().call({p.records_tree(), "item", "r1", "-tags"}), "over");
}

TEST_F(AnalysisPanelTest, TheChartHasAPairOfBarsPerRecordAndTheOvertimeInRed) {
  open_panel();
  // The odd record counts here too: it gets both its bars, though the one for the time given has
  // no length.
  ASSERT_EQ(canvas_items("given").size(), 4u);
  ASSERT_EQ(canvas_items("used").size(), 4u);
  // Records 0 and 2 ran over; record 1 did not, and record 3 has no usable times.
  EXPECT_EQ(canvas_items("over").size(), 2u);
  for (int r : {0, 2}) {
    // For a bar, index 0 is the left edge, 1 the top and 2 the right edge.
    std::vector<double> given = coords("given", r), used = coords("used", r), over = coords("over", r);
    ASSERT_EQ(over.size(), 4u);
    EXPECT_DOUBLE_EQ(over[0], given[2]) << "the red part starts where the time given ends";
    EXPECT_DOUBLE_EQ(over[2], used[2]) << "and ends with the time used";
    EXPECT_DOUBLE_EQ(over[1], used[1]);
    EXPECT_EQ(item_option(canvas_items("over&&r" + std::to_string(r))[0], "-fill"), "#d7372f");
  }
  EXPECT_EQ(canvas_items("over&&r1").size(), 0u);
  // Lengths follow the seconds: 1800 given against 1750 used.
  std::vector<double> given = coords("given", 1), used = coords("used", 1);
  // The ratio is about 0.972; the tolerance leaves room for rounding to pixels.
  EXPECT_NEAR((used[2] - used[0]) / (given[2] - given[0]), 1750.0 / 1800.0, 0.01);
  EXPECT_EQ(coords("given", 3)[2], coords("given", 3)[0]) << "no length for a time that is not a number";

  std::vector<std::string> titles;
  for (const std::string& item : canvas_items("title")) titles.push_back(item_option(item, "-text"));
  ASSERT_EQ(titles.size(), 4u);
  EXPECT_EQ(titles[0], "Welcome");
  EXPECT_EQ(titles[1], "Keynote, part \"one\"");
  EXPECT_EQ(titles[3], "Odd values");
  // A title too long for its column is cut, with an ellipsis.
  ASSERT_GT(titles[2].size(), 3u);
  // The ellipsis takes three bytes in UTF-8, so the last three bytes are compared and then cut off
  // below.
  EXPECT_EQ(titles[2].substr(titles[2].size() - 3), "\u2026");
  // What is left must be the beginning of the full title: rfind with position 0 gives 0 only for a
  // prefix.
  EXPECT_EQ(script_title.rfind(titles[2].substr(0, titles[2].size() - 3), 0), 0u);
  std::vector<std::string> values;
  for (const std::string& item : canvas_items("value&&r2")) values.push_back(item_option(item, "-text"));
  // Record 2 was given 600 seconds and used 725, so its third label is the 125 seconds over, with
  // a plus sign.
  EXPECT_EQ(values, (std::vector<std::string>{"10:00", "12:05", "+02:05"}));
  EXPECT_EQ(item_option(canvas_items("axis")[0], "-text"), "0");
}

TEST_F(AnalysisPanelTest, TheChartFollowsTheCanvasWidth) {
  AnalysisPanel& p = open_panel();
  // Record 2 ran over, so the right end of its used bar is a point that must move left when the
  // scale shrinks.
  double wide = coords("used", 2)[2];
  window->geometry("700x640+0+0");
  ASSERT_TRUE(test::pump_until([&] {
    // The resize reaches the canvas through later events, so the test waits until the bar has
    // really been drawn shorter instead of checking at once.
    return interp().call({"winfo", "width", p.chart_canvas()}) != "0" && coords("used", 2)[2] < wide;
  }));
  int width = std::stoi(interp().call({"winfo", "width", p.chart_canvas()}));
  // Tk gives every canvas item the tag "all", so labels and axis are checked as well as bars.
  for (const std::string& item : canvas_items("all")) {
    auto box = interp().split_list(interp().call({p.chart_canvas(), "bbox", item}));
    ASSERT_EQ(box.size(), 4u);
    // Tk's bounding boxes can be slightly larger than what is drawn, hence the one pixel allowed.
    EXPECT_LE(std::stoi(box[2]), width + 1) << item_option(item, "-tags") << " reaches past the canvas";
  }
}

TEST_F(AnalysisPanelTest, DeletingADateAsksAndRemovesOnlyThatDate) {
  AnalysisPanel& p = open_panel();
  // A refusal comes first: the question must be asked, and the records must all still be there.
  answer = false;
  p.delete_selected_date();
  EXPECT_EQ(questions,
            (std::vector<std::string>{"Delete the 4 timing records of 2024-05-14?\n\nThis cannot be undone."}));
  EXPECT_EQ(db.view_analysis("2024-05-14").size(), 4u);

  answer = true;
  // The middle one of the three dates is deleted, so it has both a newer and an older neighbour,
  // and the check below can tell which of them is chosen next.
  p.select_date("2024-05-07");
  p.delete_selected_date();
  EXPECT_TRUE(db.view_analysis("2024-05-07").empty());
  EXPECT_EQ(db.view_analysis("2024-05-14").size(), 4u);
  EXPECT_EQ(db.view_analysis("2024-04-30").size(), 1u);
  EXPECT_EQ(date_labels(), (std::vector<std::string>{"2024-05-14", "2024-04-30"}));
  EXPECT_EQ(p.selected_date(), Value("2024-04-30")) << "the next older date takes its place";
  EXPECT_EQ(p.status_text(), "Deleted the records of 2024-05-07.");
  EXPECT_TRUE(errors.empty());
}

TEST_F(AnalysisPanelTest, DeleteAllAsksAndEmptiesOnlyTheAnalysisTable) {
  // One row each in the events and the settings, which must both outlive the deletion of all
  // timing records.
  db.add("Welcome", 5, "Sunday");
  db.add_settings("selected_theme", "black");
  AnalysisPanel& p = open_panel();
  answer = false;
  p.delete_all();
  EXPECT_EQ(db.load_dates().size(), 3u);

  answer = true;
  p.delete_all();
  // The counts cover the whole store, not the chosen date: 4, 2 and 1 records make 7.
  EXPECT_EQ(questions.back(), "Delete all timing records (7 records of 3 dates)?\n\nThis cannot be undone.");
  EXPECT_TRUE(db.load_dates().empty());
  EXPECT_EQ(db.view("Sunday").size(), 1u);
  EXPECT_EQ(db.view_settings().size(), 1u);
  EXPECT_TRUE(date_labels().empty());
  EXPECT_FALSE(p.selected_date().has_value());
  EXPECT_TRUE(tree_rows(p.records_tree()).empty());
  ASSERT_EQ(canvas_items("empty").size(), 1u);
  // Only the first sentence, 22 characters long, is compared; the rest of the text may change
  // freely.
  EXPECT_EQ(item_option(canvas_items("empty")[0], "-text").substr(0, 22), "No timing records yet.");
  EXPECT_TRUE(canvas_items("bar").empty());
}

TEST_F(AnalysisPanelTest, TheButtonsRunTheirActionsAndAreOffWithoutRecords) {
  AnalysisPanel& p = open_panel();
  std::vector<std::string> buttons;
  // Walks the widget tree from the panel's frame down and keeps the path of each ttk button. It is
  // a std::function because a lambda held in an auto variable cannot call itself by name.
  std::function<void(const std::string&)> collect = [&](const std::string& w) {
    if (interp().call({"winfo", "class", w}) == "TButton") buttons.push_back(w);
    for (const std::string& c : interp().split_list(interp().call({"winfo", "children", w}))) collect(c);
  };
  collect(p.frame().path());
  // Buttons are found by their label, so changing a label in the panel means changing it here.
  auto button = [&](const std::string& text) {
    for (const std::string& b : buttons) {
      if (interp().call({b, "cget", "-text"}) == text) return b;
    }
    ADD_FAILURE() << "no button " << text;
    return std::string();
  };
  // Invoking a ttk button runs its command as a click does, and does nothing while the button is
  // disabled. The first click removes the newest date and the second everything else, which leaves
  // the store without records.
  interp().call({button("Delete date\u2026"), "invoke"});
  EXPECT_EQ(questions.size(), 1u);
  interp().call({button("Delete all\u2026"), "invoke"});
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_TRUE(db.load_dates().empty());
  for (const char* text :
       {"Delete date\u2026", "Delete all\u2026", "Export date as CSV\u2026", "Export all as CSV\u2026"}) {
    EXPECT_EQ(interp().call({button(text), "cget", "-state"}), "disabled") << text;
  }
}

TEST_F(AnalysisPanelTest, ExportWritesTheChosenFile) {
  AnalysisPanel& p = open_panel();
  p.export_selected_date();  // cancelled: no path
  EXPECT_EQ(save_requests, (std::vector<std::string>{"kelvo-analysis-2024-05-14.csv"}));

  std::string date_file = (store.folder() / "day.csv").string();
  save_to = date_file;
  p.export_selected_date();
  // The expected text comes from the exporter itself, so this checks that the chosen date was
  // exported and written whole, not what the CSV looks like.
  EXPECT_EQ(read_text_file(date_file), export_analysis_csv(db, Value("2024-05-14")));
  EXPECT_EQ(p.status_text(), "Saved 4 records to " + date_file + ".");

  std::string all_file = (store.folder() / "all.csv").string();
  save_to = all_file;
  p.export_all();
  EXPECT_EQ(save_requests.back(), "kelvo-analysis-all.csv");
  EXPECT_EQ(read_text_file(all_file), export_analysis_csv(db, std::nullopt));
  EXPECT_EQ(p.status_text(), "Saved 7 records to " + all_file + ".");

  // The folder does not exist and is not made for the export: the failure has to reach show_error
  // with the path and the system's reason.
  save_to = (store.folder() / "missing" / "x.csv").string();
  p.export_all();
  EXPECT_EQ(errors, (std::vector<std::string>{"Could not export all timing records: cannot write " + *save_to +
                                              ": No such file or directory"}));
}

TEST_F(AnalysisPanelTest, TheHistoryTabShowsEveryTitle) {
  AnalysisPanel& p = open_panel();
  // Worked out over every record only once its tab is chosen.
  EXPECT_FALSE(p.history_current());
  // The tree is there from the start, but empty until its tab has been chosen.
  EXPECT_EQ(tree_rows(p.history_tree()), Rows{});
  // The page is the tree's parent and the notebook is the page's parent, so the tab can be
  // selected without the panel offering a method for it.
  std::string page = interp().call({"winfo", "parent", p.history_tree()});
  interp().call({interp().call({"winfo", "parent", page}), "select", page});
  ASSERT_TRUE(test::pump_until([&] { return p.history_current(); }));
  // Titles are grouped by their exact text, so the two Keynote titles have a row each. The
  // suggestion is the median time used, rounded up to whole minutes: 1860 seconds give 31, 1750
  // give 30, and 725 give 13. The overrun counts only the runs that went over: Welcome did so once
  // in three, by 30 seconds. "Odd values" has no row, as it has no usable times.
  EXPECT_EQ(tree_rows(p.history_tree()), (Rows{
                                             // Used 1860 and 1750: median 1805 s, 30.1 minutes.
                                             {"Keynote", "1", "1 of 1", "01:00", "31 min"},
                                             {"Keynote, part \"one\"", "1", "0 of 1", "\u2014", "30 min"},
                                             // Used 280, 300, 330.
                                             {"Welcome", "3", "1 of 3", "00:30", "5 min"},
                                             {script_title, "1", "1 of 1", "02:05", "13 min"},
                                         }));

  // Read again while it is shown: the dates come first, the history once Tk is idle.
  db.add_analysis("2024-06-02", "Outro", 60, 50, 0);
  p.refresh();
  EXPECT_FALSE(p.history_current());
  ASSERT_TRUE(test::pump_until([&] { return p.history_current(); }));
  // Rows are sorted by title, so Outro comes between the Keynotes and Welcome. Its 50 seconds
  // round up to one minute.
  EXPECT_EQ(tree_rows(p.history_tree()).at(2), (std::vector<std::string>{"Outro", "1", "0 of 1", "—", "1 min"}));
}

// Planned against actual start, by run, for the chosen date; in UTC here, so that the times
// written out below are the local ones.
TEST_F(AnalysisPanelTest, TheStartsTabShowsEachRunsPlannedAgainstActualStarts) {
  const char* was = std::getenv("TZ");
  // Copied into a string, because setenv may invalidate the pointer getenv returned. An unset zone
  // is kept apart from an empty one, so that the end of the test can unset it again.
  const std::optional<std::string> zone = was ? std::optional<std::string>(was) : std::nullopt;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  constexpr long long nine = 1715677200;  // 2024-05-14 09:00:00 UTC
  // These are the moments the two runs began, 09:00:05 and 14:00:00. Entries with the same
  // beginning and schedule are shown as one run.
  const Value morning(nine + 5), afternoon(nine + 5 * 3600);
  db.in_one_commit([&] {
    // The fields are the run's beginning, its schedule, the position in it, the planned start, the
    // actual start and what started the event. The second event was planned at nine + 300 and
    // began at nine + 260, so it shows as 0:40 early.
    add_start_log(db, "2024-05-14", "Welcome", {morning, "Morning", 0, nine, nine + 5, "key"});
    add_start_log(db, "2024-05-14", "Keynote, part \"one\"", {morning, "Morning", 1, nine + 300, nine + 260, "page"});
    add_start_log(db, "2024-05-14", script_title, {morning, "Morning", 2, nine + 600, nine + 600, "auto"});
    add_start_log(db, "2024-05-14", "Odd values", {afternoon, "Afternoon", 0, Value(), nine + 5 * 3600, "key"});
    // Exactly seven days earlier, so this run also begins at 09:00:00, on the date that is left
    // once the newer one is deleted.
    add_start_log(db, "2024-05-07", "Welcome", {nine - 7 * 86400, "Morning", 0, Value(), nine - 7 * 86400, "key"});
  });
  AnalysisPanel& p = open_panel();
  p.show_starts();
  interp().update();
  // The tree must really be on screen, not just filled: a page behind another tab is not mapped.
  EXPECT_EQ(interp().call({"winfo", "ismapped", p.starts_tree()}), "1");

  const std::string tree = p.starts_tree();
  auto text = [&](const std::string& item) { return interp().call({tree, "item", item, "-text"}); };
  const std::vector<std::string> runs = interp().split_list(interp().call({tree, "children", ""}));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(text(runs[0]), "Morning \u00b7 began 09:00:05");
  EXPECT_EQ(text(runs[1]), "Afternoon \u00b7 began 14:00:00");
  Rows events;
  for (const std::string& run : runs) {
    // Flattens the two levels: the events of the first run, then those of the second, each with
    // its title put before its column values.
    for (const std::string& item : interp().split_list(interp().call({tree, "children", run}))) {
      std::vector<std::string> row{text(item)};
      for (const std::string& value : interp().split_list(interp().call({tree, "item", item, "-values"}))) {
        row.push_back(value);
      }
      events.push_back(row);
    }
  }
  EXPECT_EQ(events, (Rows{
                        {"Welcome", "09:00:00", "09:00:05", "0:05 late", "key"},
                        {"Keynote, part \"one\"", "09:05:00", "09:04:20", "0:40 early", "page"},
                        {script_title, "09:10:00", "09:10:00", "on time", "auto"},
                        // a schedule not on the clock has no planned start
                        {"Odd values", "\u2014", "14:00:00", "\u2014", "key"},
                    }));

  // The date's starts go with its records.
  answer = true;
  p.delete_selected_date();
  // Deleting through the panel removes the date from the start log as well as from the analysis
  // records, and leaves other dates alone.
  EXPECT_TRUE(start_log_of_date(db, "2024-05-14").empty());
  EXPECT_EQ(start_log_of_date(db, "2024-05-07").size(), 1u);
  EXPECT_EQ(p.selected_date(), Value("2024-05-07"));
  EXPECT_EQ(text(interp().split_list(interp().call({tree, "children", ""})).at(0)), "Morning \u00b7 began 09:00:00");

  if (zone) {
    ::setenv("TZ", zone->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST_F(AnalysisPanelTest, ChoosingTheTabAgainShowsWhatWasRecordedMeanwhile) {
  // The fixture's host is taken off the window to make room for a notebook, since the panel has to
  // sit in a tab that can be hidden.
  host->pack_forget();
  tk::Interp& in = interp();
  std::string notebook = in.child_path(window->path(), "notebook");
  in.call({"ttk::notebook", notebook});
  in.call({"pack", notebook, "-fill", "both", "-expand", 1});
  tk::Frame schedules{tk::Widget{in, notebook}};
  tk::Frame analysis{tk::Widget{in, notebook}};
  in.call({notebook, "add", schedules.path(), "-text", "Schedules"});
  in.call({notebook, "add", analysis.path(), "-text", "Analysis"});
  // Has to come before open_panel, which builds the panel on whatever host points to at that
  // moment.
  host = std::make_unique<tk::Frame>(analysis, tk::Options{});  // a child of the tab
  host->pack({{"-fill", "both"}, {"-expand", 1}});
  AnalysisPanel& p = open_panel();

  in.call({notebook, "select", analysis.path()});
  in.update();
  // Added straight to the store while the tab is showing, so the panel is not told of it.
  db.add_analysis("2024-06-02", "Welcome", 300, 310, 10);
  in.call({notebook, "select", schedules.path()});
  in.update();
  EXPECT_EQ(date_labels().size(), 3u) << "not read again while hidden";
  in.call({notebook, "select", analysis.path()});
  in.update();
  EXPECT_EQ(date_labels().front(), "2024-06-02");
  // A newer date appears at the top of the list, but does not take the selection as it would in a
  // panel just opened.
  EXPECT_EQ(p.selected_date(), Value("2024-05-14")) << "the chosen date stays chosen";
}

TEST_F(AnalysisPanelTest, ThePanelLeavesNoCallbackBehind) {
  // Counted after SetUp, so whatever the window and the host hold is already in the number, and
  // only the panel's own callbacks make the difference.
  std::size_t before = tk::Interp::live_boxes();
  open_panel();
  EXPECT_GT(tk::Interp::live_boxes(), before);
  panel.reset();
  EXPECT_EQ(tk::Interp::live_boxes(), before);
  EXPECT_EQ(interp().call({"winfo", "children", host->path()}), "");
  // The host outlives the panel, so a binding left on it would call into a panel that is gone the
  // next time the host is shown.
  EXPECT_EQ(interp().call({"bind", host->path(), "<Map>"}), "");
}

}  // namespace
}  // namespace kelvo::analysis
