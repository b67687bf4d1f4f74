/*
 * Builds the second window in one pass: check that the shared texts exist, create and place the
 * window, then make three labels inside it and pack them for the chosen mode.
 */
#include "runtimer/timer_screen_two.h"

#include <stdexcept>

#include "platform/timer_look.h"
#include "runtimer/timer_screen_one.h"

namespace kelvo {

TimerScreenTwo::TimerScreenTwo(int screen_width, int screen_height, tk::Font& time_font,
                               const std::string& selected_labels, tk::Font& title_label_font,
                               tk::Font& next_label_font, const std::optional<MonitorArea>& monitor) {
  // Checked before anything is created, so a throw leaves no window behind; the dereferences below
  // need all three to be set.
  if (!TimerScreenOne::event_title || !TimerScreenOne::time_str || !TimerScreenOne::next_title) {
    throw std::logic_error("TimerScreenTwo shows the texts of a TimerScreenOne: construct that first");
  }
  timer_two.emplace();
  // Without a monitor: the main display's size, at the top-left corner of the display to its right.
  timer_look::set_up_presentation_window(*timer_two,
                                         timer_look::presentation_window_geometry(monitor, screen_width, screen_height),
                                         "Timer", runtimer::LOGO);

  // Each label is given the variable's name rather than its current text, so later changes reach
  // this window without a call here.
  title_label.emplace(timer_look::make_label(*timer_two, TimerScreenOne::event_title->name(), title_label_font.name()));
  time_label.emplace(timer_look::make_label(*timer_two, TimerScreenOne::time_str->name(), time_font.name()));
  next_label.emplace(timer_look::make_label(*timer_two, TimerScreenOne::next_title->name(), next_label_font.name()));
  timer_look::pack_for_mode(selected_labels, *title_label, *time_label, *next_label);
}

}  // namespace kelvo
