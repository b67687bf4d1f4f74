/*
 * Runs a ShareServer inside the test process and speaks to it over real sockets, as pages,
 * controllers, event-stream clients and silent connections would. A test adjusts the options the
 * fixture hands it, builds a server on them, and then judges HTTP statuses, WebSocket close codes,
 * the queue of commands and the time or heap used. States go in through publish() and come out at
 * the clients; commands go in at the clients and come out through take_command(), with wake_fd()
 * telling when to look. Since the server works on its own time, changes it makes on its side are
 * awaited with a deadline rather than read at once.
 */
#include "share/share_server.h"

#if defined(__SANITIZE_ADDRESS__)
#define KELVO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the sanitizer through __has_feature, GCC by the macro tested above. The check is
// nested instead of joined with && because a preprocessor without __has_feature could not parse
// the call, even behind a false condition.
#define KELVO_TEST_ASAN 1
#endif
#endif

#include <arpa/inet.h>
#include <ifaddrs.h>
#ifndef KELVO_TEST_ASAN
#include <malloc.h>
#endif
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json-glib/json-glib.h>

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include "tests/share/ws_client.h"
#include "tests/support/store_files.h"

#ifdef KELVO_TEST_ASAN
// AddressSanitizer's own count (its runtime exports it; not every compiler ships the header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kelvo::share {
namespace {

using namespace std::chrono_literals;
using test::WsClient;

// Both tokens have 32 hexadecimal digits, as has the wrong one in the tables below, so only the
// value tells them apart, not the length or the alphabet.
const std::string view_token = "00112233445566778899aabbccddeeff";
const std::string control_token = "ffeeddccbbaa99887766554433221100";

// GoogleTest makes a new fixture for each test, so each has its own folder of pages. The server is
// left to the test, which must first settle its options and may need several servers or a shorter
// life for one.
class ShareServerTest : public ::testing::Test {
 protected:
  // One file the server should offer and one that merely lies beside it: the second lets a test
  // tell "not in the folder" from "in the folder but not offered".
  ShareServerTest() {
    test::write_file(pages.path() / "presenter.html", "<!doctype html><title>p</title>");
    test::write_file(pages.path() / "notes.txt", "not a page");
  }
  // Returns a fresh set by value, so a test can change limits and delays for itself alone. The
  // port is left at its default; tests ask the running server for the port it got.
  ServerOptions options() const {
    ServerOptions o;
    o.view_token = view_token;
    o.control_token = control_token;
    o.pages = pages.path().string();
    o.free_wrong_tokens = 1000;  // the tables send many wrong tokens; one test sees the lockout
    return o;
  }
  // The origin a browser would send for a page loaded from this server. It has to be built after
  // the server starts, since the port is known only then.
  std::string origin(const ShareServer& s) const { return "http://127.0.0.1:" + std::to_string(s.port()); }
  std::string ws_path(const std::string& token) const { return "/ws?token=" + token; }

  // Waits (on the server's own time, with a deadline) until the server has this many connections.
  static bool wait_for_connections(const ShareServer& s, std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // The count must be met exactly: waiting for 1 while 2 stay connected gives false after ten
    // seconds. A caller therefore has to reckon with every connection it still holds open.
    while (s.connection_count() != count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  static bool wake_fd_readable(const ShareServer& s, int within_ms) {
    // With within_ms 0 this asks without waiting. A timeout gives 0 and a failed poll gives -1,
    // and both count as not readable.
    pollfd p{s.wake_fd(), POLLIN, 0};
    return poll(&p, 1, within_ms) == 1;
  }

  test::TempDir pages;
};

// One member of a JSON object text, as text ("true", "\"A\"", ...) for comparison.
std::string member(const std::string& json, const char* name) {
  // The parser owns the nodes read below, so it must live until the value has been copied into the
  // returned string. The text must hold a JSON object. Strings keep their quotes: for {"time":"x"}
  // the member "time" comes back as "x" with the quotes, three characters long. The two failure
  // texts begin with '<', which no JSON value does, so they cannot pass for a real value.
  std::unique_ptr<JsonParser, decltype(&g_object_unref)> parser(json_parser_new(), g_object_unref);
  if (!json_parser_load_from_data(parser.get(), json.c_str(), -1, nullptr)) return "<malformed>";
  JsonObject* object = json_node_get_object(json_parser_get_root(parser.get()));
  JsonNode* node = json_object_get_member(object, name);
  if (!node) return "<missing>";
  std::unique_ptr<gchar, decltype(&g_free)> text(json_to_string(node, FALSE), g_free);
  return text.get();
}

// This machine's first IPv4 address besides loopback, or "" when it has none.
std::string network_address() {
  std::string found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
    // An interface may be listed without an address, so the pointer is tested before its family is
    // read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN] = {};
    // inet_ntop gives null when it fails; found then stays empty and the loop goes on to the next
    // interface. The first success ends the loop through its condition.
    if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text)) found = text;
  }
  freeifaddrs(list);
  return found;
}

// The bytes this process's heap holds in use now (the server runs in it), from the
// allocator in use: AddressSanitizer's keeps freed blocks for a while, so resident memory
// would not tell.
long long heap_in_use() {
#ifdef KELVO_TEST_ASAN
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  // glibc counts large blocks that it maps on their own in hblkhd and not in uordblks, so both are
  // needed. The sum is signed because callers subtract two readings, and the heap may have shrunk
  // between them.
  struct mallinfo2 m = mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);
#endif
}

