#include "quicktimer/impromptu_screen_two.h"

#include "platform/timer_look.h"
#include "quicktimer/impromptu_screen_one.h"

namespace kelvo {

ImpromptuScreenTwo::ImpromptuScreenTwo(int screen_width, int screen_height, const std::string& selected_theme,
                                       const tk::Font& title_label_font, const tk::Font& time_label_font,
                                       const std::optional<MonitorArea>& monitor)
    : impromptu_two(tk::Interp::current()),
      title_label(
          timer_look::make_label(impromptu_two, ImpromptuScreenOne::event_title->name(), title_label_font.name())),
      time_label(timer_look::make_label(impromptu_two, ImpromptuScreenOne::time_str->name(), time_label_font.name())) {
  (void)selected_theme;
  try {
    // The monitor given, else right of the main display with its size.
    timer_look::set_up_presentation_window(
        impromptu_two, timer_look::presentation_window_geometry(monitor, screen_width, screen_height), "Impromptu",
        quicktimer::LOGO);
    timer_look::pack_time_label(time_label);
    impromptu_two.update_idletasks();
  } catch (...) {
    impromptu_two.destroy();  // the control window's owner never gets this object to close
    throw;
  }
}

}  // namespace kelvo
