#include "platform/notifier.h"

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace kelvo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A bus that could not be reached is tried again only after this long, so that without a session
// bus every notification stays cheap.
constexpr auto retry_after = std::chrono::seconds(5);

// How long shutdown waits for queued notifications to leave (milliseconds).
constexpr guint flush_limit_ms = 1000;

class NotifyError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ErrorDeleter {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct CharsDeleter {
  void operator()(char* text) const noexcept { g_free(text); }
};
struct ObjectDeleter {
  void operator()(GDBusConnection* object) const noexcept { g_object_unref(object); }
};
using CharsPtr = std::unique_ptr<char, CharsDeleter>;
using ConnectionPtr = std::unique_ptr<GDBusConnection, ObjectDeleter>;

// Every GLib error goes through here, taking ownership of it.
void check(GError* raw, const char* what) {
  const std::unique_ptr<GError, ErrorDeleter> error(raw);
  if (error) throw NotifyError(std::string(what) + ": " + error->message);
}

// D-Bus strings must be UTF-8: a stray byte becomes U+FFFD instead of losing the notification.
CharsPtr valid_utf8(std::string_view text) {
  const std::string copy(text);
  return CharsPtr(g_utf8_make_valid(copy.c_str(), static_cast<gssize>(copy.size())));
}

// Waits at most flush_limit_ms for queued messages to reach the bus; a notification posted just
// before the application quits would otherwise be lost with the process (seen with dunst).
void flush_briefly(GDBusConnection* bus) noexcept {
  struct Wait {
    bool flushed = false;
    bool timed_out = false;
  } wait;
  // The callbacks run only while this private context is iterated below, so after a timeout a
  // late flush result is never delivered to `wait`.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  g_dbus_connection_flush(
      bus, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
        static_cast<Wait*>(data)->flushed = true;
      },
      &wait);
  GSource* timer = g_timeout_source_new(flush_limit_ms);
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        static_cast<Wait*>(data)->timed_out = true;
        return G_SOURCE_REMOVE;
      },
      &wait, nullptr);
  g_source_attach(timer, context);
  while (!wait.flushed && !wait.timed_out) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

class Notifier {
 public:
  Notifier() = default;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  ~Notifier() { close(); }

  void post(std::string_view title, std::string_view message) {
    GDBusConnection* open_bus = connection();
    if (open_bus == nullptr) return;
    const CharsPtr summary = valid_utf8(title);
    // Servers that render markup in the body (dunst does) would show "<b>x</b>" as bold x.
    const CharsPtr body(g_markup_escape_text(valid_utf8(message).get(), -1));
    GVariant* arguments = g_variant_new("(susss@as@a{sv}i)", "Kelvo", 0U, "", summary.get(), body.get(),
                                        g_variant_new_array(G_VARIANT_TYPE_STRING, nullptr, 0),
                                        g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1);
    // Without a callback GIO flags the call "no reply expected" and returns at once: a server that
    // hangs cannot stall the tick. GIO's own thread writes the message; no main loop is needed.
    g_dbus_connection_call(open_bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", arguments, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    ++posted;
  }

  std::size_t posted_count() const noexcept { return posted; }

  void close() noexcept {
    if (bus) {
      flush_briefly(bus.get());
      bus.reset();
    }
    failed_at.reset();
  }

 private:
  // The open connection, or nullptr while a failed attempt waits out retry_after.
  GDBusConnection* connection() {
    // A bus that went away (the session ended or restarted) is replaced at once.
    if (bus && g_dbus_connection_is_closed(bus.get())) bus.reset();
    if (bus) return bus.get();
    const auto now = Clock::now();
    if (failed_at && now - *failed_at < retry_after) return nullptr;
    failed_at = now;

    GError* error = nullptr;
    const CharsPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    check(error, "session bus address");
    // A connection of our own rather than GIO's shared one (g_bus_get_sync): once the shared one
    // is closed, GIO hands out the same closed object while anyone holds it, so a restarted bus
    // would never be found again.
    ConnectionPtr connection(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    check(error, "session bus connection");
    // Otherwise GIO raises SIGTERM in the whole application when the bus goes away.
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    bus = std::move(connection);
    failed_at.reset();
    return bus.get();
  }

  ConnectionPtr bus;
  std::optional<Clock::time_point> failed_at;
  std::size_t posted = 0;
};

// Connected on first use only: nothing here slows the application's start.
Notifier& notifier() {
  static Notifier instance;
  return instance;
}

}  // namespace

void notify(std::string_view title, std::string_view message) noexcept {
  try {
    notifier().post(title, message);
  } catch (...) {
    // A notification that cannot be posted (no session bus, no memory) is only a missed hint to
    // the operator; the switch to time-up goes on without it.
  }
}

std::size_t notifications_posted() noexcept { return notifier().posted_count(); }

void close_notifier() noexcept { notifier().close(); }

}  // namespace kelvo::platform