// The list of ports is checked as empty first, so that the port found later can only be the
// server's. The inner block ends the server's life, and port is kept outside it to probe the same
// number afterwards.
TEST_F(ShareServerTest, OpensItsPortOnlyWhileItExists) {
  EXPECT_TRUE(test::listening_ports_of_this_process().empty());
  int port = 0;
  {
    ShareServer server(options());
    port = server.port();
    ASSERT_GT(port, 0);
    EXPECT_EQ(test::listening_ports_of_this_process(), std::vector<int>{port});
    EXPECT_TRUE(test::port_open(port));
    EXPECT_EQ(server.base_urls(), std::vector<std::string>{"http://127.0.0.1:" + std::to_string(port)});
  }
  EXPECT_TRUE(test::listening_ports_of_this_process().empty());
  EXPECT_FALSE(test::port_open(port));
}

TEST_F(ShareServerTest, TakesAnotherPortWhenTheOneAskedForIsTaken) {
  // Holds the port for the whole test: declared before the server, it is also released after it.
  test::TakenPort taken;
  int taken_port = taken.port();

  ServerOptions o = options();
  o.port = taken_port;
  ShareServer server(o);
  EXPECT_GT(server.port(), 0);
  EXPECT_NE(server.port(), taken_port);
}

TEST_F(ShareServerTest, ServesOnlyItsPagesWithTheContentPolicyAndNoCors) {
  ShareServer server(options());
  test::HttpAnswer page = test::http_request(server.port(), "/presenter.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html><title>p</title>");
  EXPECT_EQ(page.header("Content-Security-Policy"), "default-src 'self'");
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  // Without this header a browser keeps scripts of other origins from reading the answer. The
  // table below asks the same of the refusals, so an error answer does not let them in either.
  EXPECT_EQ(page.header("Access-Control-Allow-Origin"), std::nullopt);

  struct Case {
    const char* method;
    const char* path;
    int status;
  } cases[] = {
      {"GET", "/notes.txt", 404},                                             // in the folder, but not a page
      {"GET", "/../notes.txt", 404},                                          // no way round the page list
      {"GET", "/viewer.html", 404},                                           // a page the folder lacks
      {"POST", "/presenter.html", 405}, {"OPTIONS", "/presenter.html", 405},  // no preflight answered
  };
  for (const Case& c : cases) {
    test::HttpAnswer a = test::http_request(server.port(), c.path, c.method);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(a.header("Access-Control-Allow-Origin"), std::nullopt) << c.path;
  }
}

TEST_F(ShareServerTest, UpgradeNeedsATokenAndTheServersOwnOrigin) {
  ShareServer server(options());
  const std::string own = origin(server);
  // Browsers let a page of any origin open a WebSocket, so the server has to judge the Origin
  // itself. The rows differ from an accepted one in the token or in the origin: the foreign origin
  // comes with the control token, which shows that a right token does not make up for a wrong
  // origin.
  struct Case {
    const char* what;
    std::string path;
    std::string origin;
    int status;
  } cases[] = {
      {"no token", "/ws", own, 403},
      {"empty token", ws_path(""), own, 403},
      {"wrong token", ws_path("0123456789abcdef0123456789abcdef"), own, 403},
      {"view token one short", ws_path(view_token.substr(1)), own, 403},
      {"foreign origin", ws_path(control_token), "http://evil.example", 403},
      {"same host, other port", ws_path(view_token), "http://127.0.0.1:1", 403},
      {"https origin", ws_path(view_token), "https://127.0.0.1:" + std::to_string(server.port()), 403},
      {"no origin", ws_path(view_token), "", 403},
      {"view token", ws_path(view_token), own, 101},
      {"control token", ws_path(control_token), own, 101},
  };
  for (const Case& c : cases) {
    WsClient client(server.port(), c.path, c.origin);
    EXPECT_EQ(client.status(), c.status) << c.what;
  }
}

TEST_F(ShareServerTest, ConnectingPagesGetTheirAccessAndTheLatestState) {
  ShareServer server(options());
  TimerState state;
  state.running = true;
  // The quote and the closing script tag must survive the way through JSON as plain characters.
  // member() gives the value as JSON text, which is why the expected string below has the quote
  // escaped.
  state.title = "Keynote \"</script>\"";
  state.time_text = "00:04:59";
  state.seconds = 299;
  // Published before anyone is connected: the server has to keep the latest state and hand it to
  // pages that come later.
  server.publish(state);

  WsClient viewer(server.port(), ws_path(view_token), origin(server));
  ASSERT_EQ(viewer.status(), 101);
  // The greeting with the page's access must be the very first frame, so it is read with
  // receive(), which passes over nothing. The state is then looked for by its content.
  std::optional<test::Frame> hello = viewer.receive();
  ASSERT_TRUE(hello);
  EXPECT_EQ(member(hello->payload, "control"), "false");
  std::optional<std::string> first = viewer.receive_text_containing("\"state\"");
  ASSERT_TRUE(first);
  // The broadcast of the publish may come after the greeting's copy: wait for the title.
  if (member(*first, "title") != "\"Keynote \\\"</script>\\\"\"") {
    first = viewer.receive_text_containing("Keynote");
  }
  ASSERT_TRUE(first);
  EXPECT_EQ(member(*first, "time"), "\"00:04:59\"");
  EXPECT_EQ(member(*first, "seconds"), "299");

  WsClient controller(server.port(), ws_path(control_token), origin(server));
  ASSERT_EQ(controller.status(), 101);
  hello = controller.receive();
  ASSERT_TRUE(hello);
  EXPECT_EQ(member(hello->payload, "control"), "true");

  // Both pages are connected by now, so this change has to reach them as a broadcast, whatever
  // their access.
  state.time_text = "00:04:58";
  server.publish(state);
  EXPECT_TRUE(viewer.receive_text_containing("00:04:58"));
  EXPECT_TRUE(controller.receive_text_containing("00:04:58"));
}

