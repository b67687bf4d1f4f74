// The HTTP API as gear uses it: curl against a real sharing server and a real schedule timer.
// Who may read and who may command, each command on the windows, and the event stream.
#include <gtest/gtest.h>
#include <json-glib/json-glib.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "share/timer_sharing.h"
#include "tests/runtimer/timer_fixture.h"
#include "tests/support/child_process.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

const std::string view_token = "00112233445566778899aabbccddeeff";
const std::string control_token = "ffeeddccbbaa99887766554433221100";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Answer {
  int status = 0;
  std::string head;
  std::string body;
};

// A JSON object read back member by member.
class Json {
 public:
  explicit Json(const std::string& text) : parser(json_parser_new(), g_object_unref) {
    if (json_parser_load_from_data(parser.get(), text.c_str(), -1, nullptr) && json_parser_get_root(parser.get()) &&
        JSON_NODE_HOLDS_OBJECT(json_parser_get_root(parser.get()))) {
      object = json_node_get_object(json_parser_get_root(parser.get()));
    }
  }
  bool valid() const { return object != nullptr; }
  std::string text(const char* name) const {
    return object && json_object_has_member(object, name) ? json_object_get_string_member(object, name) : "<none>";
  }
  std::optional<long long> number(const char* name) const { return number_of(object, name); }
  bool flag(const char* name) const { return object && json_object_get_boolean_member(object, name); }
  JsonArray* events() const { return object ? json_object_get_array_member(object, "events") : nullptr; }
  static std::optional<long long> number_of(JsonObject* o, const char* name) {
    if (!o || !json_object_has_member(o, name) || json_object_get_null_member(o, name)) return std::nullopt;
    return json_object_get_int_member(o, name);
  }

 private:
  std::unique_ptr<JsonParser, decltype(&g_object_unref)> parser;
  JsonObject* object = nullptr;
};

