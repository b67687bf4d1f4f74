// The schedule timer shared over loopback: what a page receives against what the windows show,
// and a controller's commands against the control window's keys.
#include "share/timer_sharing.h"

#include <gtest/gtest.h>
#include <json-glib/json-glib.h>

#include <memory>
#include <optional>
#include <thread>

#include "kelvo_db/start_log.h"
#include "tests/runtimer/timer_fixture.h"
#include "tests/share/ws_client.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

const std::string view_token = "00112233445566778899aabbccddeeff";
const std::string control_token = "ffeeddccbbaa99887766554433221100";

// A JSON object text read back member by member.
class Json {
 public:
  explicit Json(const std::string& text) : parser(json_parser_new(), g_object_unref) {
    if (json_parser_load_from_data(parser.get(), text.c_str(), -1, nullptr)) {
      object = json_node_get_object(json_parser_get_root(parser.get()));
    }
  }
  std::string text(const char* name) const { return json_object_get_string_member(object, name); }
  bool flag(const char* name) const { return json_object_get_boolean_member(object, name); }
  std::string colour(const char* name) const {
    return json_object_get_string_member(json_object_get_object_member(object, "colours"), name);
  }
  JsonObject* bar() const { return json_object_get_object_member(object, "bar"); }

 private:
  std::unique_ptr<JsonParser, decltype(&g_object_unref)> parser;
  JsonObject* object = nullptr;
};

class Sharing : public RunTimerTest {
 protected:
  void SetUp() override {
    RunTimerTest::SetUp();
    share::ServerOptions o;
    o.view_token = view_token;
    o.control_token = control_token;
    o.pages = folder.path().string();
    server.emplace(o);
    sharing.emplace(*server, interp());
  }
  void TearDown() override {
    sharing.reset();
    server.reset();
    RunTimerTest::TearDown();
  }
  std::unique_ptr<WsClient> connect(const std::string& token) {
    auto client = std::make_unique<WsClient>(server->port(), "/ws?token=" + token,
                                             "http://127.0.0.1:" + std::to_string(server->port()));
    EXPECT_EQ(client->status(), 101);
    return client;
  }
  // The last state a page holds once the server has sent what it has (read until quiet).
  std::optional<std::string> latest_state(WsClient& client) {
    std::optional<std::string> last;
    while (std::optional<Frame> f = client.receive(last ? 150ms : 3000ms)) {
      if (f->opcode == 1 && f->payload.find("\"type\":\"state\"") != std::string::npos) last = f->payload;
    }
    return last;
  }
  void send(WsClient& client, const std::string& command) {
    client.send_text(R"({"command":")" + command + R"(","token":")" + control_token + "\"}");
  }

  std::optional<share::ShareServer> server;
  std::optional<share::TimerSharing> sharing;
};

// The page's state against the windows' own labels, read back from Tk.
void expect_page_shows_the_windows(const std::string& state, TimerScreenOne& t) {
  Json page(state);
  EXPECT_TRUE(page.flag("running"));
  EXPECT_EQ(page.text("title"), TimerScreenOne::event_title->get());
  EXPECT_EQ(page.text("time"), TimerScreenOne::time_str->get());
  EXPECT_EQ(page.text("next"), TimerScreenOne::next_title->get());
  EXPECT_EQ(page.colour("title_fg"), t.title_label->cget("-foreground"));
  EXPECT_EQ(page.colour("title_bg"), t.title_label->cget("-background"));
  EXPECT_EQ(page.colour("time_fg"), t.time_label->cget("-foreground"));
  EXPECT_EQ(page.colour("time_bg"), t.time_label->cget("-background"));
  EXPECT_EQ(page.colour("next_fg"), t.next_label->cget("-foreground"));
  EXPECT_EQ(page.colour("next_bg"), t.next_label->cget("-background"));
  // The second screen shows what the first does.
  EXPECT_EQ(page.colour("title_fg"), t.screentwo->title_label->cget("-foreground"));
  EXPECT_EQ(page.colour("time_bg"), t.screentwo->time_label->cget("-background"));
}

