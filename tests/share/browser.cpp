/*
 * Starts a headless Chromium, finds its DevTools port in what it prints, and drives its first page
 * over a WebSocket. The constructor does all the setting up; on failure it leaves a reason in
 * problem and no page connection, so problem has to be looked at before any other method is used.
 * Those methods build JSON parameters and pass them through call(), which sends one request and
 * waits for the answer with the same id. The destructor ends the process.
 */
#include "tests/share/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json-glib/json-glib.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace kelvo::test {

namespace {

using Parser = std::unique_ptr<JsonParser, decltype(&g_object_unref)>;

// Gives a null Parser for malformed text. The parser owns the tree, so callers keep it in scope
// for as long as they use nodes or strings taken from it.
Parser parse(const std::string& text) {
  Parser parser(json_parser_new(), g_object_unref);
  if (!json_parser_load_from_data(parser.get(), text.c_str(), static_cast<gssize>(text.size()), nullptr)) {
    return Parser(nullptr, g_object_unref);
  }
  return parser;
}

std::string node_text(JsonNode* node) {
  std::unique_ptr<gchar, decltype(&g_free)> text(json_to_string(node, FALSE), g_free);
  return text.get();
}

}  // namespace

// The result includes its surrounding quotes, so callers splice it in bare: a"b becomes "a\"b".
std::string js_string(const std::string& text) {
  JsonNode* node = json_node_alloc();
  json_node_init_string(node, text.c_str());
  std::string quoted = node_text(node);
  json_node_unref(node);
  return quoted;
}

Browser::Browser(const std::string& folder) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    problem = "no pipe";
    return;
  }
  pid = fork();
  if (pid == 0) {
    // The copy made by dup2 does not carry O_CLOEXEC, so standard error survives the exec while
    // both original pipe ends close.
    dup2(out[1], STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    // Must stay alive until execvp, because argv holds a pointer into it.
    std::string profile = "--user-data-dir=" + folder;
    // Loopback only: DevTools listens on 127.0.0.1 by default, on a port of the system's choosing.
    std::vector<const char*> argv{"chromium",
                                  "--headless=new",
                                  "--no-sandbox",
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--no-default-browser-check",
                                  "--disable-extensions",
                                  "--disable-background-networking",
                                  "--disable-sync",
                                  "--disable-component-update",
                                  "--remote-debugging-port=0",
                                  profile.c_str(),
                                  "about:blank",
                                  nullptr};
    execvp(argv[0], const_cast<char* const*>(argv.data()));
    // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process, which must not run or be flushed twice.
    _exit(127);
  }
  // With the parent's write end closed, read reports the end of the stream once the child side is
  // gone, instead of waiting out the deadline.
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    problem = "fork failed";
    return;
  }
  // "DevTools listening on ws://127.0.0.1:PORT/devtools/browser/ID" on its standard error.
  std::string said;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::size_t at = std::string::npos;
  while (std::chrono::steady_clock::now() < deadline) {
    at = said.find("DevTools listening on ws://127.0.0.1:");
    // Waits for the end of the line too, since a read can stop in the middle of the port number.
    if (at != std::string::npos && said.find('\n', at) != std::string::npos) break;
    pollfd p{out[0], POLLIN, 0};
    // The half-second wait lets the loop look at the deadline again even when nothing is printed.
    if (poll(&p, 1, 500) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    said.append(chunk, static_cast<std::size_t>(n));
  }
  close(out[0]);  // chromium writes little more; a closed pipe makes it drop that
  if (at == std::string::npos) {
    problem = "chromium did not start: " + said.substr(0, 400);
    return;
  }
  int port = std::atoi(said.c_str() + at + std::strlen("DevTools listening on ws://127.0.0.1:"));
  HttpAnswer list = http_request(port, "/json/list");
  Parser parser = parse(list.body);
  if (!parser || !JSON_NODE_HOLDS_ARRAY(json_parser_get_root(parser.get()))) {
    problem = "no page list from chromium: " + list.body.substr(0, 200);
    return;
  }
  JsonArray* targets = json_node_get_array(json_parser_get_root(parser.get()));
  for (guint i = 0; i < json_array_get_length(targets); ++i) {
    JsonObject* target = json_array_get_object_element(targets, i);
    if (std::string(json_object_get_string_member(target, "type")) != "page") continue;
    std::string url = json_object_get_string_member(target, "webSocketDebuggerUrl");
    std::string path = url.substr(url.find('/', std::strlen("ws://")));
    // No Origin header: DevTools refuses origins it was not told to allow.
    page = std::make_unique<WsClient>(port, path, "");
    // 101 is the HTTP status that accepts a WebSocket upgrade; with any other the connection is
    // dropped, so page is set only when it can be used.
    if (page->status() != 101) {
      problem = "chromium refused the DevTools connection";
      page.reset();
    }
    return;
  }
  problem = "chromium has no page";
}

