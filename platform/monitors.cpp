/*
 * Reads the monitors of the X screen through Xlib and RandR, then decides which one is main, which
 * lies to its right and which takes the presentation window. list_monitors and work_area ask the X
 * server by way of the interpreter's main window; screen_layout, presentation_monitor and describe
 * work only on the values handed to them, so they need no display. timer_monitors joins the two
 * halves: list, lay out, choose. Nothing is cached, so each call sees the monitors as they are
 * then.
 */
#include "platform/monitors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <tk.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kelvo::platform {

bool has_monitor_list(Display* display) {
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  // XRRGetMonitors needs RandR 1.5; an older server has no monitor list to give.
  return XRRQueryExtension(display, &event_base, &error_base) != 0 && XRRQueryVersion(display, &major, &minor) != 0 &&
         (major > 1 || (major == 1 && minor >= 5));
}

std::vector<Monitor> list_monitors(tk::Interp& interp) {
  Tk_Window main_window = Tk_MainWindow(interp.raw());
  if (main_window == nullptr) return {};
  Display* display = Tk_Display(main_window);
  if (!has_monitor_list(display)) return {};
  int count = 0;
  // True asks for active monitors only. The array belongs to Xlib, and the deleter hands it back
  // on every return.
  std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> infos(
      XRRGetMonitors(display, RootWindow(display, Tk_ScreenNumber(main_window)), True, &count), &XRRFreeMonitors);
  std::vector<Monitor> monitors;
  if (!infos) return monitors;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& info = infos.get()[i];
    Monitor monitor;
    // A monitor whose atom gives no name stays in the list with an empty name.
    if (char* name = XGetAtomName(display, info.name); name != nullptr) {
      monitor.name = name;  // copied out before the server's buffer is freed
      XFree(name);
    }
    monitor.x = info.x;
    monitor.y = info.y;
    monitor.width = info.width;
    monitor.height = info.height;
    monitor.primary = info.primary != 0;
    monitors.push_back(std::move(monitor));
  }
  return monitors;
}

MonitorArea work_area(tk::Interp& interp, const Monitor& monitor) {
  const MonitorArea whole{monitor.x, monitor.y, monitor.width, monitor.height};
  Tk_Window main_window = Tk_MainWindow(interp.raw());
  if (main_window == nullptr) return whole;
  Display* display = Tk_Display(main_window);
  const Window root = RootWindow(display, Tk_ScreenNumber(main_window));
  // The current desktop's rectangle of the list, four CARDINALs per desktop.
  auto cardinals = [&](const char* name) {
    // Stays empty when the property is absent, of another type or not in 32-bit items, so callers
    // need only check the size.
    std::vector<long> values;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, XInternAtom(display, name, False), 0, 1024, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
      if (format == 32) {
        // Xlib hands 32-bit items as longs.
        const long* items = reinterpret_cast<const long*>(data);
        values.assign(items, items + count);
      }
      XFree(data);
    }
    return values;
  };
  const std::vector<long> areas = cardinals("_NET_WORKAREA");
  const std::vector<long> current = cardinals("_NET_CURRENT_DESKTOP");
  // Without a current desktop the first one's rectangle is used. Desktop 2 takes items 8 to 11, so
  // the list must hold at least 12.
  const std::size_t desktop = current.empty() ? 0 : static_cast<std::size_t>(current.front());
  if (areas.size() < 4 * (desktop + 1)) return whole;
  const long* area = &areas[4 * desktop];
  // The work area may span several monitors, so it is cut to this one: a 1920×1080 monitor at the
  // origin and an area of 3360×1053 at 0,27 give 1920×1053 at 0,27.
  const long left = std::max<long>(monitor.x, area[0]);
  const long top = std::max<long>(monitor.y, area[1]);
  const long right = std::min<long>(monitor.x + monitor.width, area[0] + area[2]);
  const long bottom = std::min<long>(monitor.y + monitor.height, area[1] + area[3]);
  if (right <= left || bottom <= top) return whole;
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
          static_cast<int>(bottom - top)};
}

