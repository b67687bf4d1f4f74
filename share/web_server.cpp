#include "share/server_backend.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <json-glib/json-glib.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "share/access_tokens.h"
#include "share/api_requests.h"

namespace kelvo::share {

// The server itself, as ShareServer uses it through the module's entry point.
class WebServer final : public ShareServerBackend {
 public:
  explicit WebServer(ServerOptions options);
  ~WebServer() override;
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  int port() const override;
  std::vector<std::string> base_urls() const override;
  void publish(const TimerState& state) override;
  int wake_fd() const override;
  std::optional<ReceivedCommand> take_command() override;
  std::size_t waiting_commands() const override;
  void refuse(const ReceivedCommand& command, const std::string& reason) override;
  void ran(const ReceivedCommand& command) override;
  std::size_t connection_count() const override;
  ApiRefusals api_refusals() const override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl;
};

namespace {

using Clock = std::chrono::steady_clock;

// How often idle connections and pages that fell behind are looked at.
constexpr guint sweep_interval_ms = 250;
constexpr int listen_backlog = 512;

// The pages and what they are; nothing else in the folder is served.
struct Page {
  const char* path;
  const char* file;
  const char* type;
};
constexpr Page pages_served[] = {
    {"/presenter.html", "presenter.html", "text/html; charset=utf-8"},
    {"/viewer.html", "viewer.html", "text/html; charset=utf-8"},
    {"/controller.html", "controller.html", "text/html; charset=utf-8"},
    {"/share.css", "share.css", "text/css; charset=utf-8"},
    {"/share.js", "share.js", "text/javascript; charset=utf-8"},
    {"/overlay", "overlay.html", "text/html; charset=utf-8"},
    {"/overlay.css", "overlay.css", "text/css; charset=utf-8"},
};

constexpr std::string_view api_prefix = "/api/v1/";

// Wrong tokens from one address, forgiven as time passes: the table keeps an address only while
// it has some left to forgive or an answer held.
struct WrongTokens {
  double count = 0;        // wrong tokens not yet forgiven, in part
  Clock::time_point at{};  // when count was last brought up to date
  std::size_t held = 0;    // answers waiting out their delay
};

// The delay of the answer to one more wrong token, with count of them not yet forgiven.
std::chrono::milliseconds wrong_token_delay(const ServerOptions& o, double count) {
  const double extra = count - o.free_wrong_tokens;
  if (extra <= 0) return std::chrono::milliseconds(0);
  const int doublings = std::min(static_cast<int>(std::ceil(extra)) - 1, 16);
  return std::min<std::chrono::milliseconds>(o.wrong_token_delay * (1LL << doublings), o.wrong_token_delay_max);
}

// Characters (code points) of a UTF-8 text: the bytes that begin one.
std::size_t characters(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

std::string lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Headers every answer carries: the pages load only from here and run no inline script.
void set_safety_headers(SoupServerMessage* msg) {
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(h, "Content-Security-Policy", "default-src 'self'");
  soup_message_headers_replace(h, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(h, "Referrer-Policy", "no-referrer");
  soup_message_headers_replace(h, "Cache-Control", "no-store");
}

// The machine's addresses on its interfaces that are up, loopback left out: IPv4 ones, and with
// ipv6 the IPv6 ones too, written as a Host header writes them ("[2001:db8::1]").
std::vector<std::string> network_addresses(bool ipv6 = false) {
  std::vector<std::string> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
    if (a->ifa_addr->sa_family == AF_INET) {
      char text[INET_ADDRSTRLEN] = {};
      auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
      if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found.emplace_back(text);
    } else if (ipv6 && a->ifa_addr->sa_family == AF_INET6) {
      char text[INET6_ADDRSTRLEN] = {};
      auto* in = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
      if (inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text)) found.push_back("[" + std::string(text) + "]");
    }
  }
  freeifaddrs(list);
  return found;
}

// This machine's own name, "" when it has none.
std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// Listens at address:port with room for a burst of connections waiting to be accepted (the
// default backlog of 10 makes the eleventh of a burst wait a second for its retry); the port
// bound, or 0 with the error set.
int listen_on(SoupServer* server, const char* address, int port, GError** error) {
  GInetAddress* host = g_inet_address_new_from_string(address);
  const GSocketFamily family = g_inet_address_get_family(host);
  GSocket* socket = g_socket_new(family, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, error);
  int bound = 0;
  if (socket) {
    // The IPv6 socket leaves IPv4 to its own.
    if (family == G_SOCKET_FAMILY_IPV6) g_socket_set_option(socket, IPPROTO_IPV6, IPV6_V6ONLY, 1, nullptr);
    g_socket_set_listen_backlog(socket, listen_backlog);
    GSocketAddress* where = g_inet_socket_address_new(host, static_cast<guint16>(port));
    if (g_socket_bind(socket, where, TRUE, error) && g_socket_listen(socket, error) &&
        soup_server_listen_socket(server, socket, static_cast<SoupServerListenOptions>(0), error)) {
      if (GSocketAddress* local = g_socket_get_local_address(socket, nullptr)) {
        bound = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
        g_object_unref(local);
      }
    }
    g_object_unref(where);
    g_object_unref(socket);
  }
  g_object_unref(host);
  return bound;
}

}  // namespace

struct Client {
  WebServer::Impl* owner;
  SoupWebsocketConnection* connection;
  bool control;
  std::string address;
  GSocket* socket;  // its own reference: how much waits unsent in the kernel
  // More waits unsent than the limit: nothing more is queued for it until it catches up.
  bool behind = false;
  bool owes_latest = false;  // a state came while it was behind: it gets the newest once caught up
  bool cut_off = false;      // behind too long: its socket is shut down, libsoup closes it
  Clock::time_point behind_since{};
  std::uint64_t id = 0;  // as its commands carry it
  // Commands it may still send at once, refilled at the allowed rate up to the burst.
  double allowance = 0;
  Clock::time_point refilled{};
};

// A client of /api/v1/events: one chunked answer that never ends, one event per state.
struct EventStream {
  WebServer::Impl* owner;
  SoupServerMessage* message;  // its own reference
  GSocket* socket;             // its own reference: how much waits unsent in the kernel
  std::size_t queued = 0;      // bytes handed to libsoup, not yet written to the socket
  Clock::time_point last_sent{};
  bool behind = false;  // more waits than the limit: it gets nothing more until it catches up
  Clock::time_point behind_since{};
  bool cut_off = false;
};

// An HTTP command waiting for the timer's answer.
struct PendingAnswer {
  SoupServerMessage* message;  // its own reference, paused
  std::string command;         // as the address names it
  Clock::time_point since;
};

// Commands an address may still send at once, refilled at the allowed rate up to the burst.
struct Allowance {
  double left = 0;
  Clock::time_point refilled{};
};

// The answer to a wrong token, held for its delay.
struct HeldAnswer {
  WebServer::Impl* owner;
  SoupServerMessage* message;  // its own reference
  std::string address;
  GSource* timer;
};

// A plain HTTP connection as the server's signals tell of it; its key is libsoup's socket,
// watched with a weak reference so it leaves the table when libsoup lets go of it.
struct HttpConnection {
  std::string address;
  Clock::time_point last_activity;
  bool busy = false;       // a request read, its answer not yet finished
  bool websocket = false;  // upgraded: counted among the WebSocket clients from then on
  bool closing = false;    // shut down here, not yet let go of by libsoup
};

struct WebServer::Impl {
  explicit Impl(ServerOptions o) : options(std::move(o)) {}