TEST_F(Sharing, APageShowsWhatTheWindowsShowThroughCountingTimeUpAndOvertime) {
  Settings s;
  s.flash_time_up = "Yes";
  s.time_up_sign = "+";
  TimerScreenOne& t = open({{"Keynote", 1}, {"Q&A", 2}}, s);
  sharing->attach(t);
  std::unique_ptr<WsClient> page = connect(view_token);

  std::optional<std::string> state = latest_state(*page);
  ASSERT_TRUE(state);
  Json first(*state);
  EXPECT_EQ(first.text("title"), "Keynote");
  EXPECT_EQ(first.text("time"), "01:00");
  EXPECT_EQ(first.text("next"), "NEXT: Q&A");
  EXPECT_EQ(first.colour("time_fg"), "yellow");
  EXPECT_EQ(first.colour("time_bg"), "navy");
  expect_page_shows_the_windows(*state, t);

  count_ticks(30);
  state = latest_state(*page);
  ASSERT_TRUE(state);
  EXPECT_EQ(Json(*state).text("time"), "00:30");
  EXPECT_FALSE(Json(*state).flag("time_up"));
  expect_page_shows_the_windows(*state, t);

  count_ticks(30);  // 00:29 to 00:01, then the tick that finds no second left
  state = latest_state(*page);
  ASSERT_TRUE(state);
  Json up(*state);
  EXPECT_TRUE(up.flag("time_up"));
  EXPECT_EQ(up.text("title"), "TIME IS UP");
  EXPECT_EQ(up.text("time"), "+00:00");
  EXPECT_EQ(up.text("sign"), "+");
  EXPECT_EQ(up.colour("title_bg"), "red");
  EXPECT_EQ(up.colour("time_fg"), "red");
  EXPECT_EQ(up.colour("time_bg"), "black");
  expect_page_shows_the_windows(*state, t);

  // Overtime: the flash swaps the title's colour each second, and the page with it.
  for (int i = 1; i <= 3; ++i) {
    overtime_ticks(1);
    state = latest_state(*page);
    ASSERT_TRUE(state);
    EXPECT_EQ(Json(*state).text("time"), "+00:0" + std::to_string(i));
    expect_page_shows_the_windows(*state, t);
  }

  // A page that comes late gets the same at once.
  std::unique_ptr<WsClient> late = connect(view_token);
  state = latest_state(*late);
  ASSERT_TRUE(state);
  EXPECT_EQ(Json(*state).text("time"), "+00:03");

  t.timer_destroy();
  state = latest_state(*page);
  ASSERT_TRUE(state);
  EXPECT_FALSE(Json(*state).flag("running"));
}

// With the stages on, the page's time wears the labels' stage colour (dimmed while paused) and
// its bar the windows' share of the time used; without them there is no bar.
TEST_F(Sharing, APageGetsTheStageColourTheDimmingAndTheBar) {
  TimerScreenOne& t = open({{"Talk", 2}});
  t.show_paused = true;
  timer_look::Stages stages;
  stages.warning_at = 90;
  stages.danger_at = 30;
  t.show_stages(stages);
  sharing->attach(t);
  std::unique_ptr<WsClient> page = connect(view_token);
  struct Step {
    int ticks;
    bool pause;
    const char* time_fg;  // as the labels are drawn
    double used;
  } steps[] = {
      {0, false, "yellow", 0.0},      {29, false, "yellow", 29.0 / 120}, {1, false, "orange", 30.0 / 120},
      {60, false, "red", 90.0 / 120}, {0, true, "#7f7f40", 90.0 / 120},  // yellow halfway to navy
  };
  for (const Step& step : steps) {
    count_ticks(step.ticks);
    if (step.pause) t.pause_event();
    std::optional<std::string> state = latest_state(*page);
    ASSERT_TRUE(state);
    SCOPED_TRACE(TimerScreenOne::time_str->get());
    Json shown(*state);
    EXPECT_EQ(shown.colour("time_fg"), step.time_fg);
    EXPECT_EQ(shown.colour("time_fg"), t.screentwo->time_label->cget("-foreground"));
    EXPECT_TRUE(json_object_get_boolean_member(shown.bar(), "shown"));
    EXPECT_DOUBLE_EQ(json_object_get_double_member(shown.bar(), "used"), step.used);
    EXPECT_EQ(json_object_get_string_member(shown.bar(), "colour"),
              std::string(step.pause ? "red" : step.time_fg));  // the bar is not dimmed
  }
}