Browser::~Browser() {
  page.reset();
  // After a failed fork pid is -1, and kill(-1) would signal every process this user may signal.
  if (pid > 0) {
    kill(pid, SIGTERM);
    int status = 0;
    // Allows about 5 seconds (100 waits of 50 ms) for an orderly exit. Once the child has been
    // reaped here, the next waitpid returns -1 rather than 0, so SIGKILL goes only to one still
    // running.
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(50 * 1000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
}

// params_json must be a complete JSON value, as it is spliced in unescaped. Returns the whole
// answer, errors reported by Chromium included, or an empty string if none came.
std::string Browser::call(const std::string& method, const std::string& params_json) {
  int id = next_id++;
  page->send_text("{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params_json + "}");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string message;
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<Frame> f = page->receive(std::chrono::milliseconds(20000));
    if (!f) break;
    if (f->opcode == 0 || f->opcode == 1) message += f->payload;
    // A long answer may come in parts; a part without FIN is not tracked here, so read whole ones.
    if (f->opcode != 1 && f->opcode != 0) continue;
    Parser parser = parse(message);
    if (!parser) continue;  // not whole yet
    std::string whole = message;
    message.clear();
    JsonObject* object = json_node_get_object(json_parser_get_root(parser.get()));
    // DevTools also sends events, which have no id, and a late answer to an earlier call has
    // another id; both are dropped while the wait goes on.
    if (!json_object_has_member(object, "id") || json_object_get_int_member(object, "id") != id) continue;
    return whole;
  }
  return "";
}

// The answer is ignored, and it does not mean that the page has finished loading; a caller that
// needs the content must wait for it.
void Browser::navigate(const std::string& url) { call("Page.navigate", "{\"url\":" + js_string(url) + "}"); }

// A scale factor of 1 makes one CSS pixel one image pixel, so a view 800 wide gives a screenshot
// 800 wide.
void Browser::viewport(int width, int height, bool mobile) {
  call("Emulation.setDeviceMetricsOverride",
       "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
           ",\"deviceScaleFactor\":1,\"mobile\":" + (mobile ? "true" : "false") + "}");
}

// Alpha 0 keeps the parts the page does not paint transparent in a PNG screenshot, instead of the
// default white.
void Browser::transparent_background() {
  call("Emulation.setDefaultBackgroundColorOverride", R"({"color":{"r":0,"g":0,"b":0,"a":0}})");
}

// The image arrives as base64 inside the JSON answer. False means that the answer had no result or
// the file could not be written.
bool Browser::screenshot(const std::string& png_path) {
  Parser parser = parse(call("Page.captureScreenshot", "{\"format\":\"png\"}"));
  if (!parser) return false;
  JsonObject* object = json_node_get_object(json_parser_get_root(parser.get()));
  if (!json_object_has_member(object, "result")) return false;
  const char* data = json_object_get_string_member(json_object_get_object_member(object, "result"), "data");
  gsize length = 0;
  std::unique_ptr<guchar, decltype(&g_free)> png(g_base64_decode(data, &length), g_free);
  return g_file_set_contents(png_path.c_str(), reinterpret_cast<const gchar*>(png.get()), static_cast<gssize>(length),
                             nullptr);
}

// Gives the value as JSON text, so a string keeps its quotes: 'a' + 'b' comes back as "ab" with
// them, 2 + 3 as 5. returnByValue makes objects come back as JSON too, not as a handle to them in
// the page.
std::string Browser::evaluate(const std::string& expression) {
  std::string answer =
      call("Runtime.evaluate", "{\"expression\":" + js_string(expression) + ",\"returnByValue\":true}");
  Parser parser = parse(answer);
  if (!parser) return "<no answer>";
  JsonObject* object = json_node_get_object(json_parser_get_root(parser.get()));
  if (!json_object_has_member(object, "result")) return "<error: " + answer.substr(0, 200) + ">";
  JsonObject* result = json_object_get_object_member(object, "result");
  // Looked at before the value, because an answer about a thrown exception also carries an inner
  // result.
  if (json_object_has_member(result, "exceptionDetails")) return "<exception: " + answer.substr(0, 300) + ">";
  JsonObject* value = json_object_get_object_member(result, "result");
  // JSON has no undefined, so DevTools leaves out the value member for it.
  if (!json_object_has_member(value, "value")) return "undefined";
  return node_text(json_object_get_member(value, "value"));
}

}  // namespace kelvo::test