  ServerOptions options;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  int bound_port = 0;
  int wake = -1;
  std::atomic<std::size_t> open_connections{0};

  // Shared between the threads.
  std::mutex mutex;
  TimerState latest;
  bool broadcast_pending = false;
  std::deque<ReceivedCommand> commands;
  struct Answer {
    ReceivedCommand command;
    bool ran = false;
    std::string reason;
  };
  std::vector<Answer> answers;  // from the timer, not yet sent
  ApiRefusals refusals;

  // The server thread's own.
  SoupServer* server = nullptr;
  std::unordered_set<Client*> clients;
  std::unordered_map<std::uint64_t, Client*> clients_by_id;
  std::uint64_t last_id = 0;
  std::string latest_json = state_json(TimerState{});
  std::string latest_api_json = api_state_json(TimerState{});
  std::unordered_set<EventStream*> streams;
  std::unordered_map<std::uint64_t, PendingAnswer> pending;
  std::uint64_t last_request = 0;
  std::unordered_map<std::string, Allowance> allowances;  // of the HTTP commands, by address
  std::unordered_map<std::string, WrongTokens> wrong_tokens;
  std::unordered_set<HeldAnswer*> held;
  std::unordered_map<std::string, std::size_t> viewers_by_address;  // WebSocket pages without the control token
  std::size_t viewers = 0;
  // The Host names this server answers to, with the port, found again now and then (the
  // machine's addresses change).
  std::vector<std::string> own_hosts;
  Clock::time_point own_hosts_found{};
  std::unordered_map<GSocket*, HttpConnection> http;
  std::unordered_map<std::string, std::size_t> http_by_address;  // open, not closing
  std::size_t http_count = 0;                                    // open, not closing
  GSource* sweeper = nullptr;

  void run(std::promise<void>& started);
  void listen();
  void shut_down() noexcept;

  const std::vector<std::string>& hosts();
  bool own_host(const char* host);
  bool own_origin(const char* origin);
  WrongTokens& wrong_tokens_of(const std::string& address, Clock::time_point now);
  void count_wrong_token(const std::string& address);
  void answer_wrong_token(SoupServerMessage* msg, const std::string& address);
  void release(HeldAnswer* answer) noexcept;
  bool room_for(bool control, const std::string& address) const;
  void refuse_command(Client* client, std::string_view command, const std::string& reason);
  void accept(SoupServerMessage* msg, SoupWebsocketConnection* connection);
  void receive(Client* client, SoupWebsocketDataType type, GBytes* message);
  void forget(Client* client) noexcept;
  void broadcast();
  void send_latest(Client* client, Clock::time_point now);
  void catch_up(Client* client, Clock::time_point now);
  bool queue_command(TimerCommand command, const Client& client, std::string text);
  void send_answers();

  void serve_api(SoupServerMessage* msg, const char* path, GHashTable* query);
  // An API request refused before it reaches the timer: counted, and answered {"error":...}.
  void refuse_request(SoupServerMessage* msg, int status, const std::string& error);
  void count_refusal(const std::string& error);
  void run_api_command(SoupServerMessage* msg, const std::string& name, const std::string& address);
  void open_stream(SoupServerMessage* msg);
  void send_event(EventStream* stream, Clock::time_point now);
  void forget(EventStream* stream) noexcept;
  void finish_pending(std::uint64_t request, int status, const std::string& body) noexcept;
  bool spend_allowance(double& left, Clock::time_point& refilled, Clock::time_point now) const;

  void request_started(SoupServerMessage* msg);
  void request_activity(SoupServerMessage* msg, bool busy);
  bool make_room(const std::string* address);
  void close_http(GSocket* socket, HttpConnection& connection);
  void uncount(HttpConnection& connection);
  void sweep();
  static void socket_gone(gpointer data, GObject* socket);