TEST_F(Sharing, WithoutStagesThePageGetsNoBar) {
  TimerScreenOne& t = open({{"Talk", 2}});
  sharing->attach(t);
  std::unique_ptr<WsClient> page = connect(view_token);
  count_ticks(100);
  std::optional<std::string> state = latest_state(*page);
  ASSERT_TRUE(state);
  EXPECT_FALSE(json_object_get_boolean_member(Json(*state).bar(), "shown"));
  EXPECT_EQ(Json(*state).colour("time_fg"), "yellow");
}

// The snapshot carries where the show stands, as the timer works it out.
TEST_F(Sharing, TheSnapshotCarriesWhereTheShowStands) {
  const auto ten = std::chrono::sys_days{std::chrono::year{2024} / std::chrono::May / 17} + std::chrono::hours(10);
  clock.set_time_of_day(ten);
  TimerScreenOne& t = open({{"Intro", 5}, {"Talk", 10}});
  count_ticks(100);
  t.next_event(t.increment);  // 200 s early
  const share::TimerState state = share::timer_state(t);
  ASSERT_TRUE(state.behind_seconds);
  EXPECT_EQ(*state.behind_seconds, -200);
  const long long ten_epoch = std::chrono::duration_cast<std::chrono::seconds>(ten.time_since_epoch()).count();
  EXPECT_EQ(state.planned_end, ten_epoch + 900);
  EXPECT_EQ(state.projected_end, ten_epoch + 700);
  // The controller page's line: the ends in the local time of 10:15 and 10:11:40.
  EXPECT_EQ(state.standing, "Planned end " + runtimer::end_time_text(ten + std::chrono::seconds(900)) +
                                "  ·  Projected end " + runtimer::end_time_text(ten + std::chrono::seconds(700)) +
                                "  ·  3:20 ahead");
  // And so a page gets it.
  sharing->attach(t);
  std::unique_ptr<WsClient> page = connect(view_token);
  std::optional<std::string> shown = latest_state(*page);
  ASSERT_TRUE(shown);
  EXPECT_EQ(Json(*shown).text("standing"), state.standing);
}

TEST_F(Sharing, TheTicksThatTkFiresReachThePage) {
  clock.use_real_time();
  TimerScreenOne& t = open({{"Talk", 2}});
  sharing->attach(t);
  std::unique_ptr<WsClient> page = connect(view_token);
  ASSERT_TRUE(page->receive_text_containing("02:00"));
  // Tk fires the next tick at its own time, about a second later (or, on a machine busy enough to
  // wake it a second late, a tick that jumps to the clock's value).
  ASSERT_TRUE(pump_until([&] { return TimerScreenOne::time_str->get() != "02:00"; }, 30000ms));
  const std::string ticked = TimerScreenOne::time_str->get();
  EXPECT_TRUE(page->receive_text_containing(ticked, 30000ms)) << ticked;
}

