#include "platform/notifier.h"

// For the types only: the functions come from the libraries opened by the sending thread.
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/shared_library.h"

// Everything that talks to the bus runs on a thread of its own with its own GLib main context,
// and only through GIO's asynchronous calls: a bus daemon that is stopped, or a socket that
// accepts and never answers, blocks GIO's synchronous connect for good (there is no timeout), and
// the caller of notify is the Tk event loop.
namespace kelvo::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// At most this many notifications wait for the bus; a newer one pushes out the oldest.
constexpr std::size_t queue_limit = 8;
// A notification that could not be sent within this long (no bus, a stuck bus) is dropped: by
// then it no longer tells the operator anything.
constexpr auto post_lifetime = 5s;
// A connection attempt that has not completed by then is given up.
constexpr auto connect_limit = 2s;
// After a failed attempt, the next one waits this long (only while notifications wait).
constexpr auto retry_after = 1s;
// How long the server may take to name its capabilities (milliseconds).
constexpr int capabilities_limit_ms = 500;
// How long close waits for waiting notifications to leave, connecting first if need be.
constexpr auto flush_limit = 1s;
// How often the thread looks at its deadlines while something waits (milliseconds).
constexpr guint poll_period_ms = 50;

// GLib, GObject and GIO, opened by the sending thread rather than at every start. Each member has
// the C function's name and type.
struct GioLibrary {
  SharedLibrary glib{"libglib-2.0.so.0"};
  SharedLibrary gobject{"libgobject-2.0.so.0"};
  SharedLibrary gio{"libgio-2.0.so.0"};
  KELVO_LIBRARY_FUNCTION(glib, g_error_free);
  KELVO_LIBRARY_FUNCTION(glib, g_error_matches);
  KELVO_LIBRARY_FUNCTION(glib, g_free);
  KELVO_LIBRARY_FUNCTION(glib, g_utf8_make_valid);
  KELVO_LIBRARY_FUNCTION(glib, g_markup_escape_text);
  KELVO_LIBRARY_FUNCTION(glib, g_variant_new);
  KELVO_LIBRARY_FUNCTION(glib, g_variant_new_array);
  KELVO_LIBRARY_FUNCTION(glib, g_variant_get_child_value);
  KELVO_LIBRARY_FUNCTION(glib, g_variant_get_strv);
  KELVO_LIBRARY_FUNCTION(glib, g_variant_unref);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_new);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_push_thread_default);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_pop_thread_default);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_iteration);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_wakeup);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_unref);
  KELVO_LIBRARY_FUNCTION(glib, g_timeout_source_new);
  KELVO_LIBRARY_FUNCTION(glib, g_source_set_callback);
  KELVO_LIBRARY_FUNCTION(glib, g_source_attach);
  KELVO_LIBRARY_FUNCTION(glib, g_source_destroy);
  KELVO_LIBRARY_FUNCTION(glib, g_source_unref);
  KELVO_LIBRARY_FUNCTION(gobject, g_object_unref);
  KELVO_LIBRARY_FUNCTION(gio, g_io_error_quark);
  KELVO_LIBRARY_FUNCTION(gio, g_cancellable_new);
  KELVO_LIBRARY_FUNCTION(gio, g_cancellable_cancel);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_address_get_for_bus_sync);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_new_for_address);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_new_for_address_finish);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_set_exit_on_close);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_is_closed);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_call);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_call_finish);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_flush);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_flush_finish);
};

struct CharsDeleter {
  decltype(&::g_free) free = nullptr;
  void operator()(char* text) const noexcept { free(text); }
};
using CharsPtr = std::unique_ptr<char, CharsDeleter>;

