// The real kelvo program as a user meets it: started on a fresh database, driven with real
// key presses and clicks through the X server, and its database file read afterwards.
#include <gtest/gtest.h>
#include <json-glib/json-glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

#include "kelvo_db/kelvo_db.h"
#include "kelvo_db/schedule_clocks.h"
#include "tests/app/app_test_support.h"
#include "tests/support/tk_environment.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

class Program : public TkTest {
 protected:
  // The program's environment: its own data folder, so no real user's database is touched.
  std::vector<std::string> environment() const { return {"XDG_DATA_HOME=" + (folder.path() / "data").string()}; }
  std::string err() const { return read_bytes(folder.path() / "stderr.txt"); }
  TempFolder folder;
};

// A TCP port on loopback that nothing listens on now.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

// A string member of a JSON object's text; "<none>" when it is not one.
std::string member(const std::string& json, const char* name) {
  std::unique_ptr<JsonParser, decltype(&g_object_unref)> parser(json_parser_new(), g_object_unref);
  if (!json_parser_load_from_data(parser.get(), json.c_str(), -1, nullptr)) return "<none>";
  JsonNode* root = json_parser_get_root(parser.get());
  if (!root || !JSON_NODE_HOLDS_OBJECT(root)) return "<none>";
  JsonNode* node = json_object_get_member(json_node_get_object(root), name);
  if (!node || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_STRING) return "<none>";
  return json_node_get_string(node);
}

TEST_F(Program, RunsTheExampleScheduleAndRecordsTheEventThatCountedOverTenSeconds) {
  const std::filesystem::path db = folder.path() / "fresh.db";
  Child kelvo({KELVO_EXECUTABLE, "--db", db.string()}, environment(), folder.path() / "stderr.txt", {});

  // F5 runs the first event of the example schedule, which has the focus at start-up.
  const auto before_run = std::chrono::steady_clock::now();
  press_keys_in_window("Kelvo", {"F5"});
  // A click on the control window, as an operator makes sure it has the focus, then its keys.
  const std::filesystem::path scratch = folder.path() / "xdotool.txt";
  click_in_leftmost_window("Timer", 400, 300, scratch);
  // The one real wait: the first event must count more than 10 seconds to be recorded.
  std::this_thread::sleep_for(12s);
  press_keys_in_leftmost_window("Timer", {"Right", "Escape"}, scratch);
  // No more than the seconds between F5 and the keys (xdotool is slow on a loaded machine).
  const auto counted_at_most =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - before_run).count() + 1;
  press_keys_in_window("Kelvo", {"ctrl+q"});
  ASSERT_EQ(kelvo.wait(20s, pump_once), 0) << err();

  KelvoDb store(db.string());
  std::vector<DateRecord> dates = store.load_dates();
  ASSERT_EQ(dates.size(), 1u) << err();
  std::vector<AnalysisRecord> records = store.view_analysis(dates[0].date);
  ASSERT_EQ(records.size(), 1u);  // the second event counted too briefly to be recorded
  EXPECT_EQ(records[0].title, Value("Welcome"));
  EXPECT_EQ(records[0].time_given, Value(120));
  ASSERT_TRUE(records[0].time_used.is_integer());
  EXPECT_GE(records[0].time_used.integer(), 11);
  EXPECT_LE(records[0].time_used.integer(), counted_at_most);
  EXPECT_EQ(records[0].extra_time, Value(0));
  EXPECT_EQ(dates[0].date.text().size(), 10u);  // YYYY-MM-DD
}