  static void serve_page(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data);
  static void gate(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer data);
  static void upgraded(SoupServer*, SoupServerMessage* msg, const char*, SoupWebsocketConnection* connection,
                       gpointer data);
};

void WebServer::Impl::run(std::promise<void>& started) {
  g_main_context_push_thread_default(context);
  try {
    listen();
    started.set_value();
  } catch (...) {
    started.set_exception(std::current_exception());
    shut_down();
    g_main_context_pop_thread_default(context);
    return;
  }
  sweeper = g_timeout_source_new(sweep_interval_ms);
  g_source_set_callback(
      sweeper,
      +[](gpointer data) -> gboolean {
        static_cast<Impl*>(data)->sweep();
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
  g_source_attach(sweeper, context);
  g_main_loop_run(loop);
  shut_down();
  g_main_context_pop_thread_default(context);
}

void WebServer::Impl::listen() {
  server = soup_server_new("server-header", "Kelvo", nullptr);
  soup_server_add_handler(server, nullptr, &Impl::serve_page, this, nullptr);
  soup_server_add_handler(server, "/ws", &Impl::gate, this, nullptr);
  soup_server_add_handler(
      server, "/api/v1",
      +[](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer data) {
        static_cast<Impl*>(data)->serve_api(msg, path, query);
      },
      this, nullptr);
  // A body larger than any command is refused from its headers, before libsoup reads it.
  soup_server_add_early_handler(
      server, "/api/v1",
      +[](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
        const goffset length = soup_message_headers_get_content_length(request);
        // A command's body says its length: one in chunks could grow without end.
        if (soup_message_headers_get_encoding(request) == SOUP_ENCODING_CHUNKED) {
          self->count_refusal("A command's body says its length (Content-Length)");
          const std::string body = error_json("A command's body says its length (Content-Length)");
          soup_server_message_set_status(msg, SOUP_STATUS_LENGTH_REQUIRED, nullptr);
          soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
          soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
        }
        if (soup_message_headers_get_encoding(request) == SOUP_ENCODING_CONTENT_LENGTH &&
            length > static_cast<goffset>(self->options.max_message_bytes)) {
          const std::string error =
              "A command's body is at most " + std::to_string(self->options.max_message_bytes) + " bytes";
          self->count_refusal(error);
          const std::string body = error_json(error);
          soup_server_message_set_status(msg, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, nullptr);
          soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
          soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
        }
      },
      this, nullptr);
  soup_server_add_websocket_handler(server, "/ws", nullptr, nullptr, &Impl::upgraded, this, nullptr);
  g_signal_connect(server, "request-started", G_CALLBACK(+[](SoupServer*, SoupServerMessage* msg, gpointer data) {
                     static_cast<Impl*>(data)->request_started(msg);
                   }),
                   this);
  g_signal_connect(server, "request-read", G_CALLBACK(+[](SoupServer*, SoupServerMessage* msg, gpointer data) {
                     static_cast<Impl*>(data)->request_activity(msg, true);
                   }),
                   this);
  for (const char* done : {"request-finished", "request-aborted"}) {
    g_signal_connect(server, done, G_CALLBACK(+[](SoupServer*, SoupServerMessage* msg, gpointer data) {
                       static_cast<Impl*>(data)->request_activity(msg, false);
                     }),
                     this);
  }

  auto try_port = [this](int port, GError** error) -> gboolean {
    if (options.reach == Reach::this_computer) return listen_on(server, "127.0.0.1", port, error) > 0;
    // Every IPv4 interface, and IPv6 beside it on the same port where the machine has it.
    int bound = listen_on(server, "0.0.0.0", port, error);
    if (bound <= 0) return FALSE;
    listen_on(server, "::", bound, nullptr);
    return TRUE;
  };
  GError* error = nullptr;
  gboolean ok = try_port(options.port, &error);
  if (!ok && options.port != 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE)) {
    g_clear_error(&error);
    soup_server_disconnect(server);  // a half-open listen on one family must not stay
    g_object_unref(server);
    server = nullptr;
    options.port = 0;
    listen();
    return;
  }
  if (!ok) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("the sharing server cannot listen: " + message);
  }
  GSList* uris = soup_server_get_uris(server);
  if (uris) bound_port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

void WebServer::Impl::shut_down() noexcept {
  // Copy first: forget() edits the set.
  std::vector<Client*> all(clients.begin(), clients.end());
  for (Client* c : all) {
    if (soup_websocket_connection_get_state(c->connection) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(c->connection, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, "the sharing server stopped");
    }
  }
  // A few turns let the close frames go out; bounded, since a peer may never answer.
  for (int i = 0; i < 50 && g_main_context_iteration(context, FALSE); ++i) {
  }
  all.assign(clients.begin(), clients.end());
  for (Client* c : all) forget(c);
  std::vector<HeldAnswer*> waiting(held.begin(), held.end());
  for (HeldAnswer* a : waiting) release(a);
  std::vector<EventStream*> open_streams(streams.begin(), streams.end());
  for (EventStream* e : open_streams) forget(e);
  std::vector<std::uint64_t> unanswered;
  for (const auto& entry : pending) unanswered.push_back(entry.first);
  for (std::uint64_t r : unanswered) {
    finish_pending(r, SOUP_STATUS_SERVICE_UNAVAILABLE, error_json("The sharing server stopped"));
  }
  if (sweeper) {
    g_source_destroy(sweeper);
    g_source_unref(sweeper);
    sweeper = nullptr;
  }
  if (server) {
    soup_server_disconnect(server);
    g_object_unref(server);
    server = nullptr;
  }
  // Sockets still held somewhere must not call back into a server that is gone.
  for (auto& entry : http) g_object_weak_unref(G_OBJECT(entry.first), &Impl::socket_gone, this);
  http.clear();
}

void WebServer::Impl::request_started(SoupServerMessage* msg) {
  GSocket* socket = soup_server_message_get_socket(msg);
  if (!socket) return;
  Clock::time_point now = Clock::now();
  if (auto found = http.find(socket); found != http.end()) {
    // The next request on a kept-alive connection: it waits for one again from now.
    found->second.last_activity = now;
    found->second.busy = false;
    return;
  }
  // A new connection.
  std::string address;
  if (GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr)) {
    if (G_IS_INET_SOCKET_ADDRESS(remote)) {
      gchar* text = g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote)));
      address = text;
      g_free(text);
    }
    g_object_unref(remote);
  }
  auto from_address = http_by_address.find(address);
  bool room = true;
  if (from_address != http_by_address.end() && from_address->second >= options.max_http_per_address) {
    room = make_room(&address);
  }
  if (room && http_count >= options.max_http_connections) room = make_room(nullptr);
  g_object_weak_ref(G_OBJECT(socket), &Impl::socket_gone, this);
  HttpConnection& connection = http[socket];
  connection.address = address;
  connection.last_activity = now;
  if (!room) {
    // Every connection has a request in hand: this one goes at once.
    connection.closing = true;
    g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    return;
  }
  ++http_count;
  ++http_by_address[address];
}

void WebServer::Impl::request_activity(SoupServerMessage* msg, bool busy) {
  GSocket* socket = soup_server_message_get_socket(msg);
  auto found = socket ? http.find(socket) : http.end();
  if (found == http.end()) return;
  found->second.last_activity = Clock::now();
  found->second.busy = busy;
}

// Closes the connection waiting longest for a request (of this address, or of any); false when
// every one has a request in hand.
bool WebServer::Impl::make_room(const std::string* address) {
  GSocket* oldest = nullptr;
  HttpConnection* oldest_connection = nullptr;
  for (auto& [socket, c] : http) {
    if (c.closing || c.websocket || c.busy || (address && c.address != *address)) continue;
    if (!oldest_connection || c.last_activity < oldest_connection->last_activity) {
      oldest = socket;
      oldest_connection = &c;
    }
  }
  if (!oldest) return false;
  close_http(oldest, *oldest_connection);
  return true;
}

// Shut down here; libsoup reads the end, drops the connection, and the weak reference tells.
void WebServer::Impl::close_http(GSocket* socket, HttpConnection& connection) {
  uncount(connection);
  connection.closing = true;
  g_socket_shutdown(socket, TRUE, TRUE, nullptr);
}

void WebServer::Impl::uncount(HttpConnection& connection) {
  if (connection.closing || connection.websocket) return;
  --http_count;
  auto found = http_by_address.find(connection.address);
  if (found != http_by_address.end() && --found->second == 0) http_by_address.erase(found);
}

void WebServer::Impl::socket_gone(gpointer data, GObject* socket) {
  auto* self = static_cast<Impl*>(data);
  auto found = self->http.find(reinterpret_cast<GSocket*>(socket));
  if (found == self->http.end()) return;
  self->uncount(found->second);
  self->http.erase(found);
}

