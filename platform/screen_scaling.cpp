#include "platform/screen_scaling.h"

#include "platform/monitors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>
#include <tk.h>

#include <algorithm>
#include <memory>
#include <string>

namespace kelvo::platform {

namespace {

constexpr double points_per_inch = 72.0;
constexpr double millimetres_per_inch = 25.4;
// Above this many pixels a point (108 dpi) the screen counts as HiDPI.
constexpr double hidpi_pixels_per_point = 1.5;

// The X resources as the root window holds them now: Xlib's own copy is the one read when the
// display was opened.
std::string resource_string(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING, &type,
                         &format, &count, &left, &data) != Success ||
      data == nullptr) {
    return {};
  }
  std::string text(reinterpret_cast<const char*>(data), count);  // copied before Xlib frees it
  XFree(data);
  return text;
}

double xft_dpi(Display* display) {
  const std::string resources = resource_string(display);
  if (resources.empty()) return 0;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources.c_str());
  if (database == nullptr) return 0;
  char* type = nullptr;
  XrmValue value{};
  double dpi = 0;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
    try {
      dpi = std::stod(std::string(value.addr, value.size > 0 ? value.size - 1 : 0));
    } catch (const std::exception&) {
      dpi = 0;  // not a number: as if unset
    }
  }
  XrmDestroyDatabase(database);
  return dpi > 0 ? dpi : 0;
}

// The primary monitor (else the first) by XRandR, when it gives its size in millimetres.
double monitor_dpi(Display* display, int screen) {
  if (!has_monitor_list(display)) return 0;
  int count = 0;
  std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> infos(
      XRRGetMonitors(display, RootWindow(display, screen), True, &count), &XRRFreeMonitors);
  if (!infos || count < 1) return 0;
  const XRRMonitorInfo* main = infos.get();
  for (int i = 0; i < count; ++i) {
    if (infos.get()[i].primary != 0) main = &infos.get()[i];
  }
  if (main->mwidth <= 0 || main->width <= 0) return 0;
  return main->width * millimetres_per_inch / main->mwidth;
}

}  // namespace

std::optional<double> scaling_for(const ScreenResolution& resolution, double current) {
  double wanted = 0;
  if (resolution.xft_dpi > 0) {
    wanted = resolution.xft_dpi / points_per_inch;
  } else if (resolution.monitor_dpi / points_per_inch > hidpi_pixels_per_point) {
    wanted = resolution.monitor_dpi / points_per_inch;
  } else if (current >= 1.0) {
    return std::nullopt;
  }
  return std::max(wanted, 1.0);
}

ScreenResolution screen_resolution(tk::Interp& interp) {
  Tk_Window main_window = Tk_MainWindow(interp.raw());
  if (main_window == nullptr) return {};
  Display* display = Tk_Display(main_window);
  return {xft_dpi(display), monitor_dpi(display, Tk_ScreenNumber(main_window))};
}

void set_scaling(tk::Interp& interp, double pixels_per_point) {
  interp.call({"tk", "scaling", pixels_per_point});
  // A font's size in points becomes pixels when it is set: set again, at the new scaling.
  for (const std::string& font : interp.split_list(interp.call({"font", "names"}))) {
    const std::string size = interp.call({"font", "configure", font, "-size"});
    interp.call({"font", "configure", font, "-size", size});
  }
}

double apply_screen_scaling(tk::Interp& interp) {
  const double current = std::stod(interp.call({"tk", "scaling"}));
  const std::optional<double> scaling = scaling_for(screen_resolution(interp), current);
  if (!scaling) return current;
  set_scaling(interp, *scaling);
  return *scaling;
}

int pixels_of_points(tk::Interp& interp, double points) {
  return std::stoi(interp.call({"winfo", "pixels", ".", std::to_string(points) + "p"}));
}

}  // namespace kelvo::platform
