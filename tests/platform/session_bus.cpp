/*
 * Builds the D-Bus side of the notification tests out of real parts: a daemon run as a child
 * process, client connections to it, a socket that only accepts, and a notification service on its
 * own thread. The usual order is bus, then server, then whatever posts to the bus address. GLib
 * errors become std::runtime_error through one helper, so a failed setup throws out of a
 * constructor. Method calls are handled on the server's loop thread and recorded under a mutex,
 * which the test thread takes to read or wait for them.
 */
#include "tests/platform/session_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Takes ownership of a GLib error and throws with its message.
void check(GError* error, const std::string& what) {
  if (error == nullptr) return;
  // The text is copied into the message first, because g_error_free releases the string it comes
  // from.
  const std::string message = what + ": " + error->message;
  g_error_free(error);
  fail(message);
}

GDBusConnection* connect_to(const std::string& address) {
  GError* error = nullptr;
  // With the message-bus flag GLib also says Hello to the bus, so a connection returned here means
  // that a daemon answered, not merely that a socket was there.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  check(error, "connecting to " + address);
  // With exit-on-close set, GLib would raise SIGTERM in this process once the bus goes away, which
  // is just what PrivateBus::stop() causes.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

// When GetCapabilities is left out of the interface, GDBus itself rejects the call, so
// on_method_call never sees it and the query count stays 0.
std::string notifications_xml(bool with_capabilities) {
  return std::string(R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>)") +
         (with_capabilities ? R"(
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>)"
                            : "") +
         R"(
  </interface>
</node>)";
}

}  // namespace

bool poll_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  // The deadline is looked at only after pred has failed, so pred runs at least once even with a
  // limit of zero. A slow pred can overrun the limit, as nothing interrupts it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

PrivateBus::PrivateBus(const std::filesystem::path& bus_folder)
    : folder(bus_folder), bus_address("unix:path=" + (bus_folder / "bus").string()) {
  // Written once, here: start() only reads it, so a bus started again after stop() has the same
  // address and policy.
  std::ofstream(folder / "bus.conf")
      << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)"
      << bus_address << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  start();
}

void PrivateBus::start() {
  // With --nofork the daemon stays our direct child, so the signals of pause() and resume() reach
  // the daemon itself.
  daemon = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--config-file=" + (folder / "bus.conf").string(), "--nofork",
                               "--nopidfile"},
      ChildProcess::Environment{}, folder / "dbus-daemon.log");
  const bool ready = poll_until([this] {
    // A daemon that has already exited ends the polling at once instead of using up the whole
    // limit; the check after the loop tells this case from success.
    if (!daemon->running()) return true;
    try {
      BusConnection probe(bus_address);
      return true;
    } catch (const std::runtime_error&) {
      return false;  // not listening yet
    }
  });
  if (!ready || !daemon->running()) fail("dbus-daemon did not start: " + daemon->log_text());
}

void PrivateBus::pause() noexcept {
  if (daemon) daemon->signal(SIGSTOP);
}

void PrivateBus::resume() noexcept {
  if (daemon) daemon->signal(SIGCONT);
}

DeafSocket::DeafSocket(const std::filesystem::path& path) : socket_address("unix:path=" + path.string()) {
  // Non-blocking, so that accept4 returns at once when nobody connects and the thread gets to look
  // at `stopping`. A blocking accept would leave the destructor waiting in join().
  listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  const std::string name = path.string();
  if (listener < 0 || name.size() >= sizeof where.sun_path) fail("cannot make a socket at " + name);
  // The extra byte is the terminating NUL. The length check leaves room for it: with a sun_path of
  // 108 bytes, a name of 107 still fits.
  std::memcpy(where.sun_path, name.c_str(), name.size() + 1);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || listen(listener, 16) != 0) {
    // Saved first, since close() may overwrite errno.
    const int why = errno;
    close(listener);
    fail("cannot listen at " + name + ": " + std::strerror(why));
  }
  thread = std::thread([this] {
    while (!stopping) {
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        clients.push_back(client);
        ++accepted;
      } else {
        std::this_thread::sleep_for(5ms);
      }
    }
  });
}

DeafSocket::~DeafSocket() {
  stopping = true;
  // Only the accepting thread touches `clients` while it runs, without a lock, so it must have
  // ended before the list is walked and the listener closed.
  thread.join();
  for (const int client : clients) close(client);
  close(listener);
}

void PrivateBus::stop() noexcept {
  if (daemon) daemon->stop();
  // The overload taking an error code does not throw on a file system error; an exception leaving
  // this noexcept method would end the process.
  std::error_code ignored;  // the daemon may have removed its socket itself
  std::filesystem::remove(folder / "bus", ignored);
}

BusConnection::BusConnection(const std::string& address) : connection(connect_to(address)) {}

