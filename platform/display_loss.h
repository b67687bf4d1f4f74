// Ending the application when its X display goes away (the X server ended, the session was
// closed, the connection broke). Xlib would print its own line and call exit(), which runs the
// exit handlers and static destructors (the notifier waits up to a second there), and the
// records a running timer holds would be lost.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "kelvo_ui_export.h"
#include "tk/interp.h"

namespace kelvo::platform {

// Work that must be done before the process ends because its display went away, such as
// writing the timing records a running timer holds. It must not use the display. Returns a line
// for the user about what could not be done, or "" when all went well.
using LastWords = std::function<std::string()>;

// Keeps its work registered for as long as it lives (a running timer holds one).
class KELVO_UI_EXPORT DisplayLossHook {
 public:
  explicit DisplayLossHook(LastWords work);
  ~DisplayLossHook();
  DisplayLossHook(const DisplayLossHook&) = delete;
  DisplayLossHook& operator=(const DisplayLossHook&) = delete;

 private:
  std::size_t id;
};

// From now on, a lost connection to the display of interp's main window ends the process at
// once with status 1: one line on stderr ("<program>: lost the connection to the display :0
// ..."), then the registered work in the order it was registered, each problem on a line of
// its own, and no exit handlers (they would talk to the display again). Call once at start-up.
KELVO_UI_EXPORT void end_on_display_loss(tk::Interp& interp, const std::string& program);

// Hooks registered now (for tests).
KELVO_UI_EXPORT std::size_t display_loss_hooks() noexcept;

}  // namespace kelvo::platform
