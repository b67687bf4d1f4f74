// What differs between desktops in how a window is zoomed, given its icon and closed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kelvo_ui_export.h"
#include "tk/toplevel.h"

namespace kelvo::platform {

// Fills the screen under the window manager: "wm state zoomed" where Tk accepts it
// (macOS, Windows), the -zoomed attribute on X11, which rejects that state.
KELVO_UI_EXPORT void zoom(tk::Toplevel& window);
KELVO_UI_EXPORT bool is_zoomed(const tk::Toplevel& window);

// Gives the window its icon from an Apple icon file. Tk on X11 cannot read that format,
// so there the PNG beside it with the same name is used ("icon.icns" -> "icon.png").
// A file that cannot be read leaves the window with the window manager's default icon, since
// no window needs its icon to work; the result says whether the icon was set.
KELVO_UI_EXPORT bool set_icon(tk::Toplevel& window, const std::string& icon_path) noexcept;

// Names the application's class, which X11 desktops read from the main window (WM_CLASS "Kelvo")
// to join its windows to the menu entry kelvo.desktop and its icon; Tk's own is "Tk", shared by
// every Tk program. Call before the main window is first shown.
KELVO_UI_EXPORT void set_application_class(tk::Interp& interp, const std::string& name);

// The desktop's own quit keys. macOS's Command-Q is what the timers bind anyway; on X11
// Tk maps Command to Alt, so Control-Q is bound beside it.
KELVO_UI_EXPORT const std::vector<std::string>& quit_sequences(tk::Interp& interp);
// What the timers and the main window bind to quit: Command-q (Alt+Q on X11) and the desktop's own.
KELVO_UI_EXPORT std::vector<std::string> quit_keys(tk::Interp& interp);

KELVO_UI_EXPORT bool is_aqua(tk::Interp& interp);

}  // namespace kelvo::platform
