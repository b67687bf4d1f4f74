#include "runtimer/timer_screen_two.h"

#include <stdexcept>

#include "host/display_rules.h"
#include "platform/window_manager.h"
#include "runtimer/label_layout.h"
#include "runtimer/timer_screen_one.h"

namespace kelvo {

TimerScreenTwo::TimerScreenTwo(int screen_width, int screen_height, tk::Font& time_font,
                               const std::string& selected_labels, tk::Font& title_label_font,
                               tk::Font& next_label_font, const std::optional<MonitorArea>& monitor) {
  if (!TimerScreenOne::event_title || !TimerScreenOne::time_str || !TimerScreenOne::next_title) {
    throw std::logic_error("TimerScreenTwo shows the texts of a TimerScreenOne: construct that first");
  }
  timer_two.emplace();
  // Without a monitor: the main display's size, at the top-left corner of the display to its right.
  timer_two->geometry(window_geometry(monitor.value_or(MonitorArea{screen_width, 0, screen_width, screen_height})));
  timer_two->title("Timer");
  // Before the first map: the window manager honours override-redirect only then.
  timer_two->overrideredirect(true);
  platform::set_icon(*timer_two, runtimer::LOGO);

  title_label.emplace(*timer_two, tk::Options{{"-textvariable", TimerScreenOne::event_title->name()},
                                              {"-font", title_label_font.name()},
                                              {"-relief", "raised"},
                                              {"-borderwidth", 3}});
  time_label.emplace(*timer_two, tk::Options{{"-textvariable", TimerScreenOne::time_str->name()},
                                             {"-font", time_font.name()},
                                             {"-relief", "raised"},
                                             {"-borderwidth", 3}});
  next_label.emplace(*timer_two, tk::Options{{"-textvariable", TimerScreenOne::next_title->name()},
                                             {"-font", next_label_font.name()},
                                             {"-relief", "raised"},
                                             {"-borderwidth", 3}});
  runtimer::pack_for_mode(selected_labels, *title_label, *time_label, *next_label);
}

}  // namespace kelvo