TEST_F(ShareServerTest, CommandsNeedTheControlTokenInEveryMessage) {
  ShareServer server(options());
  // Connecting with the control token is not enough: the message must carry it again. The rows
  // cover a page that connected with the view token, and a control page whose message has no
  // token, a wrong one, a number in its place, or the view token.
  struct Case {
    const char* what;
    std::string connect_with;
    std::string message;
  } refused[] = {
      {"viewing page, its own token", view_token, R"({"command":"next","token":")" + view_token + "\"}"},
      {"viewing page, no token", view_token, R"({"command":"next"})"},
      {"control page, no token", control_token, R"({"command":"pause"})"},
      {"control page, wrong token", control_token, R"({"command":"pause","token":"x"})"},
      {"control page, token not text", control_token, R"({"command":"pause","token":1})"},
      {"control page, view token", control_token, R"({"command":"next","token":")" + view_token + "\"}"},
  };
  for (const Case& c : refused) {
    WsClient client(server.port(), ws_path(c.connect_with), origin(server));
    ASSERT_EQ(client.status(), 101) << c.what;
    client.send_text(c.message);
    std::optional<test::Frame> closing = client.receive_close();
    ASSERT_TRUE(closing) << c.what;
    EXPECT_EQ(closing->close_code(), 1008) << c.what;
    EXPECT_EQ(closing->close_reason(), "Commands need the control token") << c.what;
    // The close frame is the server's answer to this message, so the message has been dealt with
    // by now. An empty queue means the command was refused, not that it is still on its way.
    EXPECT_FALSE(server.take_command()) << c.what;
  }

  WsClient controller(server.port(), ws_path(control_token), origin(server));
  ASSERT_EQ(controller.status(), 101);
  for (const char* name : {"previous", "pause", "resume", "next", "add_minute", "subtract_minute"}) {
    controller.send_text(std::string(R"({"command":")") + name + R"(","token":")" + control_token + "\"}");
  }
  std::vector<std::string> taken;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // One wake-up may stand for several commands, so the inner loop takes them until none is left
  // before the descriptor is polled again. The size of the list ends the wait, and the deadline
  // ends it if a command is lost.
  while (taken.size() < 6 && std::chrono::steady_clock::now() < deadline) {
    if (!wake_fd_readable(server, 100)) continue;
    while (std::optional<ReceivedCommand> c = server.take_command()) {
      taken.emplace_back(command_name(c->command));
      EXPECT_EQ(c->address, "127.0.0.1");
    }
  }
  EXPECT_EQ(taken, (std::vector<std::string>{"previous", "pause", "resume", "next", "add_minute", "subtract_minute"}));
  EXPECT_FALSE(wake_fd_readable(server, 0));  // drained: the GUI's file handler goes quiet
}

TEST_F(ShareServerTest, MalformedAndUnknownMessagesCloseThatConnectionOnly) {
  ShareServer server(options());
  WsClient bystander(server.port(), ws_path(view_token), origin(server));
  ASSERT_EQ(bystander.status(), 101);
  // The member without braces, so that a row can set it in a whole object or in one that is cut
  // short.
  const std::string token = "\"token\":\"" + control_token + "\"";
  // Opcode 1 is a text frame and 2 a binary one. The rows that make a whole object all carry the
  // control token, so their refusal cannot be put down to the token. The codes are WebSocket's
  // own: 1003 for a kind of data not accepted, 1007 for content that does not fit, 1008 for a
  // breach of policy.
  struct Case {
    const char* what;
    int opcode;
    std::string message;
    int code;
    const char* reason;
  } cases[] = {
      {"cut short", 1, "{\"command\":\"next\"," + token, 1007, "Malformed JSON"},
      {"not JSON", 1, "next", 1007, "Malformed JSON"},
      {"empty", 1, "", 1007, "Malformed JSON"},
      {"an array", 1, "[\"next\"]", 1007, "A message is an object"},
      {"a string", 1, "\"next\"", 1007, "A message is an object"},
      {"unknown command", 1, "{\"command\":\"quit\"," + token + "}", 1008, "Unknown command"},
      {"command not text", 1, "{\"command\":3," + token + "}", 1008, "Unknown command"},
      {"command in another case", 1, "{\"command\":\"NEXT\"," + token + "}", 1008, "Unknown command"},
      {"no command", 1, "{" + token + "}", 1008, "Unknown command"},
      {"binary", 2, "{\"command\":\"next\"," + token + "}", 1003, "Text messages only"},
      {"message without text", 1, "{\"command\":\"show_message\"," + token + "}", 1007, "A message needs its text"},
      {"message text not text", 1, "{\"command\":\"show_message\",\"text\":7," + token + "}", 1007,
       "A message needs its text"},
  };
  for (const Case& c : cases) {
    WsClient client(server.port(), ws_path(control_token), origin(server));
    ASSERT_EQ(client.status(), 101) << c.what;
    client.send_frame(c.opcode, c.message);
    std::optional<test::Frame> closing = client.receive_close();
    ASSERT_TRUE(closing) << c.what;
    EXPECT_EQ(closing->close_code(), c.code) << c.what;
    EXPECT_EQ(closing->close_reason(), c.reason) << c.what;
    EXPECT_FALSE(server.take_command()) << c.what;
  }
  // The bystander connected before all the refused clients; getting this state shows that closing
  // them left its connection alone.
  TimerState state;
  state.time_text = "still here";
  server.publish(state);
  EXPECT_TRUE(bystander.receive_text_containing("still here"));
}

