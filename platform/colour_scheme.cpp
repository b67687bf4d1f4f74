#include "platform/colour_scheme.h"

// For the types only: the functions come from libsystemd, opened when a watch is made.
#include <poll.h>
#include <systemd/sd-bus.h>
#include <tcl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "platform/shared_library.h"

// systemd's D-Bus client (sd-bus) rather than GIO: it runs inside Tcl's event loop, on the bus
// socket's readiness and its own deadlines, with no thread; GIO's bus needs a worker thread and
// its type system, about 400 kB written at every start. Every call here is asynchronous: a bus
// daemon that is stopped, or a portal that never answers, only means nothing is heard.
namespace kelvo::platform {

namespace {

const char* const portal_name = "org.freedesktop.portal.Desktop";
const char* const portal_path = "/org/freedesktop/portal/desktop";
const char* const settings_interface = "org.freedesktop.portal.Settings";
const char* const appearance_namespace = "org.freedesktop.appearance";
const char* const scheme_key = "color-scheme";

// libsystemd's bus functions, each under its C name and type.
struct BusLibrary {
  SharedLibrary systemd{"libsystemd.so.0"};
  KELVO_LIBRARY_FUNCTION(systemd, sd_bus_open_user);
  KELVO_LIBRARY_FUNCTION(systemd, sd_bus_close_unref);
  KELVO_LIBRARY_FUNCTION(systemd, sd_bus_get_fd);
  KELVO_LIBRARY_FUNCTION(systemd, sd_bus_get_events);
  KELVO_LIBRARY_FUNCTION(systemd, sd_bus_get_timeout);
  KELVO_LIBRARY_FUNCTION(systemd, sd_bus_process);
  KELVO_LIBRARY_FUNCTION(systemd, sd_bus_call_method_async);
  KELVO_LIBRARY_FUNCTION(systemd, sd_bus_match_signal_async);
  KELVO_LIBRARY_FUNCTION(systemd, sd_bus_message_is_method_error);
  KELVO_LIBRARY_FUNCTION(systemd, sd_bus_message_get_error);
  KELVO_LIBRARY_FUNCTION(systemd, sd_bus_message_peek_type);
  KELVO_LIBRARY_FUNCTION(systemd, sd_bus_message_enter_container);
  KELVO_LIBRARY_FUNCTION(systemd, sd_bus_message_read_basic);
};

std::uint64_t monotonic_microseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000U + static_cast<std::uint64_t>(now.tv_nsec) / 1000U;
}

}  // namespace

// The connection and what waits on it. Lives on the heap, at one address, for Tcl's handlers.
struct ColourSchemeWatch::State {
  std::optional<BusLibrary> bus_library;
  // The subscription and the calls are the bus's own (floating) slots: they go with it. What a
  // callback decides is done once sd_bus_process has returned.
  sd_bus* bus = nullptr;
  bool asked_read_one = false;
  bool ask_read = false;
  bool give_up = false;
  bool ended = false;
  int fd = -1;
  int watched_mask = 0;
  Tcl_TimerToken timer = nullptr;
  Seen* seen = nullptr;

  ~State() { end(); }

  void end() noexcept {
    if (timer != nullptr) Tcl_DeleteTimerHandler(timer);
    timer = nullptr;
    if (fd >= 0) Tcl_DeleteFileHandler(fd);
    fd = -1;
    // Closed without flushing: a flush would wait on a bus that does not read.
    if (bus_library && bus != nullptr) bus_library->sd_bus_close_unref(bus);
    bus = nullptr;
    ended = true;
  }

  void start() {
    try {
      bus_library.emplace();
    } catch (const LibraryError&) {
      ended = true;  // without libsystemd nothing can be asked
      return;
    }
    // Connects without waiting: the socket is non-blocking, the greeting and Hello go out as
    // the socket takes them, from process().
    if (bus_library->sd_bus_open_user(&bus) < 0) {
      bus = nullptr;
      end();
      return;
    }
    fd = bus_library->sd_bus_get_fd(bus);
    if (fd < 0 || bus_library->sd_bus_match_signal_async(bus, nullptr, portal_name, portal_path, settings_interface,
                                                         "SettingChanged", &State::changed, nullptr, this) < 0) {
      end();
      return;
    }
    ask("ReadOne");
    if (!ended) arm();
  }

  void ask(const char* method) {
    asked_read_one = std::strcmp(method, "ReadOne") == 0;
    if (bus_library->sd_bus_call_method_async(bus, nullptr, portal_name, portal_path, settings_interface, method,
                                              &State::answered, this, "ss", appearance_namespace, scheme_key) < 0) {
      end();
    }
  }

