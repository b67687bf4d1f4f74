// Every dialog the main window can open, each once for real: Tk's own file chooser, colour
// chooser and message box, reached by a click or a key through the X server and answered with
// typed text, Return or Escape. The files written and read are checked afterwards.
//
// Tk's dialogs wait for their answer in an event loop of their own, so the test's thread is
// inside that loop while a second thread runs xdotool, one step after another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/analysis/analysis_panel.h"
#include "app/main_window.h"
#include "app/notices.h"
#include "tests/app/app_test_support.h"
#include "tests/support/tk_environment.h"

namespace kelvo::app {
namespace {

using test::interp;
using Step = std::vector<std::string>;

// The X window class names Tk gives its dialogs' toplevels.
const char* const file_dialog = "__tk_filedialog";
const char* const message_box = "__tk__messagebox";
const char* const colour_dialog = "__tk__color";

// Waits (up to 20 s) until a dialog of this kind is on the screen and gives it the focus.
Step wait_for(const std::string& dialog) {
  return {"timeout",     "20",   "xdotool",        "search", "--sync", "--onlyvisible",
          "--classname", dialog, "windowactivate", "--sync", "%1"};
}
Step type(const std::string& text) { return {"xdotool", "type", "--delay", "15", text}; }
Step keys(const std::vector<std::string>& names) {
  Step step{"xdotool", "key", "--delay", "40"};
  step.insert(step.end(), names.begin(), names.end());
  return step;
}

// The widget under path whose -text is text (a depth-first walk of the tree).
std::string widget_with_text(const std::string& path, const std::string& text) {
  for (const std::string& child : interp().split_list(interp().call({"winfo", "children", path}))) {
    std::string found;
    try {
      if (interp().call({child, "cget", "-text"}) == text) return child;
    } catch (const tk::TclError&) {
      // A widget without -text.
    }
    found = widget_with_text(child, text);
    if (!found.empty()) return found;
  }
  return {};
}

// A click in the middle of the widget, through the X server.
Step click(const std::string& widget) {
  interp().update();
  int x =
      std::stoi(interp().call({"winfo", "rootx", widget})) + std::stoi(interp().call({"winfo", "width", widget})) / 2;
  int y =
      std::stoi(interp().call({"winfo", "rooty", widget})) + std::stoi(interp().call({"winfo", "height", widget})) / 2;
  return {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"};
}

class RealDialogs : public test::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    store->add("Welcome", 2, "Day one");
    store->add("Talk, with \"quotes\"", 10, "Day one");
    store->add("Intro", 5, "Day two");
    open(test::two_displays(), message_boxes);
    // Tk's file dialog starts where it was last closed; that folder belonged to an earlier test.
    interp().call({"array", "unset", "::tk::dialog::file::__tk_filedialog"});
    ASSERT_EQ(test::run_program({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Kelvo$", "windowactivate",
                                 "--sync", "%1"}),
              0);
  }
  // Runs the steps while the test's event loop (and any dialog's) keeps turning.
  void drive(std::vector<Step> steps) {
    test::ProgramSequence sequence(std::move(steps));
    ASSERT_TRUE(test::pump_until([&] { return sequence.done(); }, std::chrono::seconds(60)));
    EXPECT_EQ(sequence.failed_step(), -1) << "this xdotool step failed (counted from 0)";
    interp().update();
  }
  // Schedules, Analysis, Settings.
  void show_tab(int index) {
    const std::string notebook = window->notebook().path();
    interp().call({notebook, "select", interp().split_list(interp().call({notebook, "tabs"})).at(index)});
    interp().update();
  }
  std::string button(const std::string& text) {
    std::string path = widget_with_text(window->window1().path(), text);
    EXPECT_FALSE(path.empty()) << "no button " << text;
    return path;
  }
  std::vector<std::pair<Value, Value>> events_of(const std::string& schedule) {
    std::vector<std::pair<Value, Value>> out;
    for (const EventRecord& e : store->view(schedule)) out.emplace_back(e.title, e.time);
    return out;
  }

