#include "platform/colour_scheme.h"

// For the types only: the functions come from the libraries the watching thread opens.
#include <fcntl.h>
#include <gio/gio.h>
#include <tcl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/shared_library.h"

namespace kelvo::platform {

namespace {

const char* const portal_name = "org.freedesktop.portal.Desktop";
const char* const portal_path = "/org/freedesktop/portal/desktop";
const char* const settings_interface = "org.freedesktop.portal.Settings";
const char* const appearance_namespace = "org.freedesktop.appearance";
const char* const scheme_key = "color-scheme";
// A portal started on demand by the bus may take a while to answer its first call.
constexpr int answer_limit_ms = 10000;
// How long the destructor waits for the thread to end before leaving it behind.
constexpr auto stop_limit = std::chrono::milliseconds(500);

// GLib, GObject and GIO, opened by the watching thread rather than at every start.
struct PortalLibrary {
  SharedLibrary glib{"libglib-2.0.so.0"};
  SharedLibrary gobject{"libgobject-2.0.so.0"};
  SharedLibrary gio{"libgio-2.0.so.0"};
  KELVO_LIBRARY_FUNCTION(glib, g_error_free);
  KELVO_LIBRARY_FUNCTION(glib, g_free);
  KELVO_LIBRARY_FUNCTION(glib, g_variant_new);
  KELVO_LIBRARY_FUNCTION(glib, g_variant_get_child_value);
  KELVO_LIBRARY_FUNCTION(glib, g_variant_get_variant);
  KELVO_LIBRARY_FUNCTION(glib, g_variant_is_of_type);
  KELVO_LIBRARY_FUNCTION(glib, g_variant_get_uint32);
  KELVO_LIBRARY_FUNCTION(glib, g_variant_get_string);
  KELVO_LIBRARY_FUNCTION(glib, g_variant_unref);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_new);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_push_thread_default);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_pop_thread_default);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_iteration);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_wakeup);
  KELVO_LIBRARY_FUNCTION(glib, g_main_context_unref);
  KELVO_LIBRARY_FUNCTION(gobject, g_object_unref);
  KELVO_LIBRARY_FUNCTION(gio, g_cancellable_new);
  KELVO_LIBRARY_FUNCTION(gio, g_cancellable_cancel);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_address_get_for_bus_sync);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_new_for_address);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_new_for_address_finish);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_set_exit_on_close);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_signal_subscribe);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_signal_unsubscribe);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_call);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_connection_call_finish);
  KELVO_LIBRARY_FUNCTION(gio, g_dbus_error_get_remote_error);
};

// Type strings as plain casts: G_VARIANT_TYPE() may call a checking function through a linked symbol.
const GVariantType* variant_type(const char* type) { return reinterpret_cast<const GVariantType*>(type); }

}  // namespace

// What the Tk thread and the watching thread share, under `mutex`; the last of the two to let
// go closes the pipe, so a thread left behind never writes to a closed descriptor.
struct ColourSchemeWatch::State {
  std::mutex mutex;
  std::condition_variable ended_changed;
  std::optional<ColourScheme> heard;  // the latest answer not yet taken by the Tk thread
  bool stopping = false;
  bool ended = false;
  GMainContext* context = nullptr;  // while the thread runs its loop
  decltype(&::g_main_context_wakeup) wakeup = nullptr;
  int pipe_read = -1;  // a byte a new answer: wakes Tcl's event loop
  int pipe_write = -1;
  std::thread thread;

  ~State() {
    if (pipe_read >= 0) ::close(pipe_read);
    if (pipe_write >= 0) ::close(pipe_write);
  }

  void tell(ColourScheme scheme) {
    const std::lock_guard lock(mutex);
    heard = scheme;
    const char byte = 1;
    // Non-blocking: a full pipe already wakes the reader, who then takes the latest answer.
    [[maybe_unused]] const ssize_t written = ::write(pipe_write, &byte, 1);
  }
};