  // Tcl waits on the socket for what sd-bus wants next, and on its next deadline.
  void arm() {
    if (ended) return;
    const int events = bus_library->sd_bus_get_events(bus);
    if (events < 0) {
      end();
      return;
    }
    const int mask = ((events & POLLIN) != 0 ? TCL_READABLE : 0) | ((events & POLLOUT) != 0 ? TCL_WRITABLE : 0);
    if (mask != watched_mask) {
      Tcl_CreateFileHandler(
          fd, mask, [](ClientData state, int) { static_cast<State*>(state)->process(); }, this);
      watched_mask = mask;
    }
    if (timer != nullptr) Tcl_DeleteTimerHandler(timer);
    timer = nullptr;
    std::uint64_t deadline = 0;
    if (bus_library->sd_bus_get_timeout(bus, &deadline) > 0 && deadline != UINT64_MAX) {
      const std::uint64_t now = monotonic_microseconds();
      const int ms = deadline > now ? static_cast<int>((deadline - now + 999) / 1000) : 0;
      timer = Tcl_CreateTimerHandler(
          ms,
          [](ClientData state) {
            static_cast<State*>(state)->timer = nullptr;
            static_cast<State*>(state)->process();
          },
          this);
    }
  }

  void process() {
    int step = 0;
    while (!ended && (step = bus_library->sd_bus_process(bus, nullptr)) > 0) {
    }
    if (step < 0 || give_up) {
      end();  // the bus went away, or there is nothing to hear on it
      return;
    }
    if (ask_read) {
      ask_read = false;
      ask("Read");
    }
    arm();
  }

  void tell(sd_bus_message* message) {
    const std::optional<ColourScheme> scheme = scheme_of(message);
    if (!scheme || seen == nullptr || !*seen) return;
    try {
      (*seen)(*scheme);
    } catch (const std::exception& e) {
      // Called from Tcl's notifier, outside any command: there is no interpreter to tell.
      std::fprintf(stderr, "kelvo: while following the desktop's colour scheme: %s\n", e.what());
    }
  }

  // The value at the message's read position: a variant holding a u, or (from Read) a variant
  // holding such a variant.
  std::optional<ColourScheme> scheme_of(sd_bus_message* message) {
    for (int depth = 0; depth < 2; ++depth) {
      char type = 0;
      const char* contents = nullptr;
      if (bus_library->sd_bus_message_peek_type(message, &type, &contents) <= 0 || type != SD_BUS_TYPE_VARIANT ||
          contents == nullptr) {
        return std::nullopt;
      }
      if (bus_library->sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, contents) <= 0) return std::nullopt;
      if (std::strcmp(contents, "u") == 0) {
        std::uint32_t number = 0;
        if (bus_library->sd_bus_message_read_basic(message, SD_BUS_TYPE_UINT32, &number) <= 0) return std::nullopt;
        if (number > 2) return ColourScheme::no_preference;  // a value of a later portal
        return static_cast<ColourScheme>(number);
      }
      if (std::strcmp(contents, "v") != 0) return std::nullopt;
    }
    return std::nullopt;
  }

  static int answered(sd_bus_message* message, void* state, sd_bus_error*) {
    auto* self = static_cast<State*>(state);
    if (self->bus_library->sd_bus_message_is_method_error(message, nullptr) != 0) {
      const sd_bus_error* error = self->bus_library->sd_bus_message_get_error(message);
      // Portals before version 2 have only Read, which wraps the value in one more variant.
      if (self->asked_read_one && error != nullptr && error->name != nullptr &&
          std::strcmp(error->name, "org.freedesktop.DBus.Error.UnknownMethod") == 0) {
        self->ask_read = true;
      } else {
        self->give_up = true;  // no portal, or none that knows the setting
      }
      return 0;
    }
    self->tell(message);
    return 0;
  }

  static int changed(sd_bus_message* message, void* state, sd_bus_error*) {
    auto* self = static_cast<State*>(state);
    const char* space = nullptr;
    const char* key = nullptr;
    const auto& lib = *self->bus_library;
    if (lib.sd_bus_message_read_basic(message, SD_BUS_TYPE_STRING, &space) <= 0 ||
        lib.sd_bus_message_read_basic(message, SD_BUS_TYPE_STRING, &key) <= 0 ||
        std::strcmp(space, appearance_namespace) != 0 || std::strcmp(key, scheme_key) != 0) {
      return 0;
    }
    self->tell(message);
    return 0;
  }
};

ColourSchemeWatch::ColourSchemeWatch(Seen seen) : state_(std::make_shared<State>()), seen_(std::move(seen)) {
  state_->seen = &seen_;
  state_->start();
}

// Nothing of the bus is waited for: the connection is closed as it is.
ColourSchemeWatch::~ColourSchemeWatch() { state_->end(); }

bool ColourSchemeWatch::ended() const { return state_->ended; }

}  // namespace kelvo::platform