  MessageBoxNotices message_boxes{interp(), ""};
};

TEST_F(RealDialogs, ExportCsvWritesTheChosenFileAndEscapeWritesNothing) {
  window->select_schedule("Day one");
  const std::filesystem::path cancelled = folder.path() / "cancelled.csv";
  drive({click(button("Export CSV…")), wait_for(file_dialog), type(cancelled.string()), keys({"Escape"})});
  EXPECT_FALSE(std::filesystem::exists(cancelled));

  const std::filesystem::path file = folder.path() / "day-one.csv";
  // The file name proposed is selected, so typing replaces it.
  drive({click(button("Export CSV…")), wait_for(file_dialog), type(file.string()), keys({"Return"})});
  EXPECT_EQ(test::read_bytes(file), "title,minutes\r\nWelcome,2\r\n\"Talk, with \"\"quotes\"\"\",10\r\n");
}

TEST_F(RealDialogs, ImportCsvReadsTheChosenFileAndSaysHowManyEvents) {
  const std::filesystem::path file = folder.path() / "Sunday.csv";
  test::write_bytes(file, "title,minutes\r\nOpening,3\r\n\"Songs, two\",12\r\n");
  // The file dialog, then the message box that reports the import, acknowledged with Return.
  drive({click(button("Import CSV…")), wait_for(file_dialog), type(file.string()), keys({"Return"}),
         wait_for(message_box), keys({"Return"})});
  EXPECT_EQ(events_of("Sunday"), (std::vector<std::pair<Value, Value>>{{"Opening", 3}, {"Songs, two", 12}}));
  EXPECT_EQ(window->current_schedule(), "Sunday");
  // The keyboard on the schedule imported, its first event selected.
  EXPECT_EQ(interp().call({"focus"}), window->event_table().path());
  EXPECT_EQ(window->selected_event()->title, Value("Opening"));

  // A refused file: the error box, nothing stored. Escape on the chooser imports nothing either.
  const std::filesystem::path bad = folder.path() / "Monday.csv";
  test::write_bytes(bad, "title,minutes\r\nOpening,soon\r\n");
  drive({click(button("Import CSV…")), wait_for(file_dialog), type(bad.string()), keys({"Return"}),
         wait_for(message_box), keys({"Return"})});
  drive({click(button("Import CSV…")), wait_for(file_dialog), keys({"Escape"})});
  EXPECT_EQ(window->schedule_names(), (std::vector<std::string>{"Day one", "Day two", "Sunday"}));
}

TEST_F(RealDialogs, TheAnalysisExportWritesTheChosenFile) {
  store->add_analysis("2024-05-14", "Intro", 300, 330, 30);
  store->add_analysis("2024-05-07", "Talk", 1800, 1700, 0);
  show_tab(1);
  ASSERT_NE(window->analysis_panel(), nullptr);
  const std::filesystem::path file = folder.path() / "all.csv";
  drive({click(button("Export all as CSV…")), wait_for(file_dialog), type(file.string()), keys({"Return"})});
  EXPECT_EQ(test::read_bytes(file),
            "date,title,time_given,time_used,extra_time\r\n"
            "2024-05-07,Talk,1800,1700,0\r\n"
            "2024-05-14,Intro,300,330,30\r\n");
}

TEST_F(RealDialogs, DeletingAnAnalysisDateAsksFirst) {
  store->add_analysis("2024-05-14", "Intro", 300, 330, 30);
  store->add_analysis("2024-05-07", "Talk", 1800, 1700, 0);
  show_tab(1);
  analysis::AnalysisPanel& panel = *window->analysis_panel();
  ASSERT_TRUE(panel.select_date(Value("2024-05-14")));
  // No is the default answer: Return and Escape keep the records; Alt+Y deletes them.
  drive({click(button("Delete date…")), wait_for(message_box), keys({"Escape"})});
  drive({click(button("Delete date…")), wait_for(message_box), keys({"Return"})});
  EXPECT_EQ(store->view_analysis("2024-05-14").size(), 1u);
  drive({click(button("Delete date…")), wait_for(message_box), keys({"alt+y"})});
  EXPECT_TRUE(store->view_analysis("2024-05-14").empty());
  EXPECT_EQ(store->view_analysis("2024-05-07").size(), 1u);
}

TEST_F(RealDialogs, TheColourChooserSetsTheColourAndEscapeKeepsIt) {
  show_tab(2);
  SettingsPanel& settings = window->settings_panel();
  const std::string before = settings.edited("selected_theme");
  // The first "Choose…" is the background colour's.
  const std::string choose = button("Choose…");
  drive({click(choose), wait_for(colour_dialog), keys({"Escape"})});
  EXPECT_EQ(settings.edited("selected_theme"), before);
  // Alt+S goes to the selection field, Control+/ selects its text, Alt+O is OK.
  drive({click(choose), wait_for(colour_dialog), keys({"alt+s", "ctrl+slash"}), type("#123456"),
         keys({"Return", "alt+o"})});
  EXPECT_EQ(settings.edited("selected_theme"), "#123456");
}

TEST_F(RealDialogs, DeletingAScheduleAsksFirstAndNoKeepsIt) {
  window->select_schedule("Day two");
  interp().update();
  // The schedule list has the focus: Delete asks; Escape (and the default, No) keeps it.
  drive({keys({"Delete"}), wait_for(message_box), keys({"Escape"})});
  EXPECT_EQ(window->schedule_names(), (std::vector<std::string>{"Day one", "Day two"}));
  drive({keys({"Delete"}), wait_for(message_box), keys({"Return"})});
  EXPECT_EQ(window->schedule_names(), (std::vector<std::string>{"Day one", "Day two"}));
  drive({keys({"Delete"}), wait_for(message_box), keys({"alt+y"})});
  EXPECT_EQ(window->schedule_names(), (std::vector<std::string>{"Day one"}));
  EXPECT_TRUE(store->view("Day two").empty());
}

}  // namespace
}  // namespace kelvo::app