ScreenLayout screen_layout(const std::vector<Monitor>& monitors, int fallback_width, int fallback_height) {
  ScreenLayout layout;
  if (monitors.empty()) {
    layout.main = Monitor{"screen", 0, 0, fallback_width, fallback_height, true};
    return layout;
  }
  layout.from_randr = true;
  auto main = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  if (main == monitors.end()) {
    main = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.x == 0 && m.y == 0; });
  }
  if (main == monitors.end()) main = monitors.begin();
  layout.main = *main;
  const int right_edge = main->x + main->width;
  for (const Monitor& m : monitors) {
    // Compared by address, not by value: a second entry equal to the main one still counts as
    // another monitor.
    if (&m != &*main) layout.others.push_back(m);
  }
  for (const Monitor& m : monitors) {
    // With a main display 1920 wide at x 0, a monitor at x 1920 qualifies; a mirrored one at x 0
    // does not, and is found only in others.
    if (&m == &*main || m.x < right_edge) continue;
    // Beside the main display, not above or below it.
    if (m.y >= main->y + main->height || m.y + m.height <= main->y) continue;
    // The strict comparison keeps the first listed of two that begin at the same x.
    if (!layout.right || m.x < layout.right->x) layout.right = m;
  }
  return layout;
}

std::optional<Monitor> presentation_monitor(const ScreenLayout& layout, const std::string& wanted) {
  for (const Monitor& m : layout.others) {
    // An empty wanted means no preference and must not match a monitor without a name. The main
    // monitor's name finds nothing here, since others leaves it out.
    if (!wanted.empty() && m.name == wanted) return m;
  }
  if (layout.right) return layout.right;
  if (!layout.others.empty()) return layout.others.front();
  return std::nullopt;
}

std::optional<TimerMonitors> timer_monitors(tk::Interp& interp, const std::string& wanted, ScreenLayout* seen) {
  std::vector<Monitor> listed = list_monitors(interp);
  if (listed.empty()) return std::nullopt;
  // The list is not empty here, so the zero fallback size is never used.
  ScreenLayout layout = screen_layout(listed, 0, 0);
  auto area = [](const Monitor& m) { return MonitorArea{m.x, m.y, m.width, m.height}; };
  TimerMonitors monitors{area(layout.main), std::nullopt};
  if (std::optional<Monitor> presentation = presentation_monitor(layout, wanted)) {
    monitors.presentation = area(*presentation);
  }
  // Moved last, once both areas are copied out. When no monitor is listed, *seen is left
  // untouched.
  if (seen != nullptr) *seen = std::move(layout);
  return monitors;
}

std::string monitor_choice(const Monitor& monitor) {
  return monitor.name + " " + std::to_string(monitor.width) + "×" + std::to_string(monitor.height);
}

std::string describe(const ScreenLayout& layout) {
  std::string text = "Main display " + std::to_string(layout.main.width) + "×" + std::to_string(layout.main.height);
  if (!layout.from_randr) text += " (the whole X screen: no monitor list from RandR)";
  if (layout.right) {
    text += "; extended display " + std::to_string(layout.right->width) + "×" + std::to_string(layout.right->height) +
            " to its right";
  } else if (!layout.others.empty()) {
    const Monitor& other = layout.others.front();
    text += "; extended display " + std::to_string(other.width) + "×" + std::to_string(other.height);
    // Left is tested before above and below, so a monitor both left and above reads as left. One
    // at 1920,1080 beside a 1920×1080 main display is not in right and reads as below. An
    // overlapping or mirrored one gets no side.
    if (other.x + other.width <= layout.main.x) {
      text += " to its left";
    } else if (other.y + other.height <= layout.main.y) {
      text += " above it";
    } else if (other.y >= layout.main.y + layout.main.height) {
      text += " below it";
    }
  } else {
    text += "; no other display";
  }
  // others leaves out the main display, hence the one added.
  if (layout.others.size() > 1) text += " (" + std::to_string(layout.others.size() + 1) + " displays in all)";
  return text;
}

}  // namespace kelvo::platform