TEST_F(Sharing, AControllersCommandsWorkTheTimerAsItsKeysDo) {
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}, {"C", 5}});
  sharing->attach(t);
  std::unique_ptr<WsClient> controller = connect(control_token);
  auto after = [&](const std::string& command, const std::function<bool()>& done) {
    send(*controller, command);
    return pump_until(done, 5000ms);
  };

  // No event before the first: previous does nothing (the key is unbound there).
  send(*controller, "previous");
  EXPECT_TRUE(after("pause", [&] { return t.pause_value; }));
  EXPECT_EQ(t.index, 0);
  EXPECT_EQ(t.pause_button->cget("-text"), "RESUME");
  EXPECT_TRUE(after("resume", [&] { return !t.pause_value; }));
  EXPECT_EQ(t.pause_button->cget("-text"), "PAUSE");

  count_ticks(20);
  EXPECT_TRUE(after("add_minute", [&] { return t.time_given == 6 * 60; }));
  EXPECT_TRUE(after("subtract_minute", [&] { return t.time_given == 5 * 60; }));
  EXPECT_TRUE(after("add_minute", [&] { return t.time_given == 6 * 60; }));
  EXPECT_TRUE(after("next", [&] { return t.index == 1; }));
  EXPECT_EQ(TimerScreenOne::event_title->get(), "B");

  count_ticks(15);
  EXPECT_TRUE(after("previous", [&] { return t.index == 0; }));
  EXPECT_EQ(TimerScreenOne::event_title->get(), "A");

  // What the store holds is what the keys and menus leave: A with a minute added, then B. The
  // seconds used: the tick of the start, the one a resume runs at once, and those counted here.
  std::vector<AnalysisRecord> written = records();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].title.display(), "A");
  EXPECT_EQ(written[0].time_given.display(), "360");
  EXPECT_EQ(written[0].time_used.display(), "22");
  EXPECT_EQ(written[0].extra_time.display(), "0");
  EXPECT_EQ(written[1].title.display(), "B");
  EXPECT_EQ(written[1].time_given.display(), "300");
  EXPECT_EQ(written[1].time_used.display(), "16");

  // Each start logged with its record: A opened by RUN (the operator's key), B moved to by the page.
  std::vector<StartLogRow> starts = start_log_of_date(*store, date);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].title, Value("A"));
  EXPECT_EQ(starts[0].start.cause, Value("key"));
  EXPECT_EQ(starts[0].record_id, written[0].id);
  EXPECT_EQ(starts[1].title, Value("B"));
  EXPECT_EQ(starts[1].start.cause, Value("page"));
  EXPECT_EQ(starts[1].record_id, written[1].id);
}

// A text as a JSON string, quoted and escaped by json-glib.
std::string json_string(const std::string& text) {
  std::unique_ptr<JsonNode, decltype(&json_node_unref)> node(json_node_new(JSON_NODE_VALUE), json_node_unref);
  json_node_set_string(node.get(), text.c_str());
  std::unique_ptr<gchar, decltype(&g_free)> out(json_to_string(node.get(), FALSE), g_free);
  return out.get();
}

// What the presentation window's banner shows: "" while it is not placed.
std::string on_presentation(const TimerScreenOne& t) {
  if (t.message->banners().size() < 2) return {};
  const tk::Label& banner = t.message->banners()[1];
  if (interp().call({"winfo", "manager", banner.path()}) != "place") return {};
  return interp().call({"set", banner.cget("-textvariable")});
}

TEST_F(Sharing, AControllersMessageShowsOnThePresentationWindowAndEveryPageCarriesIt) {
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}});
  sharing->attach(t);
  std::unique_ptr<WsClient> controller = connect(control_token);
  std::unique_ptr<WsClient> viewer = connect(view_token);
  auto show = [&](const std::string& text) {
    controller->send_text(R"({"command":"show_message","text":)" + json_string(text) + R"(,"token":")" + control_token +
                          "\"}");
  };
  // One too long to show whole on the presentation window is not shown: the page is told why.
  show("<img src=x onerror=alert(1)> \"[exit]\" $x {y} \\ wrap up now, please");  // 62 characters
  std::optional<std::string> reply;
  ASSERT_TRUE(pump_until(
      [&] {
        while (std::optional<Frame> f = controller->receive(0ms)) {
          if (f->payload.find("\"refused\"") != std::string::npos) reply = f->payload;
        }
        return reply.has_value();
      },
      5000ms));
  EXPECT_EQ(Json(*reply).text("reason"), "Too long to show whole on the presentation window");
  EXPECT_EQ(Json(*reply).text("command"), "show_message");
  EXPECT_FALSE(t.message->shown());
  // One that fits shows as its letters, whole, on the window and on every page.
  const std::string hostile = "<b>x</b> \"[exit]\" $x {y} \\ \u05e9\u05dc\u05d5\u05dd";
  show(hostile);
  ASSERT_TRUE(pump_until([&] { return t.message->text() == hostile; }, 5000ms));
  EXPECT_EQ(on_presentation(t), hostile);
  std::optional<std::string> seen = latest_state(*viewer);
  ASSERT_TRUE(seen);
  EXPECT_EQ(Json(*seen).text("message"), hostile);

  // A preset key on the control window reaches the pages as well; the message stays on NEXT.
  press_keys_in_control_window({"1", "Right"});
  ASSERT_EQ(t.index, 1);
  seen = latest_state(*viewer);
  ASSERT_TRUE(seen);
  EXPECT_EQ(Json(*seen).text("message"), "Wrap up");

  send(*controller, "clear_message");
  ASSERT_TRUE(pump_until([&] { return !t.message->shown(); }, 5000ms));
  EXPECT_EQ(on_presentation(t), "");
  seen = latest_state(*viewer);
  ASSERT_TRUE(seen);
  EXPECT_EQ(Json(*seen).text("message"), "");
}

