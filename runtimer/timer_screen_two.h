// The presentation window: the audience's copy of the control window's three labels, filling
// the extended display.
#pragma once

#include <optional>
#include <string>

#include "host/monitor_area.h"
#include "runtimer_export.h"

#include "tk/font.h"
#include "tk/toplevel.h"
#include "tk/widget.h"

namespace kelvo {

// Count down timer to run on user's extended screen.
class RUNTIMER_EXPORT TimerScreenTwo {
 public:
  // The fonts are the control window's, whose sizes then apply to both windows, or the window's
  // own where its monitor asks for other sizes. The window fills the monitor given; without
  // one it takes the main display's size, to the right of it.
  TimerScreenTwo(int screen_width, int screen_height, tk::Font& time_font, const std::string& selected_labels,
                 tk::Font& title_label_font, tk::Font& next_label_font,
                 const std::optional<MonitorArea>& monitor = std::nullopt);

  std::optional<tk::Toplevel> timer_two;
  // Their texts are TimerScreenOne's class-level variables, so the two windows never differ.
  std::optional<tk::Label> title_label;
  std::optional<tk::Label> time_label;
  std::optional<tk::Label> next_label;
};

}  // namespace kelvo