TEST_F(ShareServerTest, MessagesOverFourKibibytesCloseTheConnection) {
  ShareServer server(options());
  const std::string head = R"({"command":"next","token":")" + control_token + R"(","pad":")";
  const std::string tail = "\"}";
  // Pads the command to an exact length in bytes. Head and tail take 68 and 2 bytes, so 4096 needs
  // 4026 letters and 4097 one more. The length asked for must be at least 70, or the unsigned
  // subtraction wraps round.
  auto message_of = [&](std::size_t bytes) {
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
  };

  WsClient at_limit(server.port(), ws_path(control_token), origin(server));
  at_limit.send_text(message_of(4096));
  auto deadline = std::chrono::steady_clock::now() + 10s;
  std::optional<ReceivedCommand> taken;
  while (!taken && std::chrono::steady_clock::now() < deadline) {
    if (wake_fd_readable(server, 100)) taken = server.take_command();
  }
  ASSERT_TRUE(taken);
  // The command is taken although the object has a member the server has no use for: the padding
  // is no reason to refuse.
  EXPECT_EQ(taken->command, TimerCommand::next);
  EXPECT_FALSE(server.take_command());  // drained

  WsClient over(server.port(), ws_path(control_token), origin(server));
  over.send_text(message_of(4097));
  // The close frame (1009, too big) may be lost: the server drops the unread rest of the
  // message with the connection, and the kernel resets it.
  std::optional<test::Frame> closing = over.receive_close();
  if (closing) {
    EXPECT_EQ(closing->close_code(), 1009);
  } else {
    EXPECT_TRUE(over.closed());
  }
  // Gives the server 200 ms in which a command could still turn up, so that the empty queue on the
  // next line is not merely an early look.
  EXPECT_FALSE(wake_fd_readable(server, 200));
  EXPECT_FALSE(server.take_command());
}

TEST_F(ShareServerTest, ViewersFromOneAddressLeaveRoomForOtherAddressesAndForTheController) {
  ServerOptions o = options();
  // The numbers below rest on this default, which options() does not set. If it changes, the test
  // stops here instead of failing on the counts.
  ASSERT_EQ(o.max_websockets_per_address, 64u);
  ShareServer server(o);
  auto from = [&](const std::string& address, const std::string& token) {
    return std::make_unique<WsClient>(server.port(), ws_path(token), origin(server), test::from_address(address));
  };
  // 1,000 viewing pages from one address: it gets its share, and the rest are refused.
  std::vector<std::unique_ptr<WsClient>> crowd;
  int refused = 0;
  for (int i = 0; i < 1000; ++i) {
    std::unique_ptr<WsClient> c = from("127.0.4.1", view_token);
    if (c->status() == 101) {
      // Kept alive on purpose: a client that went out of scope would give its place back and the
      // limit would never be reached. With 64 places, the other 1000 - 64 = 936 must be refused.
      crowd.push_back(std::move(c));
    } else {
      EXPECT_EQ(c->status(), 503) << "connection " << i + 1;
      ++refused;
    }
  }
  EXPECT_EQ(crowd.size(), 64u);
  EXPECT_EQ(refused, 936);
  // Every other viewer, and a controller from that very address, still get in.
  EXPECT_EQ(from("127.0.4.2", view_token)->status(), 101);
  EXPECT_EQ(from("127.0.4.1", control_token)->status(), 101);
}

TEST_F(ShareServerTest, TheLastPlacesAreKeptForControllers) {
  ServerOptions o = options();
  // Of 100 places 4 are kept for controllers, which leaves 96 for viewers. These come from three
  // addresses with 32 each (i / 32 gives 0, 1 and 2), under the limit of 40 for one address, so
  // only the total can refuse the next viewer.
  o.max_connections = 100;
  o.control_reserve = 4;
  o.max_websockets_per_address = 40;
  ShareServer server(o);
  std::vector<std::unique_ptr<WsClient>> clients;
  auto connect = [&](const std::string& address, const std::string& token) {
    clients.push_back(
        std::make_unique<WsClient>(server.port(), ws_path(token), origin(server), test::from_address(address)));
    return clients.back()->status();
  };
  // 96 viewers from three addresses: the viewers' places are all taken.
  for (int i = 0; i < 96; ++i) ASSERT_EQ(connect("127.0.5." + std::to_string(1 + i / 32), view_token), 101) << i;
  ASSERT_TRUE(wait_for_connections(server, 96));
  // This address has no connection yet, so the refusal comes from the viewers' places being used
  // up and not from the limit for one address.
  EXPECT_EQ(connect("127.0.5.9", view_token), 503);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(connect("127.0.5.9", control_token), 101) << "controller " << i + 1;
  EXPECT_EQ(connect("127.0.5.9", control_token), 503);  // the whole limit holds for them too

  clients.erase(clients.begin());  // a viewer leaves: its place is a viewer's again
  // The server learns of the departure on its own time, so the count is awaited: 95 viewers and 4
  // controllers make 99. Connecting sooner could still meet a full house.
  ASSERT_TRUE(wait_for_connections(server, 99));
  EXPECT_EQ(connect("127.0.5.9", view_token), 101);
}

// Connections that never send a byte, as many as the last WebSocket test's.
std::vector<std::unique_ptr<test::RawConnection>> idle_connections(int port, int count, int per_address) {
  std::vector<std::unique_ptr<test::RawConnection>> idle;
  for (int i = 0; i < count; ++i) {
    idle.push_back(std::make_unique<test::RawConnection>(port, "127.0.1." + std::to_string(1 + i / per_address)));
    // ASSERT macros return without a value and so cannot be used in a function that returns one.
    // The failure is recorded and the loop goes on.
    if (!idle.back()->connected()) ADD_FAILURE() << "connection " << i + 1 << " refused";
  }
  return idle;
}