// A NUL in a message, from a controller page or from the control window, is shown as its mark on
// the window and on every page: the text goes on past it.
TEST_F(Sharing, AMessageWithANulShowsItMarkedOnTheWindowAndThePages) {
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}});
  sharing->attach(t);
  std::unique_ptr<WsClient> controller = connect(control_token);
  std::unique_ptr<WsClient> viewer = connect(view_token);
  struct Case {
    const char* what;
    std::string json_text;  // sent by the controller; "" for the control window's own
    std::string shown;      // on the banner and the pages
  };
  const Case cases[] = {
      {"a NUL escaped in the JSON", R"("a\u0000b")", "a\u2400b"},
      {"NULs first and last", R"("\u0000a\u0000")", "\u2400a\u2400"},
      {"an escaped backslash before u0000", R"("a\\u0000b")", "a\\u0000b"},
      {"a NUL in a message shown on the control window", "", "x\u2400y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.json_text.empty()) {
      t.message->show(std::string("x\0y", 3));
    } else {
      controller->send_text(R"({"command":"show_message","text":)" + c.json_text + R"(,"token":")" + control_token +
                            "\"}");
    }
    ASSERT_TRUE(pump_until([&] { return on_presentation(t) == c.shown; }, 5000ms)) << on_presentation(t);
    EXPECT_EQ(t.message->banners()[0].cget("-text"), c.shown);
    std::optional<std::string> seen = latest_state(*viewer);
    ASSERT_TRUE(seen);
    EXPECT_EQ(Json(*seen).text("message"), c.shown);
  }
}

// NEXT at the last event: refused by the run's table of commands, with the same words to the page
// that sent it, to a caller in the program and on the status line.
TEST_F(Sharing, NextAtTheLastEventIsRefusedTheSameWayToEveryCaller) {
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}});
  t.next_event(t.increment);
  sharing->attach(t);
  std::unique_ptr<WsClient> controller = connect(control_token);
  send(*controller, "next");
  ASSERT_TRUE(pump_until([&] { return !t.brief_notice().empty(); }, 5000ms));
  const std::string refusal = "No event after the last.";
  EXPECT_EQ(t.brief_notice(), refusal);
  EXPECT_EQ(t.index, 1);
  EXPECT_EQ(t.status_label->cget("-text"), refusal);
  std::optional<std::string> state = latest_state(*controller);
  ASSERT_TRUE(state);
  EXPECT_EQ(Json(*state).text("notice"), refusal);
  const runtimer::CommandAnswer direct = t.run_command(runtimer::RunCommand::next);
  EXPECT_FALSE(direct.runs);
  EXPECT_EQ(direct.refusal, refusal);
  EXPECT_EQ(t.index, 1);
}

TEST_F(Sharing, CommandsTheControlWindowWouldRefuseDoNothing) {
  TimerScreenOne& t = open({{"Only", 1}});
  sharing->attach(t);
  std::unique_ptr<WsClient> controller = connect(control_token);
  // One whole minute left: the subtract menu offers nothing to take away.
  send(*controller, "subtract_minute");
  send(*controller, "next");
  send(*controller, "previous");
  EXPECT_TRUE(pump_until([&] { return false; }, 300ms) == false);
  EXPECT_EQ(t.time_given, 60);
  EXPECT_EQ(t.index, 0);

  count_ticks(60);  // time is up: pause and the time menus are off
  ASSERT_GT(t.time_up_t, 0);
  send(*controller, "pause");
  send(*controller, "add_minute");
  pump_for(300ms);
  EXPECT_FALSE(t.pause_value);
  EXPECT_EQ(t.time_given, 60);
}