class Api : public RunTimerTest {
 protected:
  void SetUp() override {
    RunTimerTest::SetUp();
    share::ServerOptions o = options();
    // The commands of a test come as fast as curl starts; the allowance has a test of its own.
    o.command_burst = 1000;
    serve(o);
  }
  share::ServerOptions options() const {
    share::ServerOptions o;
    o.view_token = view_token;
    o.control_token = control_token;
    o.pages = folder.path().string();
    o.allowed_origin = "https://deck.example:8443";
    return o;
  }
  void serve(const share::ServerOptions& o) {
    sharing.reset();
    server.reset();
    server.emplace(o);
    sharing.emplace(*server, interp());
  }
  void TearDown() override {
    sharing.reset();
    server.reset();
    RunTimerTest::TearDown();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server->port()) + path; }
  // curl with these arguments and the address; the event loop turns while it waits (the
  // commands run there).
  Answer curl(std::vector<std::string> arguments, const std::string& path) {
    const std::filesystem::path head = folder.path() / "head", body = folder.path() / "body";
    std::vector<std::string> argv{"curl",        "-s", "--max-time",  "30", "-D",
                                  head.string(), "-o", body.string(), "-w", "%{http_code}"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(url(path));
    const std::filesystem::path code = folder.path() / "code";
    int fd = ::open(code.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Child child(argv, fd, -1);
    ::close(fd);
    EXPECT_EQ(child.wait(60s, [] { pump_once(); }), 0) << "curl did not end";
    Answer a;
    const std::string status = read_file(code);
    a.status = status.empty() ? 0 : std::stoi(status);
    a.head = read_file(head);
    a.body = read_file(body);
    return a;
  }
  static std::vector<std::string> bearer(const std::string& token) { return {"-H", "Authorization: Bearer " + token}; }
  Answer post(const std::string& command, const std::string& body = {}) {
    std::vector<std::string> a = bearer(control_token);
    a.insert(a.end(), {"-X", "POST", "-H", "Content-Type: application/json", "--data-binary", body});
    return curl(a, "/api/v1/" + command);
  }
  Json state() {
    Answer a = curl(bearer(view_token), "/api/v1/state");
    EXPECT_EQ(a.status, 200) << a.body;
    return Json(a.body);
  }

  std::optional<share::ShareServer> server;
  std::optional<share::TimerSharing> sharing;
};

// The state against the presentation window, through the count, the stages, a pause and
// overtime; the events with the times the run knows.
TEST_F(Api, TheStateIsWhatThePresentationWindowShows) {
  TimerScreenOne& t = open({{"Keynote", 2}, {"Q&A", 3}});
  timer_look::Stages stages;
  stages.warning_at = 60;
  stages.danger_at = 30;
  t.show_stages(stages);
  sharing->attach(t);
  struct Step {
    std::function<void()> act;
    const char* time;
    long long remaining;
    const char* stage;
  } steps[] = {
      {[] {}, "02:00", 120, "counting"},
      {[&] { count_ticks(60); }, "01:00", 60, "warning"},
      {[&] { count_ticks(30); }, "00:30", 30, "danger"},
      {[&] { t.pause_event(); }, "00:30", 30, "paused"},
      {[&] { t.pause_event(); }, "00:29", 29, "danger"},
      {[&] { count_ticks(29); }, "00:00", 0, "time up"},
      {[&] { overtime_ticks(5); }, "00:05", -5, "time up"},
  };
  for (const Step& step : steps) {
    step.act();
    t.end_loop();  // the ticks are the test's alone: none fires while curl runs
    Json s = state();
    SCOPED_TRACE(step.stage);
    EXPECT_EQ(t.screentwo->time_label->cget("-textvariable"), TimerScreenOne::time_str->name());
    EXPECT_EQ(s.text("time"), TimerScreenOne::time_str->get());  // as the presentation window shows it
    EXPECT_EQ(s.text("time"), step.time);
    EXPECT_EQ(s.number("remaining"), step.remaining);
    EXPECT_EQ(s.text("stage"), step.stage);
    EXPECT_EQ(s.text("title"), TimerScreenOne::event_title->get());
    EXPECT_EQ(s.text("next"), "NEXT: Q&A");
    EXPECT_EQ(s.text("message"), "");
    EXPECT_TRUE(s.number("behind"));
  }
  t.next_event(1);
  t.end_loop();
  Json s = state();
  EXPECT_EQ(s.text("title"), "Q&A");
  JsonArray* events = s.events();
  ASSERT_TRUE(events);
  ASSERT_EQ(json_array_get_length(events), 2u);
  JsonObject* first = json_array_get_object_element(events, 0);
  JsonObject* second = json_array_get_object_element(events, 1);
  EXPECT_STREQ(json_object_get_string_member(first, "title"), "Keynote");
  EXPECT_EQ(Json::number_of(first, "planned_seconds"), 120);
  EXPECT_FALSE(json_object_get_boolean_member(first, "current"));
  EXPECT_TRUE(json_object_get_boolean_member(second, "current"));
  ASSERT_TRUE(Json::number_of(first, "planned_start"));
  EXPECT_EQ(Json::number_of(second, "planned_start"), *Json::number_of(first, "planned_start") + 120);
  EXPECT_EQ(Json::number_of(first, "started"), Json::number_of(first, "planned_start"));
  ASSERT_TRUE(Json::number_of(first, "ended"));  // the keynote left, the Q&A begun since
  EXPECT_TRUE(Json::number_of(second, "started"));
  EXPECT_FALSE(Json::number_of(second, "ended"));
  EXPECT_EQ(Json::number_of(second, "given_seconds"), 180);
  EXPECT_TRUE(s.number("behind"));
}

// Every way in that is not a command with the control token in its header: refused with a
// JSON error, and the timer does nothing.
TEST_F(Api, OnlyTheControlTokenInTheHeaderCommands) {
  TimerScreenOne& t = open({{"Keynote", 2}, {"Q&A", 3}});
  sharing->attach(t);
  const std::string port = std::to_string(server->port());
  const std::filesystem::path not_utf8 = folder.path() / "not_utf8.json";
  std::ofstream(not_utf8) << "{\"text\":\"\xc3\x28\"}";
  const std::filesystem::path huge = folder.path() / "huge.json";
  {
    std::ofstream out(huge);
    out << "{\"text\":\"" << std::string(10 * 1024 * 1024, 'a') << "\"}";
  }
  const std::string auth = "Authorization: Bearer " + control_token;
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string path;
    int status;
    const char* error;  // a part of the JSON error
  } cases[] = {
      {"no token", {"-X", "POST"}, "/api/v1/pause", 401, "A token is needed"},
      {"a wrong token", {"-X", "POST", "-H", "Authorization: Bearer 0123"}, "/api/v1/pause", 403, "Wrong token"},
      {"the viewing token",
       {"-X", "POST", "-H", "Authorization: Bearer " + view_token},
       "/api/v1/next",
       403,
       "control token"},
      {"the control token in the address",
       {"-X", "POST"},
       "/api/v1/next?token=" + control_token,
       403,
       "Authorization header"},
      {"in the address and the header",
       {"-X", "POST", "-H", auth},
       "/api/v1/next?token=" + control_token,
       403,
       "Authorization header"},
      {"bad JSON", {"-X", "POST", "-H", auth, "--data-binary", "{\"minutes\":"}, "/api/v1/add", 400, "Malformed JSON"},
      {"not an object", {"-X", "POST", "-H", auth, "--data-binary", "[1]"}, "/api/v1/add", 400, "object"},
      {"minutes of the wrong type",
       {"-X", "POST", "-H", auth, "--data-binary", "{\"minutes\":\"5\"}"},
       "/api/v1/add",
       400,
       "whole number"},
      {"no minutes at all",
       {"-X", "POST", "-H", auth, "--data-binary", "{\"minutes\":0}"},
       "/api/v1/subtract",
       400,
       "whole number"},
      {"a message without text", {"-X", "POST", "-H", auth, "--data-binary", "{}"}, "/api/v1/message", 400, "text"},
      {"invalid UTF-8",
       {"-X", "POST", "-H", auth, "--data-binary", "@" + not_utf8.string()},
       "/api/v1/message",
       400,
       "UTF-8"},
      {"10 MB of JSON",
       {"-X", "POST", "-H", auth, "--data-binary", "@" + huge.string()},
       "/api/v1/message",
       413,
       "at most"},
      {"an unknown command", {"-X", "POST", "-H", auth}, "/api/v1/explode", 404, "Unknown command"},
      {"a command by GET", {"-H", auth}, "/api/v1/pause", 405, "POST"},
      {"another site's name",
       {"-X", "POST", "-H", auth, "-H", "Host: rebound.example:" + port},
       "/api/v1/pause",
       421,
       "Not a name"},
      {"another site's page",
       {"-X", "POST", "-H", auth, "-H", "Origin: http://evil.example"},
       "/api/v1/pause",
       403,
       "Foreign origin"},
      {"the state without a token", {}, "/api/v1/state", 401, "A token is needed"},
      {"the state with a wrong token", {"-H", "Authorization: Bearer 0123"}, "/api/v1/state", 403, "Wrong token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = curl(c.arguments, c.path);
    EXPECT_EQ(a.status, c.status) << a.body;
    EXPECT_NE(Json(a.body).text("error").find(c.error), std::string::npos) << a.body;
    EXPECT_NE(a.head.find("application/json"), std::string::npos);
    EXPECT_EQ(a.head.find("Access-Control-Allow-Origin"), std::string::npos);
  }
  EXPECT_NE(curl({"-X", "POST"}, "/api/v1/pause").head.find("WWW-Authenticate: Bearer"), std::string::npos);
  // 10 MB in chunks, with no length said: refused before the body is read.
  Answer chunked =
      curl({"-X", "POST", "-H", auth, "-H", "Transfer-Encoding: chunked", "--data-binary", "@" + huge.string()},
           "/api/v1/message");
  EXPECT_EQ(chunked.status, 411) << chunked.body;
  // Nothing was done.
  EXPECT_FALSE(t.pause_value);
  EXPECT_EQ(t.index, 0);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "02:00");
  EXPECT_FALSE(t.message->shown());
  EXPECT_EQ(server->waiting_commands(), 0u);
  // Each one counted, with the last one's error.
  const share::ApiRefusals refused{std::size(cases) + 2, "A command's body says its length (Content-Length)"};
  EXPECT_EQ(server->api_refusals(), refused);

  // The viewing token reads, in the header or (for an EventSource) in the address.
  EXPECT_EQ(curl(bearer(view_token), "/api/v1/state").status, 200);
  EXPECT_EQ(curl({}, "/api/v1/state?token=" + view_token).status, 200);
  // The origin named in Settings may call it across origins, and is told so.
  Answer across =
      curl({"-H", "Authorization: Bearer " + view_token, "-H", "Origin: https://deck.example:8443"}, "/api/v1/state");
  EXPECT_EQ(across.status, 200);
  EXPECT_NE(across.head.find("Access-Control-Allow-Origin: https://deck.example:8443"), std::string::npos);
  Answer preflight =
      curl({"-X", "OPTIONS", "-H", "Origin: https://deck.example:8443", "-H", "Access-Control-Request-Method: POST"},
           "/api/v1/next");
  EXPECT_EQ(preflight.status, 204);
  EXPECT_NE(preflight.head.find("Access-Control-Allow-Headers: Authorization"), std::string::npos);
  EXPECT_EQ(server->api_refusals(), refused);  // none of these
}