TEST_F(ShareServerTest, IdleConnectionsCannotCrowdOutThePagesOrTheTimer) {
  ServerOptions o = options();
  // Both limits come into play: 77 addresses with 8 connections each would make 616, far over the
  // 64 allowed in all.
  o.max_http_connections = 64;
  o.max_http_per_address = 8;
  o.http_idle_timeout = 60s;  // here only the limits close them
  ShareServer server(o);
  WsClient before(server.port(), ws_path(view_token), origin(server));
  ASSERT_EQ(before.status(), 101);

  // 1,001 connections that never send a byte, 13 from each of 77 addresses.
  std::vector<std::unique_ptr<test::RawConnection>> idle = idle_connections(server.port(), 1001, 13);
  auto open_from = [&](std::size_t first, std::size_t end) {
    return std::count_if(idle.begin() + static_cast<long>(first), idle.begin() + static_cast<long>(end),
                         [](const auto& c) {
                           // Asks the kernel for the state without waiting. POLLRDHUP makes the
                           // server's closing show up as an event, and poll reports errors and
                           // hang-ups unasked, so 0 events means that the connection is still up.
                           pollfd p{c->descriptor(), POLLIN | POLLRDHUP, 0};
                           return poll(&p, 1, 0) == 0;  // nothing to read and no end: still open
                         });
  };
  auto still_open = [&] { return open_from(0, idle.size()); };
  // The server keeps no more than its limits of them: the rest are closed at once.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (still_open() > 64 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_LE(still_open(), 64);
  // Steps through the list in groups of 13, one address at a time. 1,001 is exactly 77 times 13;
  // the min keeps the last group inside the list should the numbers change.
  for (std::size_t first = 0; first < idle.size(); first += 13) {
    EXPECT_LE(open_from(first, std::min(first + 13, idle.size())), 8) << "from 127.0.1." << 1 + first / 13;
  }

  // A page still loads, and a timer page still connects and gets the state.
  test::HttpAnswer page = test::http_request(server.port(), "/presenter.html");
  EXPECT_EQ(page.status, 200);
  WsClient after(server.port(), ws_path(view_token), origin(server));
  EXPECT_EQ(after.status(), 101);
  TimerState state;
  state.time_text = "still here";
  server.publish(state);
  EXPECT_TRUE(before.receive_text_containing("still here"));
  EXPECT_TRUE(after.receive_text_containing("still here"));
  // Only the two timer pages are counted here; the idle connections still open are not among them.
  EXPECT_EQ(server.connection_count(), 2u);
  EXPECT_LE(still_open(), 64);
}