// A few times a second: connections with nothing to do go, pages that caught up get the newest
// state, pages behind for too long are cut off.
void WebServer::Impl::sweep() {
  Clock::time_point now = Clock::now();
  std::vector<GSocket*> idle;
  for (auto& [socket, c] : http) {
    if (!c.closing && !c.websocket && now - c.last_activity >= options.http_idle_timeout) idle.push_back(socket);
  }
  for (GSocket* socket : idle) close_http(socket, http.at(socket));
  for (Client* c : clients) catch_up(c, now);
  std::vector<EventStream*> due(streams.begin(), streams.end());
  for (EventStream* e : due) {
    if (e->behind || now - e->last_sent >= options.event_stream_beat) send_event(e, now);
  }
  std::vector<std::uint64_t> late;
  for (const auto& [request, answer] : pending) {
    if (now - answer.since >= options.command_timeout) late.push_back(request);
  }
  for (std::uint64_t r : late) finish_pending(r, SOUP_STATUS_GATEWAY_TIMEOUT, error_json("The timer did not answer"));
  // An address's allowance is forgotten once it is whole again.
  for (auto entry = allowances.begin(); entry != allowances.end();) {
    const double refill =
        std::chrono::duration<double>(now - entry->second.refilled).count() * options.commands_per_second;
    entry = entry->second.left + refill >= options.command_burst ? allowances.erase(entry) : std::next(entry);
  }
  // Nothing is counted for good: an address whose wrong tokens are all forgiven is forgotten.
  for (auto entry = wrong_tokens.begin(); entry != wrong_tokens.end();) {
    WrongTokens& w = entry->second;
    w.count = std::max(0.0, w.count - std::chrono::duration<double>(now - w.at) / options.wrong_token_decay);
    w.at = now;
    entry = w.count <= 0 && w.held == 0 ? wrong_tokens.erase(entry) : std::next(entry);
  }
}

const std::vector<std::string>& WebServer::Impl::hosts() {
  Clock::time_point now = Clock::now();
  if (!own_hosts.empty() && now - own_hosts_found < std::chrono::seconds(2)) return own_hosts;
  std::vector<std::string> names{"127.0.0.1", "[::1]", "localhost"};
  if (options.reach == Reach::local_network) {
    for (std::string& a : network_addresses(true)) names.push_back(std::move(a));
    if (std::string name = lowercase(host_name()); !name.empty()) {
      names.push_back(name);
      names.push_back(name + ".local");
    }
  }
  const std::string port = ":" + std::to_string(bound_port);
  own_hosts.clear();
  for (const std::string& name : names) own_hosts.push_back(lowercase(name) + port);
  own_hosts_found = now;
  return own_hosts;
}

// Only a name of this machine: a page of another site whose name was made to point here (DNS
// rebinding) sends its own name, and is answered no further.
bool WebServer::Impl::own_host(const char* host) {
  if (!host) return false;
  const std::vector<std::string>& own = hosts();
  return std::find(own.begin(), own.end(), lowercase(host)) != own.end();
}

bool WebServer::Impl::own_origin(const char* origin) {
  constexpr std::string_view scheme = "http://";
  if (!origin || std::string_view(origin).substr(0, scheme.size()) != scheme) return false;
  return own_host(origin + scheme.size());
}

// The address's wrong tokens, less those forgiven since they were last looked at.
WrongTokens& WebServer::Impl::wrong_tokens_of(const std::string& address, Clock::time_point now) {
  WrongTokens& w = wrong_tokens[address];
  if (w.at != Clock::time_point{}) {
    w.count = std::max(0.0, w.count - std::chrono::duration<double>(now - w.at) / options.wrong_token_decay);
  }
  w.at = now;
  return w;
}

void WebServer::Impl::count_wrong_token(const std::string& address) {
  wrong_tokens_of(address, Clock::now()).count += 1;
}

// 403 for a wrong token, after a delay that grows with the address's recent wrong tokens; an
// address with its answers already waiting gets 429 at once.
void WebServer::Impl::answer_wrong_token(SoupServerMessage* msg, const std::string& address) {
  Clock::time_point now = Clock::now();
  WrongTokens& w = wrong_tokens_of(address, now);
  w.count += 1;
  std::chrono::milliseconds delay = wrong_token_delay(options, w.count);
  if (delay.count() == 0) {
    soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, "Wrong token");
    return;
  }
  if (w.held >= options.held_per_address || held.size() >= options.held_answers) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(delay).count();
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Retry-After",
                                 std::to_string(seconds).c_str());
    soup_server_message_set_status(msg, 429, "Too many wrong tokens");
    return;
  }
  // The status is set first: a paused message with none would still be upgraded.
  soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, "Wrong token");
  soup_server_message_pause(msg);
  ++w.held;
  auto* answer = new HeldAnswer{this, SOUP_SERVER_MESSAGE(g_object_ref(msg)), address,
                                g_timeout_source_new(static_cast<guint>(delay.count()))};
  g_source_set_callback(
      answer->timer,
      +[](gpointer data) -> gboolean {
        auto* a = static_cast<HeldAnswer*>(data);
        a->owner->release(a);
        return G_SOURCE_REMOVE;
      },
      answer, nullptr);
  g_source_attach(answer->timer, context);
  held.insert(answer);
}

// The held answer goes out (its connection may be gone by now: libsoup then drops it).
void WebServer::Impl::release(HeldAnswer* answer) noexcept {
  if (!held.erase(answer)) return;
  g_source_destroy(answer->timer);
  g_source_unref(answer->timer);
  if (auto found = wrong_tokens.find(answer->address); found != wrong_tokens.end() && found->second.held > 0) {
    --found->second.held;
  }
  if (server) soup_server_message_unpause(answer->message);
  g_object_unref(answer->message);
  delete answer;
}

// Viewing pages leave control_reserve places for controllers, and each address its share.
bool WebServer::Impl::room_for(bool control, const std::string& address) const {
  if (clients.size() >= options.max_connections) return false;
  if (control) return true;
  if (viewers + options.control_reserve >= options.max_connections) return false;
  auto found = viewers_by_address.find(address);
  return found == viewers_by_address.end() || found->second < options.max_websockets_per_address;
}

void WebServer::Impl::serve_page(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  set_safety_headers(msg);
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  if (!self->own_host(soup_message_headers_get_one(request, "Host"))) {
    soup_server_message_set_status(msg, SOUP_STATUS_MISDIRECTED_REQUEST, "Not a name of this computer");
    return;
  }
  const char* method = soup_server_message_get_method(msg);
  if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
    soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }
  for (const Page& page : pages_served) {
    if (std::string_view(path) != page.path) continue;
    std::string body = read_whole_file(std::filesystem::path(self->options.pages) / page.file);
    if (body.empty()) break;
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    soup_server_message_set_response(msg, page.type, SOUP_MEMORY_COPY, body.data(), body.size());
    return;
  }
  soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
}