// Each command on the one command path: its effect on the windows, and the table's refusals
// in its answer.
TEST_F(Api, EachCommandReachesTheWindows) {
  TimerScreenOne& t = open({{"Keynote", 10}, {"Q&A", 3}});
  sharing->attach(t);
  struct Step {
    const char* command;
    std::string body;
    int status;
    const char* result;  // "ran", or the refusal's words
    std::function<bool()> shown;
  } steps[] = {
      {"pause", "", 200, "ran", [&] { return t.pause_value && t.pause_button->cget("-text") == "RESUME"; }},
      {"pause", "", 409, "Paused already.", [&] { return t.pause_value; }},
      {"resume", "", 200, "ran", [&] { return !t.pause_value; }},
      {"resume", "", 409, "Not paused.", [&] { return !t.pause_value; }},
      {"toggle", "", 200, "ran", [&] { return t.pause_value; }},
      {"toggle", "", 200, "ran", [&] { return !t.pause_value; }},
      // The time given, as the record keeps it; the label shows it from the next tick on.
      {"add", "{\"minutes\":2}", 200, "ran", [&] { return t.time_given == 12 * 60; }},
      {"add", "", 200, "ran", [&] { return t.time_given == 13 * 60; }},
      {"subtract", "{\"minutes\":3}", 200, "ran", [&] { return t.time_given == 10 * 60; }},
      {"subtract", "", 200, "ran", [&] { return t.time_given == 9 * 60; }},
      {"message", "{\"text\":\"Wrap up\"}", 200, "ran",
       [&] { return t.message->text() == "Wrap up" && state().text("message") == "Wrap up"; }},
      {"message", "{\"text\":\"\"}", 200, "ran",
       [&] { return !t.message->shown() && state().text("message").empty(); }},
      {"message", "{\"text\":\"" + std::string(81, 'x') + "\"}", 409, "at most 80",
       [&] { return !t.message->shown(); }},
      {"previous", "", 409, "No event before the first.", [&] { return t.index == 0; }},
      {"next", "", 200, "ran", [&] { return TimerScreenOne::event_title->get() == "Q&A"; }},
      {"next", "", 409, "No event after the last.", [&] { return t.index == 1; }},
      {"previous", "", 200, "ran", [&] { return TimerScreenOne::event_title->get() == "Keynote"; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.command) + " " + step.body);
    Answer a = post(step.command, step.body);
    EXPECT_EQ(a.status, step.status) << a.body;
    Json answer(a.body);
    EXPECT_EQ(answer.text("command"), step.command);
    if (std::string(step.result) == "ran") {
      EXPECT_EQ(answer.text("result"), "ran");
    } else {
      EXPECT_EQ(answer.text("result"), "refused");
      EXPECT_NE(answer.text("reason").find(step.result), std::string::npos) << a.body;
    }
    EXPECT_TRUE(step.shown());
  }
  // The state tells what the windows show after the commands.
  Json s = state();
  EXPECT_EQ(s.text("title"), "Keynote");
  EXPECT_EQ(s.text("stage"), "counting");

  t.timer_destroy();
  Answer none = post("next");
  EXPECT_EQ(none.status, 409);
  EXPECT_EQ(Json(none.body).text("reason"), "No schedule timer is open.");
}

