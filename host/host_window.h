// What a host main window offers the timers it opens.
#pragma once

#include <optional>
#include <string_view>

#include "host/monitor_area.h"

#include "tk/interp.h"
#include "tk/toplevel.h"

namespace kelvo {

class HostWindow {
 public:
  // The host's quit handler; the timers bind it to the quit keys of their control windows.
  virtual void destroy_window1(const tk::Event* event = nullptr) = 0;
  // A closing timer calls this once, after destroying its windows, with tk::ACTIVE.
  virtual void run_button_state(std::string_view state) = 0;
  // The host's main window, which a closing timer brings to the front.
  virtual tk::Toplevel& window1() = 0;
  // The monitors as they are now, asked by each timer as it opens. A host that knows nothing of
  // monitors answers none: the windows then take the main display's size passed to the timer,
  // the presentation window to the right of it, and the fonts follow Tk's screen width.
  virtual std::optional<TimerMonitors> timer_monitors() { return std::nullopt; }

 protected:
  ~HostWindow() = default;
};

}  // namespace kelvo
