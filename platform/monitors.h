// The monitors of the X screen as RandR lists them, and what the timers need from them: the
// main display's size and whether an extended display lies to its right. Tk's screen width
// spans every monitor of the X screen, so it cannot tell either.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/monitor_area.h"
#include "kelvo_ui_export.h"
#include "tk/interp.h"

struct _XDisplay;  // Xlib's Display

namespace kelvo::platform {

// Whether the X server gives a list of monitors (XRRGetMonitors, RandR 1.5 or later).
bool has_monitor_list(_XDisplay* display);

struct Monitor {
  std::string name;
  int x = 0;
  int y = 0;
  int width = 0;   // pixels
  int height = 0;  // pixels
  bool primary = false;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// RandR's monitor list (XRRGetMonitors) on the display of the interpreter's main window;
// empty when the server has no RandR 1.5 or lists no monitor.
KELVO_UI_EXPORT std::vector<Monitor> list_monitors(tk::Interp& interp);

struct ScreenLayout {
  Monitor main;                  // the primary monitor, or the whole screen when none is listed
  std::optional<Monitor> right;  // the nearest monitor beginning at or past the main one's right edge
  bool from_randr = false;       // false: the fallback size was used
  std::vector<Monitor> others;   // every listed monitor but the main one, in RandR's order
};

// The primary monitor is the one flagged primary, else the one at the origin, else the first.
KELVO_UI_EXPORT ScreenLayout screen_layout(const std::vector<Monitor>& monitors, int fallback_width,
                                           int fallback_height);

// The monitor a presentation window goes on: the one named wanted, when it is listed and is
// not the main one; else the display to the right of the main one; else the first other
// monitor, on whichever side. None when the main monitor is the only one.
KELVO_UI_EXPORT std::optional<Monitor> presentation_monitor(const ScreenLayout& layout, const std::string& wanted);

// The monitors for a timer that opens now, as RandR lists them: the main one, and for the
// presentation window presentation_monitor's choice with wanted. None when RandR lists no
// monitor. The layout read is left in *seen when given.
KELVO_UI_EXPORT std::optional<TimerMonitors> timer_monitors(tk::Interp& interp, const std::string& wanted,
                                                            ScreenLayout* seen = nullptr);

// The part of the monitor that windows may take: the monitor less what the window manager keeps
// for panels and docks (its _NET_WORKAREA of the current desktop, met with the monitor). The whole
// monitor where the window manager names no work area, or one that misses the monitor.
KELVO_UI_EXPORT MonitorArea work_area(tk::Interp& interp, const Monitor& monitor);

// "EXT 1440×900", as the settings offer a monitor.
KELVO_UI_EXPORT std::string monitor_choice(const Monitor& monitor);

// One line for people, e.g. "Main display 1920×1080; extended display 1440×900 to its right".
KELVO_UI_EXPORT std::string describe(const ScreenLayout& layout);

}  // namespace kelvo::platform