// Runs before the WebSocket handshake: a status set here refuses the upgrade.
void WebServer::Impl::gate(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  set_safety_headers(msg);
  const char* host = soup_server_message_get_remote_host(msg);
  std::string address = host ? host : "";
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  if (!self->own_host(soup_message_headers_get_one(request, "Host"))) {
    soup_server_message_set_status(msg, SOUP_STATUS_MISDIRECTED_REQUEST, "Not a name of this computer");
    return;
  }
  // Only the server's own pages may connect: a page of another site sends its own origin.
  if (!self->own_origin(soup_message_headers_get_one(request, "Origin"))) {
    soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, "Foreign origin");
    return;
  }
  const char* token = query ? static_cast<const char*>(g_hash_table_lookup(query, "token")) : nullptr;
  std::string_view given = token ? token : "";
  bool control = tokens_equal(given, self->options.control_token);
  bool view = control || tokens_equal(given, self->options.view_token);
  if (!view) {
    self->answer_wrong_token(msg, address);
    return;
  }
  if (!self->room_for(control, address)) {
    soup_server_message_set_status(msg, SOUP_STATUS_SERVICE_UNAVAILABLE, "Too many connections");
    return;
  }
  g_object_set_data(G_OBJECT(msg), "kelvo-control", GINT_TO_POINTER(control ? 1 : 0));
}

void WebServer::Impl::upgraded(SoupServer*, SoupServerMessage* msg, const char*, SoupWebsocketConnection* connection,
                               gpointer data) {
  static_cast<Impl*>(data)->accept(msg, connection);
}

void WebServer::Impl::accept(SoupServerMessage* msg, SoupWebsocketConnection* connection) {
  const char* host = soup_server_message_get_remote_host(msg);
  const bool control = g_object_get_data(G_OBJECT(msg), "kelvo-control") != nullptr;
  if (!room_for(control, host ? host : "")) {
    // Handshakes that passed the gate together: the last ones over the limit go again.
    soup_websocket_connection_close(connection, 1013, "Too many connections");
    return;
  }
  GSocket* socket = soup_server_message_get_socket(msg);
  if (!socket) {
    soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_SERVER_ERROR, "No socket");
    return;
  }
  if (auto found = http.find(socket); found != http.end()) {
    uncount(found->second);
    found->second.websocket = true;
  }
  auto* client = new Client{this, SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection)), control, host ? host : "",
                            G_SOCKET(g_object_ref(socket))};
  client->id = ++last_id;
  clients_by_id[client->id] = client;
  client->allowance = options.command_burst;
  client->refilled = Clock::now();
  soup_websocket_connection_set_max_incoming_payload_size(connection, options.max_message_bytes);
  soup_websocket_connection_set_keepalive_interval(connection, 20);
  g_signal_connect(connection, "message",
                   G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
                     auto* c = static_cast<Client*>(data);
                     c->owner->receive(c, static_cast<SoupWebsocketDataType>(type), message);
                   }),
                   client);
  g_signal_connect(connection, "closed", G_CALLBACK(+[](SoupWebsocketConnection*, gpointer data) {
                     auto* c = static_cast<Client*>(data);
                     c->owner->forget(c);
                   }),
                   client);
  clients.insert(client);
  if (!client->control) {
    ++viewers_by_address[client->address];
    ++viewers;
  }
  open_connections = clients.size() + streams.size();
  std::string hello = std::string("{\"type\":\"hello\",\"control\":") + (client->control ? "true" : "false") + "}";
  soup_websocket_connection_send_text(connection, hello.c_str());
  soup_websocket_connection_send_text(connection, latest_json.c_str());
}

namespace {
// Bytes the kernel still holds for the peer, and how many may wait before a page counts as
// behind: a quarter of its send buffer, so the limit is met before the kernel refuses more
// and libsoup starts queueing in memory.
std::size_t unsent_bytes(GSocket* socket) {
  int bytes = 0;
  if (ioctl(g_socket_get_fd(socket), SIOCOUTQ, &bytes) != 0 || bytes < 0) return 0;
  return static_cast<std::size_t>(bytes);
}
std::size_t unsent_limit(GSocket* socket, std::size_t most) {
  int buffer = 0;
  socklen_t length = sizeof buffer;
  if (getsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_SNDBUF, &buffer, &length) != 0 || buffer <= 0) return most;
  return std::min(most, static_cast<std::size_t>(buffer) / 4);
}
}  // namespace

void WebServer::Impl::receive(Client* client, SoupWebsocketDataType type, GBytes* message) {
  auto refuse = [client](gushort code, const char* reason) {
    soup_websocket_connection_close(client->connection, code, reason);
  };
  // Nothing more is taken from a connection on its way out.
  if (client->cut_off || soup_websocket_connection_get_state(client->connection) != SOUP_WEBSOCKET_STATE_OPEN) return;
  if (type != SOUP_WEBSOCKET_DATA_TEXT) return refuse(SOUP_WEBSOCKET_CLOSE_UNSUPPORTED_DATA, "Text messages only");
  gsize size = 0;
  const auto* bytes = static_cast<const gchar*>(g_bytes_get_data(message, &size));
  const std::string json = nul_escapes_marked(std::string_view(bytes, size));  // a NUL in a message shows
  std::unique_ptr<JsonParser, decltype(&g_object_unref)> parser(json_parser_new(), g_object_unref);
  if (!json_parser_load_from_data(parser.get(), json.data(), static_cast<gssize>(json.size()), nullptr)) {
    return refuse(SOUP_WEBSOCKET_CLOSE_BAD_DATA, "Malformed JSON");
  }
  JsonNode* root = json_parser_get_root(parser.get());
  if (!root) return refuse(SOUP_WEBSOCKET_CLOSE_BAD_DATA, "Malformed JSON");  // an empty text
  if (!JSON_NODE_HOLDS_OBJECT(root)) return refuse(SOUP_WEBSOCKET_CLOSE_BAD_DATA, "A message is an object");
  JsonObject* object = json_node_get_object(root);
  auto string_member = [object](const char* name) -> std::optional<std::string> {
    JsonNode* node = json_object_get_member(object, name);
    if (!node || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_STRING) return std::nullopt;
    return std::string(json_node_get_string(node));
  };
  std::optional<std::string> name = string_member("command");
  std::optional<TimerCommand> command = name ? command_named(*name) : std::nullopt;
  if (!command) return refuse(SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, "Unknown command");
  std::optional<std::string> token = string_member("token");
  if (!token || !tokens_equal(*token, options.control_token)) {
    count_wrong_token(client->address);
    return refuse(SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, "Commands need the control token");
  }
  std::optional<std::string> text;
  if (*command == TimerCommand::show_message) {
    text = string_member("text");
    if (!text) return refuse(SOUP_WEBSOCKET_CLOSE_BAD_DATA, "A message needs its text");
  }
  if (!spend_allowance(client->allowance, client->refilled, Clock::now())) {
    return refuse_command(
        client, *name,
        "Too many commands: at most " + std::to_string(std::lround(options.commands_per_second)) + " a second");
  }
  if (text && characters(*text) > options.max_message_characters) {
    return refuse_command(client, *name,
                          "A message is at most " + std::to_string(options.max_message_characters) + " characters");
  }
  if (!queue_command(*command, *client, text.value_or(""))) {
    refuse_command(client, *name, "The timer is busy: try again");
  }
}

