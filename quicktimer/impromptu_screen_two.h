// The impromptu timer's presentation window: a borderless copy of the control window's labels
// on the extended display. It keeps no state; the control window drives its labels.
#pragma once

#include <optional>
#include <string>

#include "host/monitor_area.h"
#include "quicktimer_export.h"

#include "tk/font.h"
#include "tk/toplevel.h"
#include "tk/widget.h"

namespace kelvo {

class QUICKTIMER_EXPORT ImpromptuScreenTwo {
 public:
  // Opens the window filling the monitor given, or without one at screen_width, 0 with the main
  // display's size, its labels on the control window's text variables and on the control
  // window's fonts or its own. selected_theme is accepted and not used: the control window
  // colours these labels.
  ImpromptuScreenTwo(int screen_width, int screen_height, const std::string& selected_theme,
                     const tk::Font& title_label_font, const tk::Font& time_label_font,
                     const std::optional<MonitorArea>& monitor = std::nullopt);

  tk::Toplevel impromptu_two;
  tk::Label title_label;  // the time-up text; packed only during time-up
  tk::Label time_label;
};

}  // namespace kelvo
