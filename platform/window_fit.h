// Fitting the timers' texts into a window of a given size: the font sizes of one window, and
// texts cut with an ellipsis where they would run wider than their label.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/monitor_area.h"
#include "kelvo_ui_export.h"

#include "tk/font.h"
#include "tk/interp.h"
#include "tk/variable.h"

namespace kelvo::platform {

// Pixels a timer label (relief raised, border 3, Tk's 1 pixel of padding, packed with padx 3 and
// pady 2) takes beside and above its text.
inline constexpr int label_chrome_x = 2 * (3 + 3 + 1);
inline constexpr int label_chrome_y = 2 * (2 + 3 + 1);

// What one window shows, for fitting its sizes.
struct FitRequest {
  int width = 0;            // pixels inside the window
  int height = 0;           // pixels inside the window
  int reserved_height = 0;  // pixels below the labels, the button bar's
  int text_lines = 0;       // title and next labels that can stand with the time label at once
  std::string time_font;    // the window's time font, for its family and weight
  std::string title_font;   // the window's title font (the next label's has the same family)
  int time_font_size = 0;   // the size rule's sizes for the window's monitor
  int title_font_size = 0;
  int time_digits = 2;       // digits of minutes the time can take
  std::string time_up_sign;  // "None" for no sign
};

struct WindowSizes {
  int time_font_size = 0;     // counting and the overtime without a sign
  int time_up_font_size = 0;  // the overtime behind its sign
  int title_font_size = 0;    // title, time-up text and NEXT line
  friend bool operator==(const WindowSizes&, const WindowSizes&) = default;
};

// The rule's sizes where the texts fit (the overtime behind a sign 15 smaller), else the time
// font made smaller until the widest time, with and without the sign, fits the window's width
// and the time label's line stands beside the text lines and the reserved height.
KELVO_UI_EXPORT WindowSizes fit_window_sizes(tk::Interp& interp, const FitRequest& request);

struct TimerWindowSizes {
  WindowSizes control;
  std::optional<WindowSizes> presentation;  // when there is a monitor for it
};

// The sizes of a timer's two windows, each starting from the size rule for its monitor's width:
// the control window in what the window manager leaves of the main monitor, above the reserved
// height; the presentation window filling its monitor, above its own reserved height. texts
// gives the fonts, the text lines, the digits and the sign; its sizes and width, height are
// not read.
KELVO_UI_EXPORT TimerWindowSizes fit_timer_windows(tk::Interp& interp, const TimerMonitors& monitors, FitRequest texts,
                                                   int presentation_reserved_height = 0);

// The presentation window's sizes where it takes fonts of its own: where there is a monitor for
// it and its sizes differ from the control window's, or it has fonts of its own already. None
// where the fonts stay the control window's.
KELVO_UI_EXPORT std::optional<WindowSizes> own_presentation_sizes(const TimerWindowSizes& sizes, bool has_own_fonts);

// A presentation window's own fonts, for a monitor that asks for other sizes than the control
// window's: the title font's family for the title and the NEXT line (none for a timer without
// one), the time font's family and weight ("" keeps Tk's).
struct KELVO_UI_EXPORT OwnFonts {
  OwnFonts(tk::Interp& interp, const std::string& title_family, const std::string& time_family,
           const std::string& time_weight, bool with_next);
  tk::Font title;
  tk::Font time;
  std::optional<tk::Font> next;
  WindowSizes sizes;
};

// What a presentation window's own fonts are made of (see OwnFonts).
struct OwnFontsRecipe {
  std::string title_family;
  std::string time_family;
  std::string time_weight;  // "" keeps Tk's
  bool with_next = false;
};

// Fits a timer's two windows (fit_timer_windows): the control window's time sizes go to
// time_font_size and time_up_font_size; where the presentation window takes sizes of its own
// (own_presentation_sizes) they go to own, made from the recipe the first time.
KELVO_UI_EXPORT void fit_timer_fonts(tk::Interp& interp, const TimerMonitors& monitors, const FitRequest& texts,
                                     const OwnFontsRecipe& recipe, std::unique_ptr<OwnFonts>& own, int& time_font_size,
                                     int& time_up_font_size, int presentation_reserved_height = 0);

// The time fonts of both windows at their counting or their overtime sizes.
KELVO_UI_EXPORT void size_time_fonts(tk::Font& control_font, int time_size, int time_up_size, OwnFonts* own,
                                     bool overtime);
// The title fonts of both windows.
KELVO_UI_EXPORT void size_title_fonts(tk::Font& control_font, int size, OwnFonts* own);

// The digits of whole minutes in a time of this many seconds.
KELVO_UI_EXPORT int minute_digits(int seconds);
// Whether a time of this many seconds needs more digits of minutes than digits; if so digits
// becomes what it needs.
KELVO_UI_EXPORT bool needs_more_minute_digits(int seconds, int& digits);

// The largest size from 1 to most at which every one of the texts fits width pixels in the font
// (its family and weight; the font itself is not changed); 1 when none does.
KELVO_UI_EXPORT int fit_line_size(tk::Interp& interp, const std::string& font, int most,
                                  const std::vector<std::string>& texts, int width);
// The pixels a timer label's line takes in the font at the given size, its chrome included.
KELVO_UI_EXPORT int label_line_height(tk::Interp& interp, const std::string& font, int size);

// The text as it is when it fits width pixels in the font at the given size, else its longest
// beginning that fits with "…" after it.
KELVO_UI_EXPORT std::string cut_to_width(tk::Interp& interp, const std::string& font, int size, const std::string& text,
                                         int width);

// A label's own text: the source variable's value, cut to width pixels in the font at the given
// size, kept up to date on every write of the source.
class KELVO_UI_EXPORT FittedText {
 public:
  FittedText(tk::Interp& interp, const tk::StringVar& source, const std::string& font, int size, int width);
  ~FittedText();  // removes its trace; never throws
  FittedText(const FittedText&) = delete;
  FittedText& operator=(const FittedText&) = delete;

  const std::string& variable() const { return shown_.name(); }
  std::string get() const { return shown_.get(); }

 private:
  void refit();

  tk::Interp& interp_;
  std::weak_ptr<void> alive_;
  std::string source_;
  std::string font_;
  int size_;
  int width_;
  tk::StringVar shown_;
  std::string command_;
};

}  // namespace kelvo::platform