// NEXT from five clients at once: each is answered, and the windows move five events, no more.
TEST_F(Api, NextFromManyClientsAtOnceIsAppliedOnceEach) {
  TimerScreenOne& t = open({{"One", 2}, {"Two", 2}, {"Three", 2}, {"Four", 2}, {"Five", 2}, {"Six", 2}, {"Seven", 2}});
  sharing->attach(t);
  std::vector<std::string> argv{"curl",
                                "-s",
                                "-Z",
                                "--max-time",
                                "30",
                                "-X",
                                "POST",
                                "-H",
                                "Authorization: Bearer " + control_token,
                                "-w",
                                "%{http_code}\n"};
  for (int i = 0; i < 5; ++i) argv.insert(argv.end(), {"-o", "/dev/null", url("/api/v1/next")});
  const std::filesystem::path codes = folder.path() / "codes";
  int fd = ::open(codes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Child clients(argv, fd, -1);
  ::close(fd);
  EXPECT_EQ(clients.wait(60s, [] { pump_once(); }), 0);
  EXPECT_EQ(read_file(codes), "200\n200\n200\n200\n200\n");
  EXPECT_EQ(t.index, 5);
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Six");
  EXPECT_EQ(state().text("title"), "Six");
}

// An address's commands past its allowance: 429 with the reason, and the timer does nothing.
TEST_F(Api, ACommandPastTheAllowanceIsRefusedAndNotRun) {
  share::ServerOptions o = options();
  o.command_burst = 2;
  o.commands_per_second = 0.001;  // nothing comes back while the test runs
  serve(o);
  TimerScreenOne& t = open({{"Keynote", 10}});
  sharing->attach(t);
  EXPECT_EQ(post("message", "{\"text\":\"one\"}").status, 200);
  EXPECT_EQ(post("message", "{\"text\":\"two\"}").status, 200);
  Answer past = post("message", "{\"text\":\"three\"}");
  EXPECT_EQ(past.status, 429) << past.body;
  EXPECT_NE(past.head.find("Retry-After: 1"), std::string::npos);
  Json answer(past.body);
  EXPECT_EQ(answer.text("command"), "message");
  EXPECT_EQ(answer.text("result"), "refused");
  EXPECT_EQ(answer.text("reason").rfind("Too many commands", 0), 0u) << past.body;
  EXPECT_EQ(t.message->text(), "two");
  EXPECT_EQ(server->waiting_commands(), 0u);
  EXPECT_EQ(server->api_refusals().count, 1u);
}

// The states a client of /api/v1/events has been sent so far, curl -N following the stream into
// a file.
class Follower {
 public:
  Follower(const std::filesystem::path& file, const std::string& url) : out(file) {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    curl.emplace(std::vector<std::string>{"curl", "-s", "-N", "-H", "Authorization: Bearer " + view_token, url}, fd,
                 -1);
    ::close(fd);
  }
  std::vector<std::string> events() const {
    std::vector<std::string> found;
    const std::string text = read_file(out);
    const std::string head = "event: state\ndata: ";
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
      const std::size_t from = at + head.size();
      const std::size_t end = text.find("\n\n", from);
      if (end == std::string::npos) break;
      found.push_back(text.substr(from, end - from));
    }
    return found;
  }
  std::string last(const char* member) const {
    const std::vector<std::string> e = events();
    return e.empty() ? "<none>" : Json(e.back()).text(member);
  }
  bool running() { return curl->running(); }

 private:
  std::filesystem::path out;
  std::optional<Child> curl;
};