// Tells the page its command was not taken. A page that does not read its replies gets none
// queued for it in memory: its connection goes.
void WebServer::Impl::refuse_command(Client* client, std::string_view command, const std::string& reason) {
  if (client->cut_off || soup_websocket_connection_get_state(client->connection) != SOUP_WEBSOCKET_STATE_OPEN) return;
  if (unsent_bytes(client->socket) > unsent_limit(client->socket, options.max_unsent_bytes)) {
    client->cut_off = true;
    g_socket_shutdown(client->socket, TRUE, TRUE, nullptr);
    return;
  }
  std::unique_ptr<JsonBuilder, decltype(&g_object_unref)> builder(json_builder_new(), g_object_unref);
  JsonBuilder* b = builder.get();
  json_builder_begin_object(b);
  for (auto [name, value] : {std::pair<const char*, std::string>{"type", "refused"},
                             {"command", std::string(command)},
                             {"reason", reason}}) {
    json_builder_set_member_name(b, name);
    json_builder_add_string_value(b, value.c_str());
  }
  json_builder_end_object(b);
  std::unique_ptr<JsonNode, decltype(&json_node_unref)> root(json_builder_get_root(b), json_node_unref);
  std::unique_ptr<gchar, decltype(&g_free)> reply(json_to_string(root.get(), FALSE), g_free);
  soup_websocket_connection_send_text(client->connection, reply.get());
}

// Each command costs one of the allowance, refilled at the allowed rate up to the burst.
bool WebServer::Impl::spend_allowance(double& left, Clock::time_point& refilled, Clock::time_point now) const {
  const double refill = std::chrono::duration<double>(now - refilled).count() * options.commands_per_second;
  left = std::min(options.command_burst, left + refill);
  refilled = now;
  if (left < 1) return false;
  left -= 1;
  return true;
}

bool WebServer::Impl::queue_command(TimerCommand command, const Client& client, std::string text) {
  std::lock_guard<std::mutex> lock(mutex);
  if (commands.size() >= options.max_queued_commands) return false;
  commands.push_back({command, client.address, std::move(text), client.id});
  uint64_t one = 1;
  // A full counter still reads as ready: nothing is lost if this write fails.
  [[maybe_unused]] ssize_t written = write(wake, &one, sizeof one);
  return true;
}

void WebServer::Impl::forget(Client* client) noexcept {
  if (!clients.erase(client)) return;
  clients_by_id.erase(client->id);
  if (auto found = viewers_by_address.find(client->address); !client->control && found != viewers_by_address.end()) {
    if (--found->second == 0) viewers_by_address.erase(found);
    --viewers;
  }
  open_connections = clients.size() + streams.size();
  g_signal_handlers_disconnect_by_data(client->connection, client);
  g_object_unref(client->connection);
  g_object_unref(client->socket);
  delete client;
}

void WebServer::Impl::broadcast() {
  TimerState state;
  {
    std::lock_guard<std::mutex> lock(mutex);
    state = latest;
    broadcast_pending = false;
  }
  latest_json = state_json(state);
  std::string api_json = api_state_json(state);
  // The event stream carries changes: a state the same as the last is left to the beat.
  const bool api_changed = api_json != latest_api_json;
  latest_api_json = std::move(api_json);
  Clock::time_point now = Clock::now();
  for (Client* c : clients) send_latest(c, now);
  if (!api_changed) return;
  std::vector<EventStream*> open_streams(streams.begin(), streams.end());
  for (EventStream* e : open_streams) send_event(e, now);
}

void WebServer::Impl::send_latest(Client* c, Clock::time_point now) {
  if (c->cut_off || soup_websocket_connection_get_state(c->connection) != SOUP_WEBSOCKET_STATE_OPEN) return;
  if (c->behind || unsent_bytes(c->socket) > unsent_limit(c->socket, options.max_unsent_bytes)) {
    if (!c->behind) c->behind_since = now;
    c->behind = true;
    c->owes_latest = true;
    return;
  }
  soup_websocket_connection_send_text(c->connection, latest_json.c_str());
}

void WebServer::Impl::catch_up(Client* c, Clock::time_point now) {
  if (!c->behind || c->cut_off) return;
  if (unsent_bytes(c->socket) <= unsent_limit(c->socket, options.max_unsent_bytes)) {
    c->behind = false;
    if (c->owes_latest) {
      c->owes_latest = false;
      send_latest(c, now);
    }
    return;
  }
  if (now - c->behind_since >= options.stalled_timeout) {
    // Its close frame would wait behind what it never read: the socket goes, libsoup closes.
    c->cut_off = true;
    g_socket_shutdown(c->socket, TRUE, TRUE, nullptr);
  }
}

namespace {

// The answer's status and its JSON, in place of any body set before.
void set_json(SoupServerMessage* msg, int status, const std::string& body) {
  soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
  soup_message_body_truncate(soup_server_message_get_response_body(msg));
  soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
}

// The token after "Bearer " in the Authorization header; nothing when there is none.
std::optional<std::string> bearer_token(SoupMessageHeaders* request) {
  const char* header = soup_message_headers_get_one(request, "Authorization");
  if (!header) return std::nullopt;
  constexpr std::string_view scheme = "bearer ";
  std::string_view given(header);
  if (given.size() < scheme.size() || lowercase(std::string(given.substr(0, scheme.size()))) != scheme) return "";
  given.remove_prefix(scheme.size());
  while (!given.empty() && given.front() == ' ') given.remove_prefix(1);
  return std::string(given);
}

}  // namespace

void WebServer::Impl::count_refusal(const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex);
  refusals.count += 1;
  refusals.last = error;
}

void WebServer::Impl::refuse_request(SoupServerMessage* msg, int status, const std::string& error) {
  count_refusal(error);
  set_json(msg, status, error_json(error));
}

