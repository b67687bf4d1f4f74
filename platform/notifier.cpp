#include "platform/notifier.h"

// For the types only: the functions come from the libraries opened at the first notification.
#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/shared_library.h"

namespace kelvo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A bus that could not be reached (or a GIO that is not installed) is tried again only after this
// long, so that without a session bus every notification stays cheap.
constexpr auto retry_after = std::chrono::seconds(5);

// How long shutdown waits for queued notifications to leave (milliseconds).
constexpr guint flush_limit_ms = 1000;

class NotifyError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// GLib, GObject and GIO, opened at the first notification rather than at every start. Each member
// has the C function's name and type.
struct GioLibrary {
  SharedLibrary glib{"libglib-2.0.so.0"};
  SharedLibrary gobject{"libgobject-2.0.so.0"};
  SharedLibrary gio{"libgio-2.0.so.0"};
  KELVO_LIBRARY_FUNCTION(glib, g_error_free);
  KELVO_LIBRARY_FUNCTION(glib, g_free);
  KELVO_LIBRARY_FUNCTION(glib, g_utf8_make_valid);
  KELVO_LIBRARY_FUNCTION(glib, g_markup_escape_text);
  KELVO_LIBRARY_FUNCTION(glib, g_variant_new);
  KELVO_LIBRARY_FUNCTION(glib, g_variant_new_array);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_new);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_push_thread_default);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_pop_thread_default);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_iteration);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_unref);
  KELVO_LIBRARY_FUNCTION(glib, g_timeout_source_new);
  KELVO_LIBRARY_FUNCTION(glib, g_source_set_callback);
  KELVO_LIBRARY_FUNCTION(glib, g_source_attach);
  KELVO_LIBRARY_FUNCTION(glib, g_source_destroy);
  KELVO_LIBRARY_FUNCTION(glib, g_source_unref);
  KELVO_LIBRARY_FUNCTION(gobject, g_object_unref);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_address_get_for_bus_sync);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_new_for_address_sync);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_set_exit_on_close);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_is_closed);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_call);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_flush);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_flush_finish);
};

struct CharsDeleter {
  decltype(&::g_free) free = nullptr;
  void operator()(char* text) const noexcept { free(text); }
};
struct ConnectionDeleter {
  decltype(&::g_object_unref) unref = nullptr;
  void operator()(GDBusConnection* object) const noexcept { unref(object); }
};
using CharsPtr = std::unique_ptr<char, CharsDeleter>;
using ConnectionPtr = std::unique_ptr<GDBusConnection, ConnectionDeleter>;

struct ErrorDeleter {
  decltype(&::g_error_free) free = nullptr;
  void operator()(GError* error) const noexcept { free(error); }
};

// Every GLib error goes through here, taking ownership of it.
void check(const GioLibrary& gio, GError* raw, const char* what) {
  const std::unique_ptr<GError, ErrorDeleter> error(raw, ErrorDeleter{gio.g_error_free});
  if (error) throw NotifyError(std::string(what) + ": " + error->message);
}

CharsPtr owned(const GioLibrary& gio, char* text) { return CharsPtr(text, CharsDeleter{gio.g_free}); }

// D-Bus strings must be UTF-8: a stray byte becomes U+FFFD instead of losing the notification.
CharsPtr valid_utf8(const GioLibrary& gio, std::string_view text) {
  const std::string copy(text);
  return owned(gio, gio.g_utf8_make_valid(copy.c_str(), static_cast<gssize>(copy.size())));
}

