// Where a host puts the timers' windows: the monitors it found when the timer opened.
#pragma once

#include <optional>

namespace kelvo {

// A monitor's rectangle on the X screen, in pixels.
struct MonitorArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const MonitorArea&, const MonitorArea&) = default;
};

struct TimerMonitors {
  MonitorArea control;  // the main monitor: the control window fills it
  // The monitor the presentation window fills; none when there is no monitor to show it on.
  std::optional<MonitorArea> presentation;
  // The host's choice: texts on screens wider than full HD keep the sizes of a full-HD screen
  // rather than growing with the width.
  bool keep_full_hd_text = false;
};

}  // namespace kelvo
