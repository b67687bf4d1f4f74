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
#include <cerrno>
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
  std::size_t connection_count() const override;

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
};

struct WrongTokens {
  int count = 0;
  Clock::time_point locked_until{};
};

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

std::vector<std::string> network_addresses() {
  std::vector<std::string> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN] = {};
    auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found.emplace_back(text);
  }
  freeifaddrs(list);
  return found;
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

  // The server thread's own.
  SoupServer* server = nullptr;
  std::unordered_set<Client*> clients;
  std::string latest_json = state_json(TimerState{});
  std::unordered_map<std::string, WrongTokens> wrong_tokens;
  std::unordered_map<GSocket*, HttpConnection> http;
  std::unordered_map<std::string, std::size_t> http_by_address;  // open, not closing
  std::size_t http_count = 0;                                    // open, not closing
  GSource* sweeper = nullptr;

  void run(std::promise<void>& started);
  void listen();
  void shut_down() noexcept;

  bool locked_out(const std::string& address) const;
  void count_wrong_token(const std::string& address);
  void accept(SoupServerMessage* msg, SoupWebsocketConnection* connection);
  void receive(Client* client, SoupWebsocketDataType type, GBytes* message);
  void forget(Client* client) noexcept;
  void broadcast();
  void send_latest(Client* client, Clock::time_point now);
  void catch_up(Client* client, Clock::time_point now);
  void queue_command(TimerCommand command, const std::string& address, std::string text);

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
}

bool WebServer::Impl::locked_out(const std::string& address) const {
  auto found = wrong_tokens.find(address);
  return found != wrong_tokens.end() && Clock::now() < found->second.locked_until;
}

void WebServer::Impl::count_wrong_token(const std::string& address) {
  Clock::time_point now = Clock::now();
  if (wrong_tokens.size() > 4096) {
    // Forget addresses whose lock ran out, so a scan of many addresses cannot grow the table.
    std::erase_if(wrong_tokens, [now](const auto& entry) { return entry.second.locked_until <= now; });
  }
  WrongTokens& w = wrong_tokens[address];
  ++w.count;
  int extra = w.count - options.free_wrong_tokens;
  if (extra <= 0) return;
  auto lock = options.lockout_base * (1LL << std::min(extra - 1, 16));
  w.locked_until = now + std::min<std::chrono::milliseconds>(lock, options.lockout_max);
}

void WebServer::Impl::serve_page(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  set_safety_headers(msg);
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
  if (self->locked_out(address)) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Retry-After", "30");
    soup_server_message_set_status(msg, 429, "Too many wrong tokens");
    return;
  }
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  const char* origin = soup_message_headers_get_one(request, "Origin");
  const char* host_header = soup_message_headers_get_one(request, "Host");
  // Only the server's own pages may connect: the page's origin is this very host and port.
  if (!origin || !host_header || std::string_view(origin) != std::string("http://") + host_header) {
    soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, "Foreign origin");
    return;
  }
  const char* token = query ? static_cast<const char*>(g_hash_table_lookup(query, "token")) : nullptr;
  std::string_view given = token ? token : "";
  bool control = tokens_equal(given, self->options.control_token);
  bool view = control || tokens_equal(given, self->options.view_token);
  if (!view) {
    self->count_wrong_token(address);
    soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, "Wrong token");
    return;
  }
  if (self->clients.size() >= self->options.max_connections) {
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
  if (clients.size() >= options.max_connections) {
    // Handshakes that passed the gate together: the last ones over the limit go again.
    soup_websocket_connection_close(connection, 1013, "Too many connections");
    return;
  }
  const char* host = soup_server_message_get_remote_host(msg);
  GSocket* socket = soup_server_message_get_socket(msg);
  if (!socket) {
    soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_SERVER_ERROR, "No socket");
    return;
  }
  if (auto found = http.find(socket); found != http.end()) {
    uncount(found->second);
    found->second.websocket = true;
  }
  auto* client = new Client{this, SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection)),
                            g_object_get_data(G_OBJECT(msg), "kelvo-control") != nullptr, host ? host : "",
                            G_SOCKET(g_object_ref(socket))};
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
  open_connections = clients.size();
  std::string hello = std::string("{\"type\":\"hello\",\"control\":") + (client->control ? "true" : "false") + "}";
  soup_websocket_connection_send_text(connection, hello.c_str());
  soup_websocket_connection_send_text(connection, latest_json.c_str());
}

void WebServer::Impl::receive(Client* client, SoupWebsocketDataType type, GBytes* message) {
  auto refuse = [client](gushort code, const char* reason) {
    soup_websocket_connection_close(client->connection, code, reason);
  };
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
  queue_command(*command, client->address, text.value_or(""));
}

void WebServer::Impl::queue_command(TimerCommand command, const std::string& address, std::string text) {
  std::lock_guard<std::mutex> lock(mutex);
  commands.push_back({command, address, std::move(text)});
  uint64_t one = 1;
  // A full counter still reads as ready: nothing is lost if this write fails.
  [[maybe_unused]] ssize_t written = write(wake, &one, sizeof one);
}

void WebServer::Impl::forget(Client* client) noexcept {
  if (!clients.erase(client)) return;
  open_connections = clients.size();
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
  Clock::time_point now = Clock::now();
  for (Client* c : clients) send_latest(c, now);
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

std::size_t WebServer::connection_count() const { return impl->open_connections; }

}  // namespace kelvo::share

// The module's entry point (the only symbol it exports).
extern "C" __attribute__((visibility("default"))) kelvo::share::ShareServerBackend* kelvo_make_share_server(
    const kelvo::share::ServerOptions& options) {
  return new kelvo::share::WebServer(options);
}