TEST_F(ShareServerTest, AConnectionThatBringsNoRequestIsClosedAfterTheIdleTime) {
  ServerOptions o = options();
  o.http_idle_timeout = 1s;
  ShareServer server(o);
  WsClient timer_page(server.port(), ws_path(view_token), origin(server));
  ASSERT_EQ(timer_page.status(), 101);
  std::vector<std::unique_ptr<test::RawConnection>> idle = idle_connections(server.port(), 20, 5);
  // One that had a page and keeps the connection alive.
  test::RawConnection kept(server.port(), "127.0.2.1");
  kept.send_bytes("GET /presenter.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // One that sends its request a byte every tenth of a second (5 s for the head).
  test::RawConnection slow(server.port(), "127.0.2.2");
  bool slow_ended = false;
  // The head has 47 bytes, and at 100 ms for each it would take 4.7 s against an idle time of 1 s.
  // So the connection has to end although bytes keep coming: a single byte must not start the time
  // afresh. The blank line that closes a head is left out, so no request is ever complete.
  for (char byte : std::string("GET /presenter.html HTTP/1.1\r\nHost: 127.0.0.1\r\n")) {
    slow.send_bytes(std::string(1, byte));
    // The assignment inside the condition is meant: it keeps the result for the check after the
    // loop.
    if ((slow_ended = slow.ended(100ms))) break;
  }
  EXPECT_TRUE(slow_ended) << "the whole head was taken";
  for (std::size_t i = 0; i < idle.size(); ++i) EXPECT_TRUE(idle[i]->ended(5s)) << "connection " << i + 1;
  EXPECT_TRUE(kept.ended(5s));

  // The timer's page is no plain connection: it stays.
  TimerState state;
  state.time_text = "still here";
  server.publish(state);
  EXPECT_TRUE(timer_page.receive_text_containing("still here"));
}

TEST_F(ShareServerTest, APageThatStopsReadingIsCutOffAndTheServersMemoryStaysBounded) {
  ServerOptions o = options();
  o.stalled_timeout = 1s;
  ShareServer server(o);
  WsClient stalled(server.port(), ws_path(view_token), origin(server), 8192);  // a phone's small window
  WsClient reader(server.port(), ws_path(view_token), origin(server));
  ASSERT_EQ(stalled.status(), 101);
  ASSERT_EQ(reader.status(), 101);
  ASSERT_TRUE(stalled.receive_text_containing("\"state\""));
  ASSERT_TRUE(reader.receive_text_containing("\"state\""));

  // 1,500 states of 32 KiB each (48 MiB) while one page reads nothing more.
  const std::string title(32 * 1024, 'T');
  TimerState state;
  state.running = true;
  // Read after both pages are connected and have their first state, so the growth is that of the
  // states alone.
  long long before = heap_in_use();
  for (int i = 0; i < 1500; ++i) {
    // The closing # makes each mark distinct: without it, looking for state 1 would also match
    // states 10 to 19.
    const std::string mark = "#" + std::to_string(i) + "#";
    state.title = title + mark;
    server.publish(state);
    // Waiting for each state keeps this reader up to date, so what piles up can only be meant for
    // the page that stopped reading.
    ASSERT_TRUE(reader.receive_text_containing(mark)) << "state " << i;
  }
  long long grown = heap_in_use() - before;
  // A server that kept each unread state would hold about 47 MiB by now, nearly three times this
  // bound. The room below it is for buffers and the allocator's own swings.
  EXPECT_LT(grown, 16LL << 20) << "bytes more in use after the states";

  // The page that stopped reading is cut off: what it finds at last ends with the connection.
  ASSERT_TRUE(wait_for_connections(server, 1));
  // What reached the stalled page's socket before the cut still has to be read before the end
  // shows, so it is read away frame by frame until then.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!stalled.closed() && std::chrono::steady_clock::now() < deadline) stalled.receive(1s);
  EXPECT_TRUE(stalled.closed());
  state.title = "still here";
  server.publish(state);
  EXPECT_TRUE(reader.receive_text_containing("still here"));
}

// The event stream of the HTTP API as the pages' WebSocket: a client that reads nothing more
// is cut off, and the server's memory stays bounded while another one follows every state.
TEST_F(ShareServerTest, AnEventStreamThatStopsBeingReadIsCutOffAndTheServersMemoryStaysBounded) {
  ServerOptions o = options();
  o.stalled_timeout = 1s;
  ShareServer server(o);
  // Written by hand because the test needs the bare connection, which it can leave unread. The
  // token goes in the Authorization header here, not in the address as for the WebSocket.
  const std::string get = "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                          "\r\nAuthorization: Bearer " + view_token + "\r\n\r\n";
  test::RawConnection stalled(server.port(), "127.0.0.2");
  test::RawConnection reader(server.port(), "127.0.0.3");
  ASSERT_TRUE(stalled.connected() && reader.connected());
  stalled.send_bytes(get);
  reader.send_bytes(get);
  std::string read;
  // Keeps what it has read between calls in the string read, and drops everything up to the end of
  // a match, so the next call sees only what came later and the string stays short. Each search
  // covers all the text held, since a mark may be split between two chunks. It gives false at the
  // end of the connection, on an error, or after ten seconds.
  auto read_until = [&](const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::size_t found = read.find(text);
      if (found != std::string::npos) {
        read.erase(0, found + text.size());
        return true;
      }
      pollfd p{reader.descriptor(), POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      char chunk[65536];
      ssize_t got = ::read(reader.descriptor(), chunk, sizeof chunk);
      if (got <= 0) return false;
      read.append(chunk, static_cast<std::size_t>(got));
    }
    return false;
  };
  ASSERT_TRUE(read_until("text/event-stream"));
  ASSERT_TRUE(read_until("event: state"));
  // Event streams count as connections just as WebSockets do. Both must be counted before the drop
  // to 1 further down can mean anything.
  ASSERT_TRUE(wait_for_connections(server, 2));

  // 1,500 states of 32 KiB each (48 MiB) while one client reads nothing.
  const std::string title(32 * 1024, 'T');
  TimerState state;
  state.running = true;
  long long before = heap_in_use();
  for (int i = 0; i < 1500; ++i) {
    const std::string mark = "#" + std::to_string(i) + "#";
    state.title = title + mark;
    server.publish(state);
    ASSERT_TRUE(read_until(mark)) << "state " << i;
  }
  long long grown = heap_in_use() - before;
  EXPECT_LT(grown, 16LL << 20) << "bytes more in use after the states";

  // The one that stopped reading is cut off: what it finds at last ends with the connection.
  ASSERT_TRUE(wait_for_connections(server, 1));
  EXPECT_TRUE(stalled.ended(10s));
  state.title = "still here";
  server.publish(state);
  EXPECT_TRUE(read_until("still here"));
}

TEST_F(ShareServerTest, LocalNetworkModeAnswersOnTheMachinesAddressThisComputerOnlyDoesNot) {
  const std::string address = network_address();
  if (address.empty()) GTEST_SKIP() << "this machine has no IPv4 address besides loopback";
  {
    ServerOptions o = options();
    o.reach = Reach::local_network;
    ShareServer server(o);
    const std::string base = "http://" + address + ":" + std::to_string(server.port());
    std::vector<std::string> urls = server.base_urls();
    // A machine may have several addresses and so several URLs, which is why this one is looked
    // for in the list instead of comparing the whole list.
    EXPECT_NE(std::find(urls.begin(), urls.end(), base), urls.end()) << base;
    EXPECT_EQ(test::http_request_to(address, server.port(), "/presenter.html").status, 200);
    EXPECT_EQ(test::http_request(server.port(), "/presenter.html").status, 200);
  }
  {
    ShareServer server(options());  // this computer only
    EXPECT_EQ(server.base_urls(), std::vector<std::string>{"http://127.0.0.1:" + std::to_string(server.port())});
    EXPECT_FALSE(test::port_open_at(address, server.port()));
    // Nothing listens at this address, so no HTTP answer comes and the status is 0, unlike a
    // refusal, which would have a status of its own.
    EXPECT_EQ(test::http_request_to(address, server.port(), "/presenter.html").status, 0);
    EXPECT_EQ(test::http_request(server.port(), "/presenter.html").status, 200);
  }
}

TEST_F(ShareServerTest, WrongTokensAreAnsweredSlowerAndSlowerAndTheRightOneAlwaysAtOnce) {
  ServerOptions o = options();
  o.free_wrong_tokens = 3;
  o.wrong_token_delay = 400ms;
  o.wrong_token_delay_max = 800ms;
  o.wrong_token_decay = 1s;  // one wrong token forgiven per second
  ShareServer server(o);
  const std::string wrong = ws_path("0123456789abcdef0123456789abcdef");
  // The clock covers connecting and the whole handshake. The client is a temporary, so its
  // connection is gone again when the line ends and takes up no place during the next attempt.
  auto timed = [&](const std::string& path) {
    auto start = std::chrono::steady_clock::now();
    int status = WsClient(server.port(), path, origin(server)).status();
    return std::make_pair(status, std::chrono::steady_clock::now() - start);
  };
  // Wrong tokens one after another, a viewer with the right one between each two.
  for (int i = 0; i < 8; ++i) {
    auto [status, took] = timed(wrong);
    EXPECT_EQ(status, 403) << "wrong token " << i + 1;
    // With 3 free tokens, attempts 1 to 3 are under no time check, the 4th (i = 3) must be held
    // for 400 ms, and from the 6th on the delay is at its maximum of 800 ms. Only lower bounds are
    // checked, so a slow machine cannot fail them.
    if (i >= 3) {
      EXPECT_GE(took, 400ms) << "wrong token " << i + 1;  // past the free ones: held
    }
    if (i >= 5) {
      EXPECT_GE(took, 800ms) << "wrong token " << i + 1;  // doubled
    }
    EXPECT_EQ(timed(ws_path(view_token)).first, 101) << "after wrong token " << i + 1;
  }
  // More wrong tokens at once than an address may have waiting: the rest are refused at once,
  // and the right token still gets in while they wait.
  std::vector<std::future<int>> together;
  // The launch policy forces real threads. Left to choose, std::async may put the call off until
  // get(), and the three would then run one after another.
  for (int i = 0; i < 3; ++i) together.push_back(std::async(std::launch::async, [&] { return timed(wrong).first; }));
  EXPECT_EQ(timed(ws_path(view_token)).first, 101);
  std::vector<int> statuses;
  for (auto& f : together) statuses.push_back(f.get());
  // The order in which the answers come is not fixed, so they are sorted first: two were held and
  // then refused with 403, and the one too many got 429.
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<int>{403, 403, 429}));
}

