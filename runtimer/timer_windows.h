// The schedule timer's two windows as TimerScreenOne builds, fits and shows them: the control
// window's labels, fonts, buttons and menus, its status line, the presentation window with its
// own fonts and line, the message to the speaker, and the texts cut to each window's width.
// TimerScreenOne holds them as its own fields (a public part), so the host and the tests reach
// them by the names they always had; its operations in timer_windows.cpp build and fit them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/monitor_area.h"
#include "platform/timer_look.h"
#include "platform/window_fit.h"
#include "runtimer/timer_screen_two.h"
#include "tk/font.h"
#include "tk/toplevel.h"
#include "tk/variable.h"
#include "tk/widget.h"

namespace kelvo::runtimer {

struct TimerWindows {
  std::optional<tk::Toplevel> timer_one;
  std::string next_event_bind;
  std::string previous_event_bind;
  std::string pause_event_bind;
  std::optional<tk::Font> title_label_font;
  std::optional<tk::Font> time_label_font;
  std::optional<tk::Font> next_label_font;
  std::optional<tk::Label> title_label;
  std::optional<tk::Label> time_label;
  std::optional<tk::Label> next_label;
  int time_font_size = 0;
  int title_font_size = 0;
  int time_up_font_size = 0;  // the overtime's, smaller behind a sign
  std::optional<tk::Frame> button_bar;
  std::optional<tk::Button> pause_button;
  std::optional<tk::Button> previous_button;
  std::optional<tk::Button> next_button;
  std::optional<tk::Menubutton> add_button;
  std::optional<tk::Menu> add_menu;
  std::unique_ptr<tk::IntVar> add_option;  // minutes chosen in the add menu
  std::unique_ptr<tk::StringVar> subtract_text;
  std::vector<int> subtract_values{1, 2, 3};
  std::optional<tk::OptionMenu> subtract_button;
  std::string subtract_bind;
  std::string subtract_key_bind;  // space on the focused subtract button
  // The status line above the button bar: the time of day and where the show stands, in a font
  // of its own, fitted to the window's width.
  std::unique_ptr<tk::StringVar> status_text;
  std::optional<tk::Font> status_label_font;
  std::optional<tk::Label> status_label;
  int status_font_size = 0;
  // The presentation window's line, once show_clock_on_presentation made it.
  std::unique_ptr<tk::StringVar> presentation_status_text;
  std::optional<tk::Font> presentation_status_font;
  std::optional<tk::Label> presentation_status_label;
  int presentation_status_font_size = 0;
  std::unique_ptr<TimerScreenTwo> screentwo;
  // The message to the speaker on both windows; gone with the windows.
  std::unique_ptr<platform::timer_look::SpeakerMessage> message;
  // Where the host told the monitors: the presentation window's own fonts when its monitor
  // asks for other sizes than the control window's (else it shares the control window's).
  std::unique_ptr<platform::OwnFonts> presentation_fonts;
  std::optional<TimerMonitors> window_monitors;  // as the host told them at construction
  int time_digits = 2;                           // digits of minutes the time sizes are fitted for
  // Where the host told the monitors: the title and next texts of each window, cut to its width.
  std::vector<std::unique_ptr<platform::FittedText>> fitted_texts;
  std::string time_label_fg;
  std::optional<tk::Menu> subtract_menu;
  std::unique_ptr<tk::IntVar> subract_option;  // minutes chosen in the subtract menu
};

}  // namespace kelvo::runtimer