namespace {

using State = ColourSchemeWatch::State;

std::optional<ColourScheme> scheme_of(const PortalLibrary& gio, GVariant* value) {
  if (gio.g_variant_is_of_type(value, variant_type("v"))) {
    GVariant* inner = gio.g_variant_get_variant(value);
    std::optional<ColourScheme> scheme = scheme_of(gio, inner);
    gio.g_variant_unref(inner);
    return scheme;
  }
  if (!gio.g_variant_is_of_type(value, variant_type("u"))) return std::nullopt;
  const guint32 number = gio.g_variant_get_uint32(value);
  if (number > 2) return ColourScheme::no_preference;  // a value of a later portal
  return static_cast<ColourScheme>(number);
}

// The watching thread: one connection of its own to the session bus, a signal subscription for
// the changes, then one ReadOne (or Read, from portals older than version 2).
class Watcher {
 public:
  explicit Watcher(std::shared_ptr<State> shared_state) : shared(std::move(shared_state)) {}
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  void run() noexcept {
    try {
      gio.emplace();
    } catch (...) {
      // Without GLib or GIO nothing can be asked.
      end();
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
    connect();
    while (!given_up && !stop_asked()) gio->g_main_context_iteration(context, TRUE);
    {
      const std::lock_guard lock(shared->mutex);
      shared->context = nullptr;
    }
    // What is still on its way ends on this; its result would go to this context, which is
    // never iterated again (GIO keeps its own reference to it).
    if (cancellable != nullptr) gio->g_cancellable_cancel(cancellable);
    if (bus != nullptr) {
      if (subscription != 0) gio->g_dbus_connection_signal_unsubscribe(bus, subscription);
      gio->g_object_unref(bus);
    }
    if (cancellable != nullptr) gio->g_object_unref(cancellable);
    gio->g_main_context_pop_thread_default(context);
    gio->g_main_context_unref(context);
    end();
  }

 private:
  bool stop_asked() {
    const std::lock_guard lock(shared->mutex);
    return shared->stopping;
  }

  void end() noexcept {
    const std::lock_guard lock(shared->mutex);
    shared->ended = true;
    shared->ended_changed.notify_all();
  }

  void connect() {
    GError* error = nullptr;
    // The address comes from the environment (DBUS_SESSION_BUS_ADDRESS): nothing is connected here.
    char* address = gio->g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
      if (error != nullptr) gio->g_error_free(error);
      given_up = true;
      return;
    }
    cancellable = gio->g_cancellable_new();
    // GIO's synchronous connect has no time limit; the asynchronous one is cancelled at the end.
    gio->g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable,
        [](GObject*, GAsyncResult* result, gpointer self) { static_cast<Watcher*>(self)->connected(result); }, this);
    gio->g_free(address);
  }

