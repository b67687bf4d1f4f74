#pragma once

#include <cstddef>
#include <string_view>

#include "kelvo_ui_export.h"

// Desktop notifications. This back end posts to the freedesktop notification service over the
// D-Bus session bus (GIO) from a thread of its own; another platform supplies its own
// notifier_*.cpp with these functions. Call from one thread (the Tk event loop's).
namespace kelvo::platform {

// Queues a notification and returns at once: connecting to the bus, asking the server what it
// renders and sending happen on the notifier's own thread, so a stopped bus or a server that
// never answers cannot stall the caller. The message is shown as plain text: escaped for a server
// that renders markup in the body, sent as it is to any other. At most a few notifications wait;
// one that cannot be sent within a few seconds is dropped. Failures (no session bus, no server,
// no GIO) are ignored: nothing is shown.
KELVO_UI_EXPORT void notify(std::string_view title, std::string_view message) noexcept;

// Notifications queued by notify since the program began (for tests).
KELVO_UI_EXPORT std::size_t notifications_posted() noexcept;

// Notifications handed to the bus since the program began (for tests).
KELVO_UI_EXPORT std::size_t notifications_sent() noexcept;

// Sends what is still queued (connecting first if need be, all within about a second), then ends
// the notifier's thread and its bus connection. The next notify starts again, on the session bus
// the environment names then. Also done at exit.
KELVO_UI_EXPORT void close_notifier() noexcept;

}  // namespace kelvo::platform