// /api/v1/...: the state, its stream and the commands, each behind the Host and Origin checks
// of the pages and a token; nothing is done for a request that fails one.
void WebServer::Impl::serve_api(SoupServerMessage* msg, const char* path, GHashTable* query) {
  set_safety_headers(msg);
  if (soup_server_message_get_status(msg) != 0) return;  // refused from its headers
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
  if (!own_host(soup_message_headers_get_one(request, "Host"))) {
    return refuse_request(msg, SOUP_STATUS_MISDIRECTED_REQUEST, "Not a name of this computer");
  }
  // A browser names the page's site: this server's own pages, or the one origin allowed.
  const char* origin = soup_message_headers_get_one(request, "Origin");
  if (origin && !own_origin(origin)) {
    if (options.allowed_origin.empty() || lowercase(origin) != lowercase(options.allowed_origin)) {
      return refuse_request(msg, SOUP_STATUS_FORBIDDEN, "Foreign origin");
    }
    soup_message_headers_replace(response, "Access-Control-Allow-Origin", origin);
    soup_message_headers_replace(response, "Vary", "Origin");
  }
  const char* method = soup_server_message_get_method(msg);
  const std::string_view where(path);
  if (where.substr(0, api_prefix.size()) != api_prefix) {
    return refuse_request(msg, SOUP_STATUS_NOT_FOUND, "No such address");
  }
  const std::string name(where.substr(api_prefix.size()));
  const bool reading = name == "state" || name == "events";
  if (method == SOUP_METHOD_OPTIONS) {
    soup_message_headers_replace(response, "Access-Control-Allow-Methods", reading ? "GET" : "POST");
    soup_message_headers_replace(response, "Access-Control-Allow-Headers", "Authorization, Content-Type");
    soup_message_headers_replace(response, "Access-Control-Max-Age", "600");
    soup_message_headers_replace(response, "Allow", reading ? "GET, HEAD, OPTIONS" : "POST, OPTIONS");
    soup_server_message_set_status(msg, SOUP_STATUS_NO_CONTENT, nullptr);
    return;
  }
  if (reading ? method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD : method != SOUP_METHOD_POST) {
    soup_message_headers_replace(response, "Allow", reading ? "GET, HEAD, OPTIONS" : "POST, OPTIONS");
    return refuse_request(msg, SOUP_STATUS_METHOD_NOT_ALLOWED,
                          reading ? "Only GET reads the state" : "A command is a POST");
  }
  const char* in_query = query ? static_cast<const char*>(g_hash_table_lookup(query, "token")) : nullptr;
  // A token in the address of a command ends up in logs and histories: refused, even a right one.
  if (!reading && in_query) {
    return refuse_request(msg, SOUP_STATUS_FORBIDDEN, "A token goes in the Authorization header, never in the address");
  }
  std::optional<std::string> token = bearer_token(request);
  if (!token && reading && in_query) token = in_query;  // an EventSource cannot set a header
  const char* remote = soup_server_message_get_remote_host(msg);
  const std::string address = remote ? remote : "";
  if (!token) {
    soup_message_headers_replace(response, "WWW-Authenticate", "Bearer realm=\"kelvo\"");
    return refuse_request(msg, SOUP_STATUS_UNAUTHORIZED, "A token is needed: Authorization: Bearer <token>");
  }
  const bool control = tokens_equal(*token, options.control_token);
  if (!control && !tokens_equal(*token, options.view_token)) {
    answer_wrong_token(msg, address);
    const bool limited = soup_server_message_get_status(msg) == 429;
    const std::string error = limited ? "Too many wrong tokens: try again later" : "Wrong token";
    count_refusal(error);
    const std::string body = error_json(error);
    soup_message_body_truncate(soup_server_message_get_response_body(msg));
    soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
    return;
  }
  if (name == "state") {
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, latest_api_json.data(),
                                     latest_api_json.size());
    return;
  }
  if (name == "events") {
    if (method == SOUP_METHOD_HEAD) {
      soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
      return;
    }
    return open_stream(msg);
  }
  if (!control) {
    return refuse_request(msg, SOUP_STATUS_FORBIDDEN, "A viewing token may only read: commands need the control token");
  }
  run_api_command(msg, name, address);
}

void WebServer::Impl::run_api_command(SoupServerMessage* msg, const std::string& name, const std::string& address) {
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::variant<ApiCommand, ApiError> asked =
      api_command(name, std::string_view(data ? data : "", size), options.max_message_bytes);
  g_bytes_unref(bytes);
  if (const ApiError* error = std::get_if<ApiError>(&asked)) return refuse_request(msg, error->status, error->error);
  ApiCommand& command = std::get<ApiCommand>(asked);
  Clock::time_point now = Clock::now();
  Allowance& allowance = allowances.try_emplace(address, Allowance{options.command_burst, now}).first->second;
  if (!spend_allowance(allowance.left, allowance.refilled, now)) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Retry-After", "1");
    const std::string reason =
        "Too many commands: at most " + std::to_string(std::lround(options.commands_per_second)) + " a second";
    count_refusal(reason);
    return set_json(msg, 429, answer_json(name, false, reason));
  }
  if (command.command == TimerCommand::show_message && characters(command.text) > options.max_message_characters) {
    const std::string reason = "A message is at most " + std::to_string(options.max_message_characters) + " characters";
    count_refusal(reason);
    return set_json(msg, SOUP_STATUS_CONFLICT, answer_json(name, false, reason));
  }
  const std::uint64_t request = ++last_request;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (commands.size() >= options.max_queued_commands) {
      refusals.count += 1;  // the mutex is held
      refusals.last = "The timer is busy: try again";
      return set_json(msg, SOUP_STATUS_SERVICE_UNAVAILABLE, answer_json(name, false, refusals.last));
    }
    ReceivedCommand received{command.command, address, command.text, 0, command.minutes, request};
    commands.push_back(std::move(received));
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wake, &one, sizeof one);
  }
  // The answer waits for the timer: its status is set first, so a paused message is never
  // taken for one without any.
  set_json(msg, SOUP_STATUS_GATEWAY_TIMEOUT, error_json("The timer did not answer"));
  soup_server_message_pause(msg);
  pending[request] = {SOUP_SERVER_MESSAGE(g_object_ref(msg)), name, now};
}

void WebServer::Impl::finish_pending(std::uint64_t request, int status, const std::string& body) noexcept {
  auto found = pending.find(request);
  if (found == pending.end()) return;
  SoupServerMessage* msg = found->second.message;
  pending.erase(found);
  set_json(msg, status, body);
  if (server) soup_server_message_unpause(msg);
  g_object_unref(msg);
}

// Server-Sent Events: an answer that never ends, one "state" event per change and per second.
void WebServer::Impl::open_stream(SoupServerMessage* msg) {
  GSocket* socket = soup_server_message_get_socket(msg);
  if (!socket || streams.size() >= options.max_event_streams) {
    return refuse_request(msg, SOUP_STATUS_SERVICE_UNAVAILABLE, "Too many event streams");
  }
  // A stream is no idle connection: counted apart from the plain ones from now on.
  if (auto found = http.find(socket); found != http.end()) {
    uncount(found->second);
    found->second.websocket = true;
  }
  SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_encoding(response, SOUP_ENCODING_CHUNKED);
  soup_message_headers_set_content_type(response, "text/event-stream", nullptr);
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
  auto* stream = new EventStream{this, SOUP_SERVER_MESSAGE(g_object_ref(msg)), G_SOCKET(g_object_ref(socket))};
  streams.insert(stream);
  open_connections = clients.size() + streams.size();
  g_signal_connect(msg, "wrote-body-data", G_CALLBACK(+[](SoupServerMessage*, guint written, gpointer data) {
                     auto* e = static_cast<EventStream*>(data);
                     e->queued -= std::min<std::size_t>(e->queued, written);
                   }),
                   stream);
  g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
                     auto* e = static_cast<EventStream*>(data);
                     e->cut_off = true;  // libsoup is done with its connection
                     e->owner->forget(e);
                   }),
                   stream);
  send_event(stream, Clock::now());
}

