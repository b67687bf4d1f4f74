// Tk's scaling (pixels per point) for a HiDPI screen: text, rows, check boxes and buttons as
// large in millimetres as on a 96-dpi monitor. Tk takes its scaling from the X screen's size in
// millimetres, which X servers often report at 96 dpi whatever the monitor.
#pragma once

#include <optional>

#include "kelvo_ui_export.h"
#include "tk/interp.h"

namespace kelvo::platform {

// Where the screen's resolution can be read, in dots per inch (0: not known).
struct ScreenResolution {
  double xft_dpi = 0;      // Xft.dpi among the X resources: the desktop's own choice
  double monitor_dpi = 0;  // the main monitor's pixels over its millimetres (XRandR)
};

// The scaling to set, or none to leave Tk's own (current): Xft.dpi where set; else the main
// monitor's when it has more than 1.5 pixels per point; never below 1.0.
KELVO_UI_EXPORT std::optional<double> scaling_for(const ScreenResolution& resolution, double current);

// Xft.dpi as the root window holds it now, and the primary monitor's resolution.
KELVO_UI_EXPORT ScreenResolution screen_resolution(tk::Interp& interp);

// Sets tk scaling and gives the named fonts (TkDefaultFont, ...) their sizes at it.
KELVO_UI_EXPORT void set_scaling(tk::Interp& interp, double pixels_per_point);

// Sets tk scaling by scaling_for and gives the named fonts (TkDefaultFont, ...) their sizes at
// it. Call before the windows are made. The scaling in effect.
KELVO_UI_EXPORT double apply_screen_scaling(tk::Interp& interp);

// Whole pixels at the current scaling for a size in points, for the options Tk takes in pixels
// only (a tree column's width): 75 points is 100 pixels at 96 dpi, 200 at 192.
KELVO_UI_EXPORT int pixels_of_points(tk::Interp& interp, double points);

}  // namespace kelvo::platform