// The schedule buttons reached with Tab from the schedule list, which has the focus at start-up:
// New, Rename, Delete, Import CSV, Export CSV. Tk's own file dialogs answer with a typed path.
TEST_F(Program, ExportsAScheduleToCsvAndImportsItAgainThroughTheRealFileDialogs) {
  const std::filesystem::path db = folder.path() / "fresh.db";
  const std::filesystem::path csv = folder.path() / "Copy.csv";
  Child kelvo({KELVO_EXECUTABLE, "--db", db.string()}, environment(), folder.path() / "stderr.txt", {});
  auto dialog = [](const std::string& kind) {
    return std::vector<std::string>{"timeout",     "20", "xdotool",        "search", "--sync", "--onlyvisible",
                                    "--classname", kind, "windowactivate", "--sync", "%1"};
  };
  auto typed = [](const std::string& text) {
    return std::vector<std::string>{"xdotool", "type", "--delay", "15", text};
  };

  press_keys_in_window("Kelvo", {"Tab", "Tab", "Tab", "Tab", "Tab", "space"});  // Export CSV…
  ASSERT_EQ(run_program(dialog("__tk_filedialog")), 0) << err();
  ASSERT_EQ(run_program(typed(csv.string())), 0);
  ASSERT_EQ(run_program({"xdotool", "key", "Return"}), 0);
  ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(csv); }, 10s)) << err();
  EXPECT_EQ(read_bytes(csv), "title,minutes\r\nWelcome,2\r\nOpening talk,10\r\nQuestions,5\r\nThanks and close,1\r\n");

  press_keys_in_window("Kelvo", {"shift+Tab", "space"});  // back to Import CSV…
  ASSERT_EQ(run_program(dialog("__tk_filedialog")), 0) << err();
  ASSERT_EQ(run_program(typed(csv.string())), 0);
  ASSERT_EQ(run_program({"xdotool", "key", "Return"}), 0);
  ASSERT_EQ(run_program(dialog("__tk__messagebox")), 0) << err();  // "Imported 4 events ..."
  ASSERT_EQ(run_program({"xdotool", "key", "Return"}), 0);
  press_keys_in_window("Kelvo", {"ctrl+q"});
  ASSERT_EQ(kelvo.wait(20s, pump_once), 0) << err();

  KelvoDb store(db.string());
  std::vector<std::pair<Value, Value>> copied;
  for (const EventRecord& e : store.view("Copy")) copied.emplace_back(e.title, e.time);
  EXPECT_EQ(copied, (std::vector<std::pair<Value, Value>>{
                        {"Welcome", 2}, {"Opening talk", 10}, {"Questions", 5}, {"Thanks and close", 1}}));
}

// Alt+A shows the Analysis tab with the newest date chosen and the focus on the tabs; Tab goes
// on to the list of dates, Delete date, Delete all, Export date and Export all.
TEST_F(Program, ExportsEveryTimingRecordThroughTheRealFileDialog) {
  const std::filesystem::path db = folder.path() / "records.db";
  {
    KelvoDb store(db.string());
    store.add_analysis("2024-05-14", "Intro", 300, 330, 30);
    store.add_analysis("2024-05-07", "Talk", 1800, 1700, 0);
  }
  const std::filesystem::path csv = folder.path() / "all.csv";
  Child kelvo({KELVO_EXECUTABLE, "--db", db.string()}, environment(), folder.path() / "stderr.txt", {});
  press_keys_in_window("Kelvo", {"alt+a"});
  pump_for(1s);  // the tab is built when first shown, in the other program: nothing here to wait on
  press_keys_in_window("Kelvo", {"Tab", "Tab", "Tab", "Tab", "Tab", "space"});
  ASSERT_EQ(run_program({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--classname",
                         "__tk_filedialog", "windowactivate", "--sync", "%1"}),
            0)
      << err();
  ASSERT_EQ(run_program({"xdotool", "type", "--delay", "15", csv.string()}), 0);
  ASSERT_EQ(run_program({"xdotool", "key", "Return"}), 0);
  ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(csv); }, 10s)) << err();
  press_keys_in_window("Kelvo", {"ctrl+q"});
  ASSERT_EQ(kelvo.wait(20s, pump_once), 0) << err();
  EXPECT_EQ(read_bytes(csv),
            "date,title,time_given,time_used,extra_time\r\n"
            "2024-05-07,Talk,1800,1700,0\r\n"
            "2024-05-14,Intro,300,330,30\r\n");
}