BusConnection::~BusConnection() {
  // Closing a local socket does not wait for the peer.
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

bool BusConnection::name_has_owner(const std::string& name) const {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                  G_DBUS_CALL_FLAGS_NONE, bus_call_limit_ms, nullptr, &error);
  check(error, "NameHasOwner");
  // A gboolean and not a bool: g_variant_get writes a whole int through the pointer.
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

SilentNotificationServer::SilentNotificationServer(const std::string& address, Capabilities capabilities)
    : answer_capabilities(std::move(capabilities)),
      context(g_main_context_new()),
      loop(g_main_loop_new(context, FALSE)) {
  // Method calls are dispatched to the context that was thread-default at registration: ours,
  // iterated only by our own thread.
  g_main_context_push_thread_default(context);
  try {
    connection = connect_to(address);
    GError* error = nullptr;
    const std::string xml = notifications_xml(answer_capabilities.answer != Capabilities::Answer::unknown_method);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), &error);
    check(error, "notification interface");
    static const GDBusInterfaceVTable vtable = {&SilentNotificationServer::on_method_call, nullptr, nullptr, {}};
    registration = g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0],
                                                     &vtable, this, nullptr, &error);
    // The registration keeps its own reference to the interface description. Dropping ours before
    // the check frees it on the failing path too.
    g_dbus_node_info_unref(node);
    check(error, "registering the notification object");

    // The name is requested only after the object is registered, so whoever sees the name owned
    // also finds the object. Calls that arrive before the thread starts wait in the context.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4U /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, bus_call_limit_ms, nullptr, &error);
    check(error, "RequestName");
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // Because queueing is declined, a name held by another connection gives a different result
    // right away, and the constructor fails.
    if (result != 1 /* PRIMARY_OWNER */) fail("org.freedesktop.Notifications is owned already");
  } catch (...) {
    // A constructor that throws gets no destructor call, so the context is popped and everything
    // made so far released here.
    g_main_context_pop_thread_default(context);
    release();
    throw;
  }
  g_main_context_pop_thread_default(context);
  thread = std::thread([this] { g_main_loop_run(loop); });
}

SilentNotificationServer::~SilentNotificationServer() {
  if (thread.joinable()) {
    // Invoked in the context, so it also works before the loop has begun to run.
    g_main_context_invoke(
        context,
        [](gpointer data) -> gboolean {
          // A quit called directly before g_main_loop_run would be lost, as run marks the loop
          // running again. As a source in the context it fires only when the loop iterates.
          g_main_loop_quit(static_cast<GMainLoop*>(data));
          return G_SOURCE_REMOVE;
        },
        loop);
    // The thread uses the loop and its handler uses this object, so both must outlive it;
    // release() comes after.
    thread.join();
  }
  release();
}

// Serves both the failed constructor and the destructor, so it copes with members that were never
// set, and clears each one it releases.
void SilentNotificationServer::release() noexcept {
  if (connection != nullptr) {
    if (registration != 0) g_dbus_connection_unregister_object(connection, registration);
    registration = 0;
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    connection = nullptr;
  }
  if (loop != nullptr) g_main_loop_unref(loop);
  loop = nullptr;
  if (context != nullptr) g_main_context_unref(context);
  context = nullptr;
}

void SilentNotificationServer::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                                              const char* method, GVariant* parameters,
                                              GDBusMethodInvocation* invocation, gpointer self) {
  auto* server = static_cast<SilentNotificationServer*>(self);
  if (std::string(method) == "GetCapabilities") {
    {
      const std::lock_guard lock(server->mutex);
      ++server->queries;
    }
    if (server->answer_capabilities.answer == Capabilities::Answer::never) {
      // The handler owns the invocation. Dropping it sends nothing, and the caller waits until its
      // own timeout.
      g_object_unref(invocation);
      return;
    }
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    for (const std::string& name : server->answer_capabilities.names) g_variant_builder_add(&names, "s", name.c_str());
    // Returning a value consumes the invocation as well as the builder, hence no unref on this
    // path.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &names));
    return;
  }
  Call call;
  const char *app_name = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  GVariant* actions = nullptr;
  GVariant* hints = nullptr;
  // The & strings point into `parameters` and are copied into the call below; the @ values are new
  // references that must be released.
  g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, &call.replaces_id, &icon, &summary, &body, &actions,
                &hints, &call.timeout);
  call.app_name = app_name;
  call.icon = icon;
  call.summary = summary;
  call.body = body;
  // Counts array elements, not buttons: one action is sent as a key and a label, which makes 2.
  call.actions = g_variant_n_children(actions);
  call.hints = g_variant_n_children(hints);
  g_variant_unref(actions);
  g_variant_unref(hints);
  call.no_reply_expected = (g_dbus_message_get_flags(g_dbus_method_invocation_get_message(invocation)) &
                            G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) != 0;
  // Never answered: the invocation is dropped without a reply.
  g_object_unref(invocation);
  {
    const std::lock_guard lock(server->mutex);
    // Counted even when calls are no longer kept, so call_count() and wait_for_calls() go on
    // working after forget_calls().
    ++server->count;
    if (server->keep_calls) server->received.push_back(std::move(call));
  }
  server->arrived.notify_all();
}

std::size_t SilentNotificationServer::call_count() const {
  const std::lock_guard lock(mutex);
  return count;
}

std::size_t SilentNotificationServer::capability_queries() const {
  const std::lock_guard lock(mutex);
  return queries;
}

std::vector<SilentNotificationServer::Call> SilentNotificationServer::calls() const {
  const std::lock_guard lock(mutex);
  return received;
}

bool SilentNotificationServer::wait_for_calls(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex);
  // The predicate is tested before waiting, so calls that came earlier count too: with 3 already
  // in, waiting for 3 returns at once.
  return arrived.wait_for(lock, limit, [&] { return count >= n; });
}

void SilentNotificationServer::forget_calls() {
  const std::lock_guard lock(mutex);
  keep_calls = false;
  // Clears what was recorded under the same lock as the flag, so no call can slip in between;
  // `count` is left as it is.
  received.clear();
}

}  // namespace kelvo::test