// The newest state, unless the client has not read what it was sent: then nothing more is
// queued for it until it catches up, and behind for too long it is cut off.
void WebServer::Impl::send_event(EventStream* e, Clock::time_point now) {
  if (e->cut_off) return;
  if (e->queued + unsent_bytes(e->socket) > unsent_limit(e->socket, options.max_unsent_bytes)) {
    if (!e->behind) e->behind_since = now;
    e->behind = true;
    if (now - e->behind_since >= options.stalled_timeout) {
      // Its socket goes; the answer's last chunk, which libsoup cannot write there, ends the
      // answer and lets libsoup drop the connection. The stream is forgotten at once.
      e->cut_off = true;
      g_socket_shutdown(e->socket, TRUE, TRUE, nullptr);
      soup_message_body_complete(soup_server_message_get_response_body(e->message));
      soup_server_message_unpause(e->message);
      forget(e);
    }
    return;
  }
  e->behind = false;
  std::string event = "event: state\ndata: " + latest_api_json + "\n\n";
  e->queued += event.size();
  e->last_sent = now;
  soup_message_body_append(soup_server_message_get_response_body(e->message), SOUP_MEMORY_COPY, event.data(),
                           event.size());
  soup_server_message_unpause(e->message);
}

void WebServer::Impl::forget(EventStream* e) noexcept {
  if (!streams.erase(e)) return;
  open_connections = clients.size() + streams.size();
  g_signal_handlers_disconnect_by_data(e->message, e);
  if (!e->cut_off) g_socket_shutdown(e->socket, TRUE, TRUE, nullptr);  // the server goes: so does the stream
  g_object_unref(e->message);
  g_object_unref(e->socket);
  delete e;
}

WebServer::WebServer(ServerOptions options) : impl(std::make_unique<Impl>(std::move(options))) {
  impl->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl->wake < 0) throw std::system_error(errno, std::generic_category(), "eventfd for the sharing server");
  impl->context = g_main_context_new();
  impl->loop = g_main_loop_new(impl->context, FALSE);
  std::promise<void> started;
  std::future<void> listening = started.get_future();
  impl->thread = std::thread([this, &started] { impl->run(started); });
  try {
    listening.get();
  } catch (...) {
    impl->thread.join();
    g_main_loop_unref(impl->loop);
    g_main_context_unref(impl->context);
    close(impl->wake);
    throw;
  }
}

WebServer::~WebServer() {
  // Quit from inside the loop: a quit before g_main_loop_run has started would be forgotten.
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl->loop, nullptr);
  g_source_attach(source, impl->context);
  g_source_unref(source);
  if (impl->thread.joinable()) impl->thread.join();
  g_main_loop_unref(impl->loop);
  g_main_context_unref(impl->context);
  close(impl->wake);
}

int WebServer::port() const { return impl->bound_port; }

std::vector<std::string> WebServer::base_urls() const {
  std::string port = ":" + std::to_string(impl->bound_port);
  std::vector<std::string> urls;
  if (impl->options.reach == Reach::local_network) {
    for (const std::string& a : network_addresses()) urls.push_back("http://" + a + port);
  }
  if (urls.empty()) urls.push_back("http://127.0.0.1" + port);
  return urls;
}

void WebServer::publish(const TimerState& state) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->latest = state;
  if (impl->broadcast_pending) return;  // the pending broadcast sends this newer state
  impl->broadcast_pending = true;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_HIGH);
  g_source_set_callback(
      source,
      +[](gpointer data) -> gboolean {
        static_cast<Impl*>(data)->broadcast();
        return G_SOURCE_REMOVE;
      },
      impl.get(), nullptr);
  g_source_attach(source, impl->context);
  g_source_unref(source);
}

int WebServer::wake_fd() const { return impl->wake; }

std::optional<ReceivedCommand> WebServer::take_command() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  if (impl->commands.empty()) {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t got = read(impl->wake, &count, sizeof count);  // empty now: not readable
    return std::nullopt;
  }
  ReceivedCommand command = impl->commands.front();
  impl->commands.pop_front();
  return command;
}

void WebServer::refuse(const ReceivedCommand& command, const std::string& reason) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->answers.push_back({command, false, reason});
  if (impl->answers.size() > 1) return;  // the pending turn sends this one too
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      +[](gpointer data) -> gboolean {
        static_cast<Impl*>(data)->send_answers();
        return G_SOURCE_REMOVE;
      },
      impl.get(), nullptr);
  g_source_attach(source, impl->context);
  g_source_unref(source);
}

void WebServer::ran(const ReceivedCommand& command) {
  if (command.request == 0) return;  // a page learns what ran from the state
  {
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->answers.push_back({command, true, {}});
    if (impl->answers.size() > 1) return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_HIGH);
  g_source_set_callback(
      source,
      +[](gpointer data) -> gboolean {
        static_cast<Impl*>(data)->send_answers();
        return G_SOURCE_REMOVE;
      },
      impl.get(), nullptr);
  g_source_attach(source, impl->context);
  g_source_unref(source);
}

void WebServer::Impl::send_answers() {
  std::vector<Answer> due;
  {
    std::lock_guard<std::mutex> lock(mutex);
    due.swap(answers);
  }
  for (const Answer& a : due) {
    if (a.command.request != 0) {
      auto found = pending.find(a.command.request);
      if (found == pending.end()) continue;  // answered already: timed out
      finish_pending(a.command.request, a.ran ? SOUP_STATUS_OK : SOUP_STATUS_CONFLICT,
                     answer_json(found->second.command, a.ran, a.reason));
    } else if (auto found = clients_by_id.find(a.command.connection); !a.ran && found != clients_by_id.end()) {
      refuse_command(found->second, command_name(a.command.command), a.reason);
    }
  }
}

std::size_t WebServer::waiting_commands() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->commands.size();
}

std::size_t WebServer::connection_count() const { return impl->open_connections; }

ApiRefusals WebServer::api_refusals() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->refusals;
}

}  // namespace kelvo::share

// The module's entry point (the only symbol it exports).
extern "C" __attribute__((visibility("default"))) kelvo::share::ShareServerBackend* kelvo_make_share_server(
    const kelvo::share::ServerOptions& options) {
  return new kelvo::share::WebServer(options);
}