// Sharing on in the stored settings: gear drives the program's schedule timer over HTTP with
// curl, reads back what its windows show, and a viewing token commands nothing.
TEST_F(Program, TheHttpApiRunsTheProgramsScheduleTimer) {
  const std::filesystem::path db = folder.path() / "shared.db";
  const int port = free_port();
  ASSERT_GT(port, 0);
  const std::string view = "00112233445566778899aabbccddeeff", control = "ffeeddccbbaa99887766554433221100";
  {
    KelvoDb store(db.string());
    store.add("Keynote", 2, "Show");
    store.add("Q&A", 3, "Show");
    store.add_settings("share_reach", "This computer only");
    store.add_settings("share_port", std::to_string(port));
    store.add_settings("share_view_token", view);
    store.add_settings("share_control_token", control);
  }
  Child kelvo({KELVO_EXECUTABLE, "--db", db.string()}, environment(), folder.path() / "stderr.txt", {});
  const std::string api = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/";
  auto state = [&] {
    return program_output({"curl", "-s", "--max-time", "10", "-H", "Authorization: Bearer " + view, api + "state"});
  };
  // The answer's body and its status after it, on a line of its own.
  auto post = [&](const std::string& token, const std::string& command, const std::string& body) {
    return program_output({"curl", "-s", "--max-time", "10", "-w", "\n%{http_code}", "-X", "POST", "-H",
                           "Authorization: Bearer " + token, "-H", "Content-Type: application/json", "--data-binary",
                           body, api + command});
  };
  auto state_has = [&](const char* name, const std::string& value) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (member(s = state(), name) == value) return true;
      pump_for(50ms);
    }
    ADD_FAILURE() << name << " is not " << value << " in " << s << err();
    return false;
  };

  // The server answers once the main window is up; F5 runs the first event of the schedule.
  ASSERT_TRUE(state_has("time", ""));
  press_keys_in_window("Kelvo", {"F5"});
  ASSERT_TRUE(state_has("title", "Keynote"));
  auto status = [](const std::string& answer) { return answer.substr(answer.rfind('\n') + 1); };
  EXPECT_EQ(post(control, "next", ""), "{\"command\":\"next\",\"result\":\"ran\"}\n200");
  EXPECT_TRUE(state_has("title", "Q&A"));
  EXPECT_EQ(status(post(control, "pause", "")), "200");
  EXPECT_TRUE(state_has("stage", "paused"));
  EXPECT_EQ(status(post(control, "toggle", "")), "200");
  EXPECT_TRUE(state_has("stage", "counting"));
  EXPECT_EQ(status(post(control, "message", "{\"text\":\"Wrap up\"}")), "200");
  EXPECT_TRUE(state_has("message", "Wrap up"));
  const std::string refused = post(view, "previous", "");
  EXPECT_EQ(status(refused), "403") << refused;
  EXPECT_EQ(member(state(), "title"), "Q&A");

  press_keys_in_leftmost_window("Timer", {"Escape"}, folder.path() / "xdotool.txt");
  ASSERT_TRUE(state_has("time", ""));
  press_keys_in_window("Kelvo", {"ctrl+q"});
  EXPECT_EQ(kelvo.wait(20s, pump_once), 0) << err();
}

TEST_F(Program, ADatabaseThatCannotBeOpenedGivesADialogAndExitsLeavingTheFile) {
  const std::filesystem::path db = folder.path() / "garbage.db";
  const std::string bytes = std::string(2048, 'g') + " this is no database";
  write_bytes(db, bytes);
  Child kelvo({KELVO_EXECUTABLE, "--db", db.string()}, environment(), folder.path() / "stderr.txt", {});
  // The real dialog: it waits for the operator, who acknowledges it with Return.
  press_keys_in_window("Kelvo: database error", {"Return"});
  EXPECT_EQ(kelvo.wait(10s, pump_once), 1);
  EXPECT_EQ(read_bytes(db), bytes);
  EXPECT_NE(err().find(db.string()), std::string::npos) << err();
  EXPECT_NE(err().find("file is not a database"), std::string::npos) << err();
}

TEST_F(Program, WithoutADisplayItSaysSoInOneLine) {
  Child kelvo({KELVO_EXECUTABLE}, {"DISPLAY=", "XDG_DATA_HOME=" + folder.path().string()}, folder.path() / "stderr.txt",
              {});
  EXPECT_EQ(kelvo.wait(10s, pump_once), 1);
  std::string said = err();
  EXPECT_NE(said.find("no display"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "kelvo"));  // nothing made
}

// A planned start on the command line: stored for the schedule before the window shows it; a
// time that is no time of day ends the start at once, naming the forms.
TEST_F(Program, TakesThePlannedStartOfASchedule) {
  for (const char* bad : {"25:00", "9.30", "12:60", "soon"}) {
    Child kelvo({KELVO_EXECUTABLE, "--schedule", "Example", "--start", bad}, std::vector<std::string>{"DISPLAY="},
                folder.path() / "stderr.txt", {});
    EXPECT_EQ(kelvo.wait(10s, pump_once), 2) << bad;
    EXPECT_NE(err().find("HH:MM on the 24-hour clock"), std::string::npos) << err();
  }
  const std::filesystem::path db = folder.path() / "fresh.db";
  Child kelvo(
      {KELVO_EXECUTABLE, "--db", db.string(), "--schedule", "Example", "--start", "23:30", "--date", "2027-05-14"},
      environment(), folder.path() / "stderr.txt", {});
  press_keys_in_window("Kelvo", {"ctrl+q"});
  ASSERT_EQ(kelvo.wait(20s, pump_once), 0) << err();
  KelvoDb store(db.string());
  EXPECT_EQ(schedule_clock(store, "Example"),
            (ScheduleClock{.start = 23 * 60 + 30, .date = CalendarDate{2027, 5, 14}}));
}