TEST_F(ShareServerTest, WrongTokensAreForgivenAsTimePasses) {
  ServerOptions o = options();
  o.free_wrong_tokens = 1;
  o.wrong_token_delay = 600ms;
  o.wrong_token_decay = 300ms;  // one forgiven each 0.3 s
  ShareServer server(o);
  const std::string wrong = ws_path("0123456789abcdef0123456789abcdef");
  auto took = [&] {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WsClient(server.port(), wrong, origin(server)).status(), 403);
    return std::chrono::steady_clock::now() - start;
  };
  took();                    // the free one
  EXPECT_GE(took(), 600ms);  // held
  // Nothing is counted for good: with the two forgiven, the next is answered at once again.
  bool at_once = false;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!at_once && std::chrono::steady_clock::now() < deadline) {
    // In 700 ms two tokens are forgiven at 300 ms each, while the attempt that follows adds one,
    // so the count falls from round to round. The limit of 300 ms on the next line is half the
    // delay and tells a held answer from a prompt one.
    std::this_thread::sleep_for(700ms);
    at_once = took() < 300ms;
  }
  EXPECT_TRUE(at_once);
}

TEST_F(ShareServerTest, AnswersOnlyTheNamesOfThisComputerWithItsPort) {
  ShareServer server(options());
  const std::string port = ":" + std::to_string(server.port());
  // A foreign name can be made to lead to this machine, and the browser then sends that name as
  // Host. The Host must therefore be one of the server's own names with its own port. The rows go
  // through near misses: a name that merely begins like ours, a missing port, another loopback
  // address.
  struct Case {
    const char* what;
    std::string host;
    int status;  // of a page; a WebSocket upgrade with the same Host and Origin gets 101 for 200
  } cases[] = {
      {"loopback address", "127.0.0.1" + port, 200},
      {"localhost", "localhost" + port, 200},
      {"localhost, capitals", "LocalHost" + port, 200},
      {"IPv6 loopback", "[::1]" + port, 200},
      {"a name made to point here", "evil.example" + port, 421},
      {"a name that begins as ours", "localhost.evil.example" + port, 421},
      {"own address, another port", "127.0.0.1:1", 421},
      {"own address, no port", "127.0.0.1", 421},
      {"another loopback address", "127.0.0.2" + port, 421},
      {"this machine's name, not on the network", test::host_name_of_this_machine() + port, 421},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::http_request_with_host(server.port(), "/presenter.html", c.host).status, c.status) << c.what;
    WsClient socket(server.port(), ws_path(view_token), "http://" + c.host, test::with_host_header(c.host));
    // Host and Origin agree in each row, so a foreign name is wrong in both. The answer is 421 and
    // not the 403 for a bad Origin, which shows that the Host is judged first.
    EXPECT_EQ(socket.status(), c.status == 200 ? 101 : c.status) << c.what << " (WebSocket)";
  }
  EXPECT_NE(test::http_request_with_host(server.port(), "/presenter.html", "").status, 200) << "no Host";

  // The Origin must be one of these names too, though the Host is.
  struct OriginCase {
    const char* what;
    std::string origin;
    int status;
  } origins[] = {
      {"a name made to point here", "http://evil.example" + port, 403},
      {"another of our names", "http://localhost" + port, 101},
      {"ours, another port", "http://127.0.0.1:1", 403},
  };
  for (const OriginCase& c : origins) {
    EXPECT_EQ(WsClient(server.port(), ws_path(view_token), c.origin).status(), c.status) << c.what;
  }
}

TEST_F(ShareServerTest, OnTheLocalNetworkItAlsoAnswersItsAddressesAndItsHostName) {
  const std::string address = network_address();
  if (address.empty()) GTEST_SKIP() << "this machine has no IPv4 address besides loopback";
  ServerOptions o = options();
  o.reach = Reach::local_network;
  ShareServer server(o);
  const std::string port = ":" + std::to_string(server.port());
  // On the local network the bare host name and the name with .local are both accepted. The row
  // with more labels behind the name shows that the whole name must match, not just its beginning.
  const std::string name = test::host_name_of_this_machine();
  struct Case {
    std::string host;
    int status;
  } cases[] = {
      {address + port, 200},         {"127.0.0.1" + port, 200},    {name + port, 200},
      {name + ".local" + port, 200}, {"evil.example" + port, 421}, {name + ".evil.example" + port, 421},
  };
  for (const Case& c : cases) {
    // Sent over loopback: the Host header alone decides, for pages and sockets alike.
    EXPECT_EQ(test::http_request_with_host(server.port(), "/presenter.html", c.host).status, c.status) << c.host;
    WsClient socket(server.port(), ws_path(view_token), "http://" + c.host, test::with_host_header(c.host));
    EXPECT_EQ(socket.status(), c.status == 200 ? 101 : c.status) << c.host << " (WebSocket)";
  }
}