// Waits at most flush_limit_ms for queued messages to reach the bus; a notification posted just
// before the application quits would otherwise be lost with the process (seen with dunst).
void flush_briefly(const GioLibrary& gio, GDBusConnection* bus) noexcept {
  struct Wait {
    const GioLibrary* gio = nullptr;
    bool flushed = false;
    bool timed_out = false;
  } wait{&gio};
  // The callbacks run only while this private context is iterated below, so after a timeout a
  // late flush result is never delivered to `wait`.
  GMainContext* context = gio.g_main_context_new();
  gio.g_main_context_push_thread_default(context);
  gio.g_dbus_connection_flush(
      bus, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* waiting = static_cast<Wait*>(data);
        // No G_DBUS_CONNECTION(): its type check would call into GIO through a linked symbol.
        waiting->gio->g_dbus_connection_flush_finish(reinterpret_cast<GDBusConnection*>(source), result, nullptr);
        waiting->flushed = true;
      },
      &wait);
  GSource* timer = gio.g_timeout_source_new(flush_limit_ms);
  gio.g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        static_cast<Wait*>(data)->timed_out = true;
        return G_SOURCE_REMOVE;
      },
      &wait, nullptr);
  gio.g_source_attach(timer, context);
  while (!wait.flushed && !wait.timed_out) gio.g_main_context_iteration(context, TRUE);
  gio.g_source_destroy(timer);
  gio.g_source_unref(timer);
  gio.g_main_context_pop_thread_default(context);
  gio.g_main_context_unref(context);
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
    const GioLibrary& gio = *library;
    const CharsPtr summary = valid_utf8(gio, title);
    // Servers that render markup in the body (dunst does) would show "<b>x</b>" as bold x.
    const CharsPtr body = owned(gio, gio.g_markup_escape_text(valid_utf8(gio, message).get(), -1));
    // The dictionary entry type as a plain cast: G_VARIANT_TYPE() may call a checking function.
    const auto* hint_entry = reinterpret_cast<const GVariantType*>("{sv}");
    GVariant* arguments = gio.g_variant_new("(susss@as@a{sv}i)", "Kelvo", 0U, "", summary.get(), body.get(),
                                            gio.g_variant_new_array(G_VARIANT_TYPE_STRING, nullptr, 0),
                                            gio.g_variant_new_array(hint_entry, nullptr, 0), -1);
    // Without a callback GIO flags the call "no reply expected" and returns at once: a server that
    // hangs cannot stall the tick. GIO's own thread writes the message; no main loop is needed.
    gio.g_dbus_connection_call(open_bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify", arguments, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    ++posted;
  }

  std::size_t posted_count() const noexcept { return posted; }

  void close() noexcept {
    if (bus) {
      flush_briefly(*library, bus.get());
      bus.reset();
    }
    library.reset();
    failed_at.reset();
  }

 private:
  // The open connection, or nullptr while a failed attempt waits out retry_after.
  GDBusConnection* connection() {
    // A bus that went away (the session ended or restarted) is replaced at once.
    if (bus && library->g_dbus_connection_is_closed(bus.get())) bus.reset();
    if (bus) return bus.get();
    const auto now = Clock::now();
    if (failed_at && now - *failed_at < retry_after) return nullptr;
    failed_at = now;

    if (!library) library = std::make_unique<GioLibrary>();
    const GioLibrary& gio = *library;
    GError* error = nullptr;
    const CharsPtr address = owned(gio, gio.g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    check(gio, error, "session bus address");
    // A connection of our own rather than GIO's shared one (g_bus_get_sync): once the shared one
    // is closed, GIO hands out the same closed object while anyone holds it, so a restarted bus
    // would never be found again.
    ConnectionPtr connection(gio.g_dbus_connection_new_for_address_sync(
                                 address.get(),
                                 static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                 nullptr, nullptr, &error),
                             ConnectionDeleter{gio.g_object_unref});
    check(gio, error, "session bus connection");
    // Otherwise GIO raises SIGTERM in the whole application when the bus goes away.
    gio.g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    bus = std::move(connection);
    failed_at.reset();
    return bus.get();
  }

  std::unique_ptr<GioLibrary> library;  // loaded while connected or connecting
  ConnectionPtr bus;                      // after `library`: released before it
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
    // A notification that cannot be posted (no GIO, no session bus, no memory) is only a missed
    // hint to the operator; the switch to time-up goes on without it.
  }
}

std::size_t notifications_posted() noexcept { return notifier().posted_count(); }

void close_notifier() noexcept { notifier().close(); }

}  // namespace kelvo::platform