// Every label's text of the application (the textvariable's value where it has one), in tree
// order: the timer's windows among them.
const char* const label_texts =
    "proc kelvo_labels {w} {"
    "  set out {};"
    "  foreach c [winfo children $w] {"
    "    if {[winfo class $c] in {Label TLabel}} {"
    "      set v [$c cget -textvariable];"
    "      lappend out [expr {$v ne {} ? [set ::$v] : [$c cget -text]}]"
    "    };"
    "    lappend out {*}[kelvo_labels $c]"
    "  };"
    "  return $out"
    "};"
    "kelvo_labels .";

// RUN before the planned start: the windows count to it under the schedule's title, and the
// first event starts by itself once it is there, not before.
TEST_F(Program, CountsToThePlannedStartAndStartsTheFirstEventByItself) {
  // The first whole minute at least 20 seconds ahead, with its date (past midnight, tomorrow's).
  const std::time_t start = (std::time(nullptr) + 20 + 59) / 60 * 60;
  std::tm local{};
  localtime_r(&start, &local);
  char hh_mm[8];
  char day[16];
  std::strftime(hh_mm, sizeof hh_mm, "%H:%M", &local);
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  const std::filesystem::path db = folder.path() / "fresh.db";
  Child kelvo(
      {KELVO_EXECUTABLE, "--db", db.string(), "--allow-send", "--schedule", "Example", "--start", hh_mm, "--date", day},
      environment(), folder.path() / "stderr.txt", {});
  press_keys_in_window("Kelvo", {"F5"});
  ASSERT_EQ(run_program({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Timer$"}), 0)
      << err();
  const std::string self = interp().call({"tk", "appname"});
  auto texts = [&] {
    for (const std::string& name : interp().split_list(interp().call({"winfo", "interps"}))) {
      if (name == self) continue;
      try {
        return interp().split_list(interp().call({"send", name, label_texts}));
      } catch (const tk::TclError&) {
        // Another program's interpreter, or one gone.
      }
    }
    return std::vector<std::string>{};
  };
  auto shows = [](const std::vector<std::string>& shown, const std::string& text) {
    return std::find(shown.begin(), shown.end(), text) != shown.end();
  };
  auto counting_to_start = [](const std::vector<std::string>& shown) {
    return std::any_of(shown.begin(), shown.end(), [](const std::string& t) { return t.rfind("Starts in ", 0) == 0; });
  };
  std::vector<std::string> shown;
  ASSERT_TRUE(pump_until([&] { return counting_to_start(shown = texts()); }, 20s)) << err();
  EXPECT_TRUE(shows(shown, "Example"));
  EXPECT_TRUE(shows(shown, "NEXT: Welcome"));
  EXPECT_FALSE(shows(shown, "Welcome"));
  ASSERT_TRUE(pump_until([&] { return shows(shown = texts(), "Welcome"); }, 120s)) << err();
  std::string all;
  for (const std::string& t : shown) all += t + " | ";
  EXPECT_GE(std::time(nullptr), start) << all;  // by itself at its time, never before it
  EXPECT_FALSE(counting_to_start(shown));
  EXPECT_TRUE(shows(shown, "NEXT: Opening talk"));
  press_keys_in_window("Kelvo", {"ctrl+q"});
  ASSERT_EQ(kelvo.wait(20s, pump_once), 0) << err();
}

TEST_F(Program, HelpAndVersionNeedNoDisplay) {
  for (const char* flag : {"--help", "--version"}) {
    Child kelvo({KELVO_EXECUTABLE, flag}, std::vector<std::string>{"DISPLAY="}, folder.path() / "stderr.txt", {});
    EXPECT_EQ(kelvo.wait(10s, pump_once), 0) << flag;
  }
}

}  // namespace
}  // namespace kelvo::test
