#include "quicktimer/impromptu_screen_two.h"

#include "host/display_rules.h"
#include "platform/window_manager.h"
#include "quicktimer/impromptu_screen_one.h"
#include "quicktimer/window_geometry.h"

namespace kelvo {

ImpromptuScreenTwo::ImpromptuScreenTwo(int screen_width, int screen_height, const std::string& selected_theme,
                                       const tk::Font& title_label_font, const tk::Font& time_label_font,
                                       const std::optional<MonitorArea>& monitor)
    : impromptu_two(tk::Interp::current()),
      title_label(impromptu_two, {{"-textvariable", ImpromptuScreenOne::event_title->name()},
                                  {"-font", title_label_font.name()},
                                  {"-relief", "raised"},
                                  {"-borderwidth", 3}}),
      time_label(impromptu_two, {{"-textvariable", ImpromptuScreenOne::time_str->name()},
                                 {"-font", time_label_font.name()},
                                 {"-relief", "raised"},
                                 {"-borderwidth", 3}}) {
  (void)selected_theme;
  try {
    // The monitor given, else right of the main display with its size.
    impromptu_two.geometry(monitor ? window_geometry(*monitor)
                                   : quicktimer::window_geometry(screen_width, screen_height, screen_width, 0));
    impromptu_two.title("Impromptu");
    impromptu_two.overrideredirect(true);  // before the first map, or the frame stays
    platform::set_icon(impromptu_two, quicktimer::LOGO);
    time_label.pack({{"-fill", "both"}, {"-expand", "yes"}, {"-padx", 3}, {"-pady", 2}});
    impromptu_two.update_idletasks();
  } catch (...) {
    impromptu_two.destroy();  // the control window's owner never gets this object to close
    throw;
  }
}

}  // namespace kelvo