TEST_F(Sharing, ARunOfMinuteCommandsIsOneChangeOfTheirSumTakenAsEachInTurnWouldBe) {
  TimerScreenOne& t = open({{"Talk", 5}});
  sharing->attach(t);
  // What the add and subtract menus' variables are set to: one write per change of the time.
  if (!t.subract_option) t.subract_option = std::make_unique<tk::IntVar>(interp());
  std::vector<std::string> changes;
  std::string note = interp().create_command([&](const std::vector<std::string>& words) {
    changes.push_back(words.at(0) + " " + interp().call({"set", words.at(0)}));
    return std::string();
  });
  for (const tk::IntVar* v : {&*t.add_option, &*t.subract_option}) {
    interp().call({"trace", "add", "variable", v->name(), "write", note});
  }
  const std::string add = t.add_option->name() + " ";
  const std::string subtract = t.subract_option->name() + " ";
  struct Case {
    const char* what;
    std::vector<std::string> commands;
    int minutes_given;  // afterwards
    std::vector<std::string> changes;
  } cases[] = {
      // 5 minutes (about 299 s left): four more, one change.
      {"adds and subtracts",
       {"add_minute", "add_minute", "subtract_minute", "add_minute", "subtract_minute", "add_minute", "add_minute",
        "subtract_minute", "add_minute", "add_minute"},
       9,
       {add + "4"}},
      // About 539 s left: a minute is taken while two or more are left, seven times; not the rest.
      {"more taken away than is left", std::vector<std::string>(10, "subtract_minute"), 2, {subtract + "7"}},
      // About 119 s left: the first two are refused, the add makes room for the last.
      {"refused, then taken", {"subtract_minute", "subtract_minute", "add_minute", "subtract_minute"}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    changes.clear();
    std::unique_ptr<WsClient> controller = connect(control_token);  // a burst of its own
    for (const std::string& command : c.commands) send(*controller, command);
    // All of them wait at the server before the event loop takes any.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (server->waiting_commands() < c.commands.size() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(server->waiting_commands(), c.commands.size());
    ASSERT_TRUE(pump_until([&] { return server->waiting_commands() == 0; }, 5000ms));
    pump_for(50ms);
    EXPECT_EQ(t.time_given, c.minutes_given * 60);
    EXPECT_EQ(changes, c.changes);
  }
  for (const tk::IntVar* v : {&*t.add_option, &*t.subract_option}) {
    interp().call({"trace", "remove", "variable", v->name(), "write", note});
  }
}

TEST_F(Sharing, CommandsWaitingRunInSlicesBetweenTheEventLoopsOtherWorkEachOnceInOrder) {
  // A server that takes 2,000 commands from one page at once.
  sharing.reset();
  server.reset();
  share::ServerOptions o;
  o.view_token = view_token;
  o.control_token = control_token;
  o.pages = folder.path().string();
  o.command_burst = 5000;
  o.max_queued_commands = 5000;
  server.emplace(o);
  sharing.emplace(*server, interp());
  TimerScreenOne& t = open({{"Talk", 5}});
  sharing->attach(t);
  std::vector<std::string> shown;
  std::string note = interp().create_command([&](const std::vector<std::string>&) {
    shown.push_back(t.message->text());
    return std::string();
  });
  std::unique_ptr<WsClient> controller = connect(control_token);
  constexpr std::size_t count = 2000;
  for (std::size_t i = 0; i < count; ++i) {
    controller->send_text(R"({"command":"show_message","text":"#)" + std::to_string(i) + R"(","token":")" +
                          control_token + "\"}");
  }
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (server->waiting_commands() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(server->waiting_commands(), count);
  t.message->show("before");  // makes the banners, so the trace below has its variable
  interp().call({"trace", "add", "variable", t.message->banners()[0].cget("-textvariable"), "write", note});
  shown.clear();
  // One turn of the event loop runs one slice: some of the commands, not all.
  while (server->waiting_commands() == count && std::chrono::steady_clock::now() < deadline) {
    interp().do_one_event(true);
  }
  EXPECT_GT(server->waiting_commands(), 0u);
  EXPECT_LT(shown.size(), count);
  // The rest in later turns, each once, in order.
  ASSERT_TRUE(pump_until([&] { return t.message->text() == "#" + std::to_string(count - 1); }, 20000ms));
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < count; ++i) expected.push_back("#" + std::to_string(i));
  EXPECT_EQ(shown, expected);
}

}  // namespace
}  // namespace kelvo::test
