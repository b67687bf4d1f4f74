#include "runtimer/timer_screen_two.h"

#include <cstdio>
#include <stdexcept>

#include "platform/window_manager.h"
#include "runtimer/label_layout.h"
#include "runtimer/timer_screen_one.h"

namespace kelvo {

TimerScreenTwo::TimerScreenTwo(int screen_width, int screen_height, tk::Font& time_font,
                               const std::string& selected_labels, tk::Font& title_label_font,
                               tk::Font& next_label_font) {
  if (!TimerScreenOne::event_title || !TimerScreenOne::time_str || !TimerScreenOne::next_title) {
    throw std::logic_error("TimerScreenTwo shows the texts of a TimerScreenOne: construct that first");
  }
  timer_two.emplace();
  // The main display's size, placed at the top-left corner of the display to its right.
  char geometry[96];
  std::snprintf(geometry, sizeof geometry, "%dx%d%+d+%d", screen_width, screen_height, screen_width, 0);
  timer_two->geometry(geometry);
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