struct ObjectDeleter {
  decltype(&::g_object_unref) unref = nullptr;
  void operator()(void* object) const noexcept { unref(object); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, ObjectDeleter>;
using CancellablePtr = std::unique_ptr<GCancellable, ObjectDeleter>;

struct ErrorDeleter {
  decltype(&::g_error_free) free = nullptr;
  void operator()(GError* error) const noexcept { free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

// Type strings as plain casts: G_VARIANT_TYPE() may call a checking function through a linked symbol.
const GVariantType* variant_type(const char* type) { return reinterpret_cast<const GVariantType*>(type); }

struct Post {
  std::string title;
  std::string message;
  Clock::time_point made;
};

// What the caller's thread and the sending thread share, under `mutex`. The sending thread holds
// it too, so a thread left behind at close (see Notifier::close) never outlives what it uses.
struct Shared {
  std::mutex mutex;
  std::condition_variable ended_changed;
  std::deque<Post> queue;
  bool stopping = false;  // close asked: send what waits (until stop_by), then end
  Clock::time_point stop_by{};
  bool ended = false;
  bool library_missing = false;  // GLib or GIO could not be opened: the thread ended at once
  // While the thread runs its loop: wakes it (thread-safe in GLib).
  GMainContext* context = nullptr;
  decltype(&::g_main_context_wakeup) wakeup = nullptr;
};

std::atomic<std::size_t> posted_total{0};
std::atomic<std::size_t> sent_total{0};

// The sending thread: one connection of its own to the session bus, opened when something waits.
class Sender {
 public:
  explicit Sender(std::shared_ptr<Shared> shared_state) : shared(std::move(shared_state)) {}
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  void run() noexcept {
    try {
      gio.emplace();
    } catch (...) {
      // No GLib or GIO (or no memory to open them): nothing can be posted.
      end(true);
      return;
    }
    context = gio->g_main_context_new();
    // GIO delivers every asynchronous result to the context that was thread-default at the call.
    gio->g_main_context_push_thread_default(context);
    {
      const std::lock_guard lock(shared->mutex);
      shared->context = context;
      shared->wakeup = gio->g_main_context_wakeup;
    }
    while (step()) gio->g_main_context_iteration(context, TRUE);
    {
      const std::lock_guard lock(shared->mutex);
      shared->context = nullptr;
      shared->queue.clear();
    }
    // A connection attempt still running in GIO's thread pool ends on this; its result would go
    // to this context, which is never iterated again (GIO keeps its own reference to it).
    if (connecting) gio->g_cancellable_cancel(connecting.get());
    connecting.reset();
    bus.reset();  // not closed: what was handed to it is still written by GIO's own thread
    gio->g_main_context_pop_thread_default(context);
    gio->g_main_context_unref(context);
    end(false);
  }

 private:
  enum class Markup { unknown, asking, escape, plain };

  void end(bool library_missing) noexcept {
    const std::lock_guard lock(shared->mutex);
    shared->ended = true;
    shared->library_missing = library_missing;
    shared->ended_changed.notify_all();
  }

  // One look at the queue and the deadlines, after every wake-up. False when the thread ends.
  bool step() {
    const auto now = Clock::now();
    // A bus that went away (the session ended or restarted) is replaced when next needed.
    if (bus && gio->g_dbus_connection_is_closed(bus.get())) {
      bus.reset();
      markup = Markup::unknown;
    }
    std::deque<Post> ready;
    bool waiting = false;
    bool stopping = false;
    Clock::time_point stop_by;
    {
      const std::lock_guard lock(shared->mutex);
      std::deque<Post>& queue = shared->queue;
      while (!queue.empty() && now - queue.front().made > post_lifetime) queue.pop_front();
      if (bus && (markup == Markup::escape || markup == Markup::plain || send_plain_once)) ready.swap(queue);
      waiting = !queue.empty();
      stopping = shared->stopping;
      stop_by = shared->stop_by;
    }
    for (const Post& post : ready) send(post);
    send_plain_once = false;

    if (stopping && !stop_seen) {
      stop_seen = true;
      retry_at = now;  // one more attempt for what waits, however recent the last failure
    }
    if (waiting) {
      if (!bus && !connecting && now >= retry_at && !(stopping && failed_while_stopping)) connect(now);
      if (connecting && now - connect_started > connect_limit) gio->g_cancellable_cancel(connecting.get());
      if (bus && markup == Markup::unknown) ask_capabilities();
    }

    if (stopping) {
      const bool out_of_time = now >= stop_by;
      const bool given_up = !bus && !connecting && failed_while_stopping;
      if (waiting && !out_of_time && !given_up) return rearm();
      if (!bus || out_of_time || flushed) return false;
      if (!flushing) flush();
      return rearm();
    }
    if (waiting || connecting || markup == Markup::asking) return rearm();
    return true;
  }

  // Wakes the loop again soon, so that deadlines are seen while nothing else happens.
  bool rearm() {
    if (timer_armed) return true;
    GSource* timer = gio->g_timeout_source_new(poll_period_ms);
    gio->g_source_set_callback(
        timer,
        [](gpointer self) -> gboolean {
          static_cast<Sender*>(self)->timer_armed = false;
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gio->g_source_attach(timer, context);
    gio->g_source_unref(timer);  // the context holds it until it fires
    timer_armed = true;
    return true;
  }

  void connect(Clock::time_point now) {
    connect_started = now;
    GError* raw = nullptr;
    // Reads the environment (DBUS_SESSION_BUS_ADDRESS) afresh at every attempt.
    const CharsPtr address(gio->g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw),
                           CharsDeleter{gio->g_free});
    if (raw != nullptr) {
      const ErrorPtr error(raw, ErrorDeleter{gio->g_error_free});
      failed(now);
      return;
    }
    connecting = CancellablePtr(gio->g_cancellable_new(), ObjectDeleter{gio->g_object_unref});
    // A connection of our own rather than GIO's shared one (g_bus_get): once the shared one is
    // closed, GIO hands out the same closed object while anyone holds it, so a restarted bus
    // would never be found again.
    gio->g_dbus_connection_new_for_address(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, connecting.get(),
        [](GObject*, GAsyncResult* result, gpointer self) { static_cast<Sender*>(self)->connected(result); }, this);
  }

  void connected(GAsyncResult* result) {
    connecting.reset();
    GError* raw = nullptr;
    ConnectionPtr connection(gio->g_dbus_connection_new_for_address_finish(result, &raw),
                             ObjectDeleter{gio->g_object_unref});
    if (raw != nullptr || !connection) {
      const ErrorPtr error(raw, ErrorDeleter{gio->g_error_free});
      failed(Clock::now());
      return;
    }
    // Otherwise GIO raises SIGTERM in the whole application when the bus goes away.
    gio->g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    bus = std::move(connection);
    markup = Markup::unknown;
  }

  void failed(Clock::time_point now) {
    retry_at = now + retry_after;
    if (stop_seen) failed_while_stopping = true;
  }

  // Servers that render markup in the body (dunst does) say so; to them "<b>x</b>" must be sent
  // escaped, to any other it is sent as it is.
  void ask_capabilities() {
    markup = Markup::asking;
    gio->g_dbus_connection_call(
        bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "GetCapabilities", nullptr, variant_type("(as)"), G_DBUS_CALL_FLAGS_NONE, capabilities_limit_ms, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer self) {
          // No G_DBUS_CONNECTION(): its type check would call into GIO through a linked symbol.
          static_cast<Sender*>(self)->answered(reinterpret_cast<GDBusConnection*>(source), result);
        },
        this);
  }

  void answered(GDBusConnection* connection, GAsyncResult* result) {
    GError* raw = nullptr;
    GVariant* reply = gio->g_dbus_connection_call_finish(connection, result, &raw);
    const ErrorPtr error(raw, ErrorDeleter{gio->g_error_free});
    if (connection != bus.get()) {
      if (reply != nullptr) gio->g_variant_unref(reply);
      return;  // the answer of a connection given up since
    }
    if (reply == nullptr) {
      // A server that does not know the call answers at once: it renders no markup. One that did
      // not answer in time may be stuck: what waits goes as it is, and the next post asks again.
      const bool timed_out = gio->g_error_matches(error.get(), gio->g_io_error_quark(), G_IO_ERROR_TIMED_OUT);
      markup = timed_out ? Markup::unknown : Markup::plain;
      send_plain_once = timed_out;
      return;
    }
    GVariant* names = gio->g_variant_get_child_value(reply, 0);
    gsize count = 0;
    const gchar** capabilities = gio->g_variant_get_strv(names, &count);
    markup = Markup::plain;
    for (gsize i = 0; i < count; ++i) {
      if (std::string_view(capabilities[i]) == "body-markup") markup = Markup::escape;
    }
    gio->g_free(static_cast<gpointer>(capabilities));
    gio->g_variant_unref(names);
    gio->g_variant_unref(reply);
  }

  void send(const Post& post) {
    const CharsPtr summary = valid_utf8(post.title);
    CharsPtr body = valid_utf8(post.message);
    if (markup == Markup::escape) body = CharsPtr(gio->g_markup_escape_text(body.get(), -1), CharsDeleter{gio->g_free});
    GVariant* arguments = gio->g_variant_new("(susss@as@a{sv}i)", "Kelvo", 0U, "", summary.get(), body.get(),
                                             gio->g_variant_new_array(G_VARIANT_TYPE_STRING, nullptr, 0),
                                             gio->g_variant_new_array(variant_type("{sv}"), nullptr, 0), -1);
    // Without a callback GIO flags the call "no reply expected": nothing waits for a server that
    // hangs. GIO's own thread writes the message.
    gio->g_dbus_connection_call(bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "Notify", arguments, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                -1, nullptr, nullptr, nullptr);
    ++sent_total;
  }

  // D-Bus strings must be UTF-8: a stray byte becomes U+FFFD instead of losing the notification.
  CharsPtr valid_utf8(const std::string& text) const {
    return CharsPtr(gio->g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size())), CharsDeleter{gio->g_free});
  }

  // Waits for what was handed to GIO to reach the socket: a notification posted just before the
  // application quits would otherwise be lost with the process (seen with dunst).
  void flush() {
    flushing = true;
    gio->g_dbus_connection_flush(
        bus.get(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer self) {
          auto* sender = static_cast<Sender*>(self);
          sender->gio->g_dbus_connection_flush_finish(reinterpret_cast<GDBusConnection*>(source), result, nullptr);
          sender->flushed = true;
        },
        this);
  }

  std::shared_ptr<Shared> shared;
  std::optional<GioLibrary> gio;
  GMainContext* context = nullptr;
  ConnectionPtr bus;          // after `gio`: released before it
  CancellablePtr connecting;  // while a connection attempt runs
  Clock::time_point connect_started{};
  Clock::time_point retry_at{};
  Markup markup = Markup::unknown;
  bool send_plain_once = false;
  bool timer_armed = false;
  bool stop_seen = false;
  bool failed_while_stopping = false;
  bool flushing = false;
  bool flushed = false;
};

// The caller's side: a queue handed to the sending thread, which is started at the first post.
class Notifier {
 public:
  Notifier() = default;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  ~Notifier() { close(); }

  void post(std::string_view title, std::string_view message) {
    const auto now = Clock::now();
    if (shared) {
      bool library_missing = false;
      {
        const std::lock_guard lock(shared->mutex);
        if (shared->ended) library_missing = shared->library_missing;
      }
      if (library_missing) {
        join();
        missing_since = now;
      }
    }
    // Without GLib or GIO, a thread is started again only now and then.
    if (missing_since && now - *missing_since < retry_after * 5) return;
    if (!shared) start();
    const std::lock_guard lock(shared->mutex);
    if (shared->queue.size() >= queue_limit) shared->queue.pop_front();
    shared->queue.push_back({std::string(title), std::string(message), now});
    ++posted_total;
    if (shared->context != nullptr) shared->wakeup(shared->context);
  }

  void close() noexcept {
    missing_since.reset();
    if (!shared) return;
    std::unique_lock lock(shared->mutex);
    shared->stopping = true;
    shared->stop_by = Clock::now() + flush_limit;
    if (shared->context != nullptr) shared->wakeup(shared->context);
    // The thread never blocks except in finding the bus address (which may start a program to
    // ask the X server): should it not end in time, it is left to end by itself.
    const bool ended = shared->ended_changed.wait_for(lock, flush_limit + 500ms, [&] { return shared->ended; });
    lock.unlock();
    if (ended) {
      thread.join();
    } else {
      thread.detach();
    }
    shared.reset();
  }

 private:
  void start() {
    auto state = std::make_shared<Shared>();
    thread = std::thread([state] { Sender(state).run(); });
    shared = std::move(state);
  }

  void join() noexcept {
    thread.join();
    shared.reset();
  }

  std::shared_ptr<Shared> shared;  // while a sending thread exists
  std::thread thread;
  std::optional<Clock::time_point> missing_since;
};

// Started on first use only: nothing here slows the application's start.
Notifier& notifier() {
  static Notifier instance;
  return instance;
}

}  // namespace

void notify(std::string_view title, std::string_view message) noexcept {
  try {
    notifier().post(title, message);
  } catch (...) {
    // A notification that cannot be queued (no memory, no thread) is only a missed hint to the
    // operator; the switch to time-up goes on without it.
  }
}

std::size_t notifications_posted() noexcept { return posted_total; }

std::size_t notifications_sent() noexcept { return sent_total; }

void close_notifier() noexcept { notifier().close(); }

}  // namespace kelvo::platform