TEST_F(ShareServerTest, AControllerThatFloodsAndReadsNoRepliesIsLetGoAndOthersGoOn) {
  ShareServer server(options());
  // The small receive buffer fills after few replies, so the rest soon wait on the server's side,
  // where its limit applies.
  WsClient flooder(server.port(), ws_path(control_token), origin(server), 4096);  // reads nothing
  WsClient viewer(server.port(), ws_path(view_token), origin(server));
  ASSERT_EQ(flooder.status(), 101);
  ASSERT_EQ(viewer.status(), 101);
  const std::string next = R"({"command":"next","token":")" + control_token + "\"}";
  // Its replies pile up unread: once more of them wait in its socket than a page may leave
  // unread, the server lets it go, and holds none of them in memory.
  bool ended = false;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + 15s;
  long long before = heap_in_use();
  for (int i = 0; !ended && std::chrono::steady_clock::now() < deadline; ++i) {
    flooder.send_text(next);
    // Looks for the end only at every 500th message, so that the checks hardly slow the flood. The
    // poll does not wait; besides the orderly end it takes a hang-up or an error, for a connection
    // that was reset.
    if (i % 500 == 0) {
      pollfd p{flooder.descriptor(), POLLRDHUP, 0};
      ended = poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }
  }
  EXPECT_TRUE(ended);
  EXPECT_LT(heap_in_use() - before, 16LL << 20) << "bytes more in use";
  // What it got in was its burst and its rate, no more.
  std::size_t taken = 0;
  while (server.take_command()) ++taken;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(taken, 10u);
  // The burst of 10 plus 20 for each second, with one more to spare: after 2 seconds at most 51.
  // The time is taken after the queue is emptied, so it is rather too long than too short and the
  // bound stays fair.
  EXPECT_LE(static_cast<double>(taken), 10 + 20 * seconds + 1);
  TimerState state;
  state.time_text = "still here";
  server.publish(state);
  EXPECT_TRUE(viewer.receive_text_containing("still here"));
  WsClient controller(server.port(), ws_path(control_token), origin(server));
  EXPECT_EQ(controller.status(), 101);
}

TEST_F(ShareServerTest, CommandsPastTheRateTheQueueOrTheMessageLengthAreRefusedWithAReply) {
  ServerOptions o = options();
  ASSERT_EQ(o.commands_per_second, 20);
  ASSERT_EQ(o.command_burst, 10);
  ShareServer server(o);
  WsClient controller(server.port(), ws_path(control_token), origin(server));
  ASSERT_EQ(controller.status(), 101);
  // The text goes into the JSON as it is, so it must hold no quotes or backslashes.
  auto message = [&](const std::string& text) {
    return R"({"command":"show_message","text":")" + text + R"(","token":")" + control_token + "\"}";
  };
  // 200 commands at once: the burst is taken, and each one past it gets a reply.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) controller.send_text(message("#" + std::to_string(i)));
  int refused = 0;
  while (std::optional<std::string> reply = controller.receive_text_containing("\"refused\"", 5000ms)) {
    EXPECT_EQ(member(*reply, "command"), "\"show_message\"");
    EXPECT_EQ(member(*reply, "reason"), "\"Too many commands: at most 20 a second\"");
    ++refused;
    // Nothing is taken from the queue until this loop is over, so the commands accepted and the
    // replies counted must add up to 200. Without this exit the loop would sit out a further 5
    // seconds waiting for a reply that does not come.
    if (static_cast<std::size_t>(refused) + server.waiting_commands() == 200) break;  // each has its answer
  }
  // Each text is its number behind a #, so "#17" gives 17 and the list shows which commands got
  // through and in what order.
  std::vector<int> taken;
  while (std::optional<ReceivedCommand> c = server.take_command()) taken.push_back(std::stoi(c->text.substr(1)));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(taken.size() + static_cast<std::size_t>(refused), 200u);
  EXPECT_GE(taken.size(), 10u);
  EXPECT_LE(static_cast<double>(taken.size()), 10 + 20 * seconds + 1);
  EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end()));  // in order, each once
  // is_sorted lets equal neighbours pass, so a command delivered twice is caught here.
  EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end());

  // A message of 80 characters is taken, one of 81 is not (characters, not bytes).
  WsClient writer(server.port(), ws_path(control_token), origin(server));
  std::string eighty;
  // This letter takes two bytes in UTF-8, so 80 of them make 160 bytes. A limit counted in bytes
  // would refuse the message that has to be accepted.
  for (int i = 0; i < 80; ++i) eighty += "\u00e9";
  writer.send_text(message(eighty));
  writer.send_text(message(eighty + "x"));
  std::optional<std::string> reply = writer.receive_text_containing("\"refused\"");
  ASSERT_TRUE(reply);
  EXPECT_EQ(member(*reply, "reason"), "\"A message is at most 80 characters\"");
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (server.waiting_commands() == 0 && std::chrono::steady_clock::now() < deadline) wake_fd_readable(server, 100);
  std::optional<ReceivedCommand> shown = server.take_command();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text, eighty);
  EXPECT_FALSE(server.take_command());

  // A full queue takes no more until the timer has taken some.
  o.max_queued_commands = 5;
  // The 8 messages stay within the burst of 10, so the rate refuses none of them. The queue takes
  // 5, and the other 3 get the reply that the timer is busy.
  ShareServer small(o);
  WsClient busy(small.port(), ws_path(control_token), "http://127.0.0.1:" + std::to_string(small.port()));
  for (int i = 0; i < 8; ++i) busy.send_text(message("#" + std::to_string(i)));
  for (int i = 0; i < 3; ++i) {
    reply = busy.receive_text_containing("\"refused\"");
    ASSERT_TRUE(reply) << "reply " << i + 1;
    EXPECT_EQ(member(*reply, "reason"), "\"The timer is busy: try again\"");
  }
  // The refused commands pushed none of the waiting ones out.
  EXPECT_EQ(small.waiting_commands(), 5u);
}

}  // namespace
}  // namespace kelvo::share