  void connected(GAsyncResult* result) {
    GError* error = nullptr;
    bus = gio->g_dbus_connection_new_for_address_finish(result, &error);
    if (bus == nullptr) {
      if (error != nullptr) gio->g_error_free(error);
      given_up = true;
      return;
    }
    // Otherwise GIO raises SIGTERM in the whole application when the bus goes away.
    gio->g_dbus_connection_set_exit_on_close(bus, FALSE);
    // Subscribed before asking, so that no change falls between the answer and the subscription.
    subscription = gio->g_dbus_connection_signal_subscribe(
        bus, portal_name, settings_interface, "SettingChanged", portal_path, appearance_namespace,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer self) { static_cast<Watcher*>(self)->changed(parameters); },
        this, nullptr);
    ask("ReadOne");
  }

  void ask(const char* method) {
    gio->g_dbus_connection_call(
        bus, portal_name, portal_path, settings_interface, method,
        gio->g_variant_new("(ss)", appearance_namespace, scheme_key), variant_type("(v)"), G_DBUS_CALL_FLAGS_NONE,
        answer_limit_ms, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer self) {
          // No G_DBUS_CONNECTION(): its type check would call into GIO through a linked symbol.
          static_cast<Watcher*>(self)->answered(reinterpret_cast<GDBusConnection*>(source), result);
        },
        this);
    asked_read_one = std::strcmp(method, "ReadOne") == 0;
  }

  void answered(GDBusConnection* connection, GAsyncResult* result) {
    GError* error = nullptr;
    GVariant* reply = gio->g_dbus_connection_call_finish(connection, result, &error);
    if (reply == nullptr) {
      std::string remote;
      if (error != nullptr) {
        if (char* name = gio->g_dbus_error_get_remote_error(error); name != nullptr) {
          remote = name;
          gio->g_free(name);
        }
        gio->g_error_free(error);
      }
      // Portals before version 2 have only Read, which wraps the value in one more variant.
      if (asked_read_one && remote == "org.freedesktop.DBus.Error.UnknownMethod") {
        ask("Read");
        return;
      }
      given_up = true;  // no portal, or none that knows the setting
      return;
    }
    GVariant* value = gio->g_variant_get_child_value(reply, 0);
    const std::optional<ColourScheme> scheme = scheme_of(*gio, value);
    gio->g_variant_unref(value);
    gio->g_variant_unref(reply);
    if (scheme) shared->tell(*scheme);
  }

  void changed(GVariant* parameters) {
    GVariant* space = gio->g_variant_get_child_value(parameters, 0);
    GVariant* key = gio->g_variant_get_child_value(parameters, 1);
    const bool ours = std::strcmp(gio->g_variant_get_string(space, nullptr), appearance_namespace) == 0 &&
                      std::strcmp(gio->g_variant_get_string(key, nullptr), scheme_key) == 0;
    gio->g_variant_unref(space);
    gio->g_variant_unref(key);
    if (!ours) return;
    GVariant* value = gio->g_variant_get_child_value(parameters, 2);
    const std::optional<ColourScheme> scheme = scheme_of(*gio, value);
    gio->g_variant_unref(value);
    if (scheme) shared->tell(*scheme);
  }

  std::shared_ptr<State> shared;
  std::optional<PortalLibrary> gio;
  GMainContext* context = nullptr;
  GCancellable* cancellable = nullptr;
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  bool asked_read_one = false;
  bool given_up = false;
};

}  // namespace

ColourSchemeWatch::ColourSchemeWatch(Seen seen) : state_(std::make_shared<State>()), seen_(std::move(seen)) {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    state_->ended = true;  // nothing can be heard without a way to wake the event loop
    return;
  }
  state_->pipe_read = fds[0];
  state_->pipe_write = fds[1];
  Tcl_CreateFileHandler(
      state_->pipe_read, TCL_READABLE,
      [](ClientData data, int) {
        auto* watch = static_cast<ColourSchemeWatch*>(data);
        std::optional<ColourScheme> heard;
        {
          const std::lock_guard lock(watch->state_->mutex);
          char bytes[64];
          while (::read(watch->state_->pipe_read, bytes, sizeof bytes) > 0) {
          }
          heard.swap(watch->state_->heard);
        }
        if (!heard) return;
        try {
          watch->seen_(*heard);
        } catch (const std::exception& e) {
          // Called from Tcl's notifier, outside any command: there is no interpreter to tell.
          std::fprintf(stderr, "kelvo: while following the desktop's colour scheme: %s\n", e.what());
        }
      },
      this);
  state_->thread = std::thread([shared = state_] { Watcher(shared).run(); });
}

ColourSchemeWatch::~ColourSchemeWatch() {
  if (state_->pipe_read >= 0) Tcl_DeleteFileHandler(state_->pipe_read);
  if (!state_->thread.joinable()) return;
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  if (state_->context != nullptr) state_->wakeup(state_->context);
  const bool ended = state_->ended_changed.wait_for(lock, stop_limit, [this] { return state_->ended; });
  lock.unlock();
  // A thread held in the loader or the environment's bus lookup is left behind; it holds the
  // state it uses.
  if (ended) {
    state_->thread.join();
  } else {
    state_->thread.detach();
  }
}

bool ColourSchemeWatch::ended() const {
  const std::lock_guard lock(state_->mutex);
  return state_->ended;
}

}  // namespace kelvo::platform
