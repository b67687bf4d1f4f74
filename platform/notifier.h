#pragma once

#include <cstddef>
#include <string_view>

#include "kelvo_ui_export.h"

// Desktop notifications. This back end posts to the freedesktop notification service over the
// D-Bus session bus (GIO); another platform supplies its own notifier_*.cpp with these functions.
// Call from one thread (the Tk event loop's).
namespace kelvo::platform {

// Posts a notification and returns without waiting for the server's answer, so a hung server
// cannot stall the caller. The message is shown as plain text even by servers that render markup.
// Failures (no session bus, no server) are ignored: nothing is shown.
KELVO_UI_EXPORT void notify(std::string_view title, std::string_view message) noexcept;

// Notifications handed to the bus since the program began (for tests).
KELVO_UI_EXPORT std::size_t notifications_posted() noexcept;

// Sends what is still queued (waiting at most about a second) and drops the bus connection. The
// next notify connects again at once, to the session bus the environment names then.
KELVO_UI_EXPORT void close_notifier() noexcept;

}  // namespace kelvo::platform