// curl -N follows the stream: a state at once, one per change, and one a second without any.
TEST_F(Api, TheEventStreamSendsEachChangeAndASecondBeat) {
  TimerScreenOne& t = open({{"Keynote", 2}});
  sharing->attach(t);
  t.end_loop();  // the ticks are the test's alone
  Follower follower(folder.path() / "events", url("/api/v1/events"));
  ASSERT_TRUE(pump_until([&] { return !follower.events().empty(); }, 10s));
  EXPECT_EQ(follower.last("time"), "02:00");
  for (const char* time : {"01:59", "01:58", "01:57"}) {
    count_ticks(1);
    t.end_loop();
    EXPECT_TRUE(pump_until([&] { return follower.last("time") == time; }, 10s)) << time;
  }
  t.pause_event();
  EXPECT_TRUE(pump_until([&] { return follower.last("stage") == "paused"; }, 10s));
  // Nothing changes while paused: the state still comes each second.
  const std::size_t paused_at = follower.events().size();
  EXPECT_TRUE(pump_until([&] { return follower.events().size() >= paused_at + 2; }, 10s));
  EXPECT_EQ(follower.last("stage"), "paused");
  EXPECT_TRUE(follower.running());
}

// With the beat an hour away, every state the stream sends is a change: each change comes at
// once, and a state told again unchanged is not sent again.
TEST_F(Api, TheEventStreamSendsAChangeAtOnceAndOnlyOnce) {
  share::ServerOptions o = options();
  o.event_stream_beat = std::chrono::hours(1);
  serve(o);
  TimerScreenOne& t = open({{"Keynote", 2}});
  sharing->attach(t);
  t.end_loop();  // the ticks are the test's alone
  Follower follower(folder.path() / "events", url("/api/v1/events"));
  ASSERT_TRUE(pump_until([&] { return !follower.events().empty(); }, 10s));
  EXPECT_EQ(follower.last("time"), "02:00");
  struct Change {
    std::function<void()> make;
    const char* member;
    const char* value;
  } changes[] = {
      {[&] { count_ticks(1); }, "time", "01:59"},      {[&] { count_ticks(1); }, "time", "01:58"},
      {[&] { t.pause_event(); }, "stage", "paused"},   {[&] { t.message->show("Wrap up"); }, "message", "Wrap up"},
      {[&] { t.pause_event(); }, "stage", "counting"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.value);
    change.make();
    t.end_loop();
    EXPECT_TRUE(pump_until([&] { return follower.last(change.member) == change.value; }, 10s));
    // The same state told again, as the windows do when a part of them redraws.
    for (int i = 0; i < 3; ++i) sharing->shown_changed();
  }
  const std::vector<std::string> events = follower.events();
  EXPECT_EQ(std::adjacent_find(events.begin(), events.end()), events.end()) << "a state sent twice in a row";
  EXPECT_GE(events.size(), std::size(changes) + 1);
  EXPECT_TRUE(follower.running());
}

}  // namespace
}  // namespace kelvo::test
