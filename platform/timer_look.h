// What both timers show and how their windows stand: the labels, the windows' places, the quit
// keys, the time-up look and the overtime text. Each timer calls these in its own steps.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/monitor_area.h"
#include "kelvo_ui_export.h"
#include "platform/window_fit.h"

#include "tk/font.h"
#include "tk/toplevel.h"
#include "tk/variable.h"
#include "tk/widget.h"

namespace kelvo::platform::timer_look {

// A timer label in the window: its text from the variable, in the font, raised with a border of 3.
KELVO_UI_EXPORT tk::Label make_label(const tk::Widget& window, const std::string& text_variable,
                                     const std::string& font);

// The time label takes the free space.
KELVO_UI_EXPORT void pack_time_label(tk::Label& label);
// The title and next labels keep their natural height.
KELVO_UI_EXPORT void pack_text_label(tk::Label& label);
// The time-up text above the time, across the window's width.
KELVO_UI_EXPORT void pack_time_up_text(tk::Label& label);
// The counting layout of a label mode; any unknown mode shows the time alone.
KELVO_UI_EXPORT void pack_for_mode(const std::string& selected_labels, tk::Label& title_label, tk::Label& time_label,
                                   tk::Label& next_label);

// The "WxH+X+Y" of the control window: the control monitor the host told, else the main
// display's size at the top-left corner.
KELVO_UI_EXPORT std::string control_window_geometry(const std::optional<TimerMonitors>& monitors, int screen_width,
                                                    int screen_height);
// The "WxH+X+Y" of the presentation window: the monitor given, else the main display's size at
// the top-left corner of the display to its right.
KELVO_UI_EXPORT std::string presentation_window_geometry(const std::optional<MonitorArea>& monitor, int screen_width,
                                                         int screen_height);
// The control window placed, titled, zoomed and given its icon.
KELVO_UI_EXPORT void set_up_control_window(tk::Toplevel& window, const std::string& geometry, const std::string& title,
                                           const std::string& icon);
// The presentation window placed, titled, without a frame (set before its first map: the window
// manager honours override-redirect only then) and given its icon.
KELVO_UI_EXPORT void set_up_presentation_window(tk::Toplevel& window, const std::string& geometry,
                                                const std::string& title, const std::string& icon);

// Binds Command-q and the desktop's own quit keys of the window to quit.
KELVO_UI_EXPORT void bind_quit_keys(tk::Toplevel& window, const std::function<void(const tk::Event&)>& quit);

// The counting look of a time label: the theme behind the timer's foreground.
KELVO_UI_EXPORT void show_counting_look(tk::Label& time_label, const std::string& theme, const std::string& foreground);
// The paused look of a time label: its text halfway between the foreground and the theme, so
// the time stands dimmed on both windows until the count resumes.
KELVO_UI_EXPORT void show_paused_look(tk::Label& time_label, const std::string& theme, const std::string& foreground);
// The colour halfway between two Tk colours, as "#rrggbb".
KELVO_UI_EXPORT std::string halfway_colour(tk::Interp& interp, const std::string& from, const std::string& to);
// The time-up look: the time-up text in its colour on red, the overtime red on black.
KELVO_UI_EXPORT void show_time_up_look(tk::Label& title_label, tk::Label& time_label,
                                       const std::string& title_foreground);
// The flashing time-up text's colour at an overtime second: red on the red background hides it
// on seconds 0, 2, 4, ...
KELVO_UI_EXPORT std::string flash_foreground(int overtime_seconds);

// The flashing time-up text at this overtime second, on both windows' title labels; the colour
// it shows goes to foreground.
KELVO_UI_EXPORT void flash_time_up_text(tk::Label& control, tk::Label& presentation, int overtime_seconds,
                                        std::string& foreground);
// The overtime as shown: the time text behind the sign, or alone for the sign "None".
KELVO_UI_EXPORT std::string overtime_text(int overtime_seconds, const std::string& time_up_sign);

// One tick of a count-down with `left` seconds still to count, standing for `seconds` seconds
// (more than one when it fired late). Either the allowance runs out within the tick, after
// `counted` of its seconds, and the rest is overtime; or every second is counted and the time to
// show is what is left after the tick's first second, since the next tick shows the next one.
struct CountDownStep {
  int counted = 0;        // seconds of the tick counted before the allowance ran out
  bool runs_out = false;  // the rest of the tick's seconds are overtime
  int shown = 0;          // seconds left to show, when it does not run out
};
KELVO_UI_EXPORT CountDownStep count_down_step(int left, int seconds);

// The warning and danger stages: the seconds left from which the time takes each stage's colour;
// a stage without seconds is off.
struct Stages {
  std::optional<int> warning_at;
  std::optional<int> danger_at;
  std::string warning_colour = "orange";
  std::string danger_colour = "red";
  bool any() const { return warning_at.has_value() || danger_at.has_value(); }
};
// The stage of a time with this many seconds left: danger from danger_at down, else warning
// from warning_at down, else counting.
enum class StageReached { counting, warning, danger };
KELVO_UI_EXPORT StageReached stage_reached(const Stages& stages, int seconds_left);
// The time's colour with this many seconds left: the danger colour from danger_at down, else the
// warning colour from warning_at down, else the counting foreground.
KELVO_UI_EXPORT std::string stage_colour(const Stages& stages, int seconds_left, const std::string& foreground);
// The stage whose colour stage_colour gives: "danger", "warning", or "counting" for neither.
KELVO_UI_EXPORT std::string_view stage_name(const Stages& stages, int seconds_left);

// A thin bar across the top of each window, over the labels' raised edge: as wide as the part of
// the allowance used, in the stage's colour.
class KELVO_UI_EXPORT ProgressBars {
 public:
  explicit ProgressBars(const std::vector<const tk::Widget*>& windows);
  ProgressBars(const ProgressBars&) = delete;
  ProgressBars& operator=(const ProgressBars&) = delete;
  // used between 0 and 1.
  void show(double used, const std::string& colour);
  static constexpr int height = 5;  // pixels: no more than a label's raised border and padding

  // What the bars show: nothing before the first show, then its share of the width and colour.
  bool shown() const { return shown_; }
  double used() const { return used_; }
  const std::string& colour() const { return colour_; }

 private:
  std::vector<tk::Label> bars_;
  bool shown_ = false;
  double used_ = 0;
  std::string colour_;
};

// Messages to the speaker: the presets the number keys show and whether a message flashes.
struct MessageSettings {
  std::vector<std::string> presets{"Wrap up", "5 minutes left", "Questions now"};
  bool flash = false;
};

// Where a window shows a message: the window, its banner's font, the pixels across it and what
// the banner stands above.
struct BannerRoom {
  const tk::Toplevel* window = nullptr;
  std::string font_family;
  int font_size = 0;
  int width = 0;
  // The lowest of the window's own lines kept in view (the buttons, a status line, a key hint):
  // the banner stands on its top, over the lines above it; while it is not packed, on the
  // window's bottom.
  const tk::Widget* above = nullptr;
  // The line just above that one (the NEXT line): while it is packed, the banner covers it
  // wholly, from its top down to the line it stands on, and follows it when the window is laid
  // out again.
  const tk::Widget* covers = nullptr;
};

// A line typed on the control window, shown as a banner across the bottom of each window until
// it is cleared. The banner is placed over the window (it takes no packing room) and only while
// a message is shown, so without one the windows look as they would without this. The text goes
// into Tk as a variable's value, cut with "…" to each window's width. The entry takes the keys
// for itself alone: none of the window's own bindings acts while it has the focus.
class KELVO_UI_EXPORT SpeakerMessage {
 public:
  // rooms: the control window's first; the entry opens on it. changed runs after each change
  // of the message shown.
  SpeakerMessage(std::vector<BannerRoom> rooms, std::function<void()> changed = {});
  ~SpeakerMessage();  // cancels the flashing; never throws
  SpeakerMessage(const SpeakerMessage&) = delete;
  SpeakerMessage& operator=(const SpeakerMessage&) = delete;

  void set_settings(const MessageSettings& settings);
  // A line packed at the bottom of the window later (a clock line): the banner stands above it.
  void keep_above(std::size_t window, const tk::Widget* line);
  // The banners placed again after a line they stand on was packed or taken away.
  void place_again();
  const MessageSettings& settings() const { return settings_; }

  // M, the number keys (and the keypad's) for the presets, on the control window.
  void bind_keys();
  // The one-line entry on the control window, with the keyboard focus: Return shows what it
  // holds (an empty line shows nothing), Escape closes it, each closing gives the focus back.
  void open_entry();
  void close_entry();
  void send_entry();
  // The keyboard focus back to the control window after a button or a command acted, or to the
  // entry while it is open, so a line being typed keeps the keys.
  void take_focus();
  bool entry_open() const { return entry_open_; }
  const tk::Widget* entry() const { return entry_ ? &*entry_ : nullptr; }

  // Shows the text (control characters but NUL become spaces); an empty text clears.
  void show(std::string_view text);
  // Whether show would put the text on the last window's banner (the presentation window's)
  // whole, with nothing cut.
  bool shows_whole(std::string_view text);
  // The preset at 1..N; false (nothing shown) for a key without one.
  bool show_preset(std::size_t number);
  void clear();
  bool shown() const { return !text_.empty(); }
  const std::string& text() const { return text_; }  // "" while none is shown

  // Each window's banner label, once a message was first shown.
  const std::vector<tk::Label>& banners() const { return banners_; }
  static constexpr int pad_x = 8;  // pixels each side of the text
  static constexpr int pad_y = 4;  // pixels above and below it
  static constexpr const char* background = "yellow";
  static constexpr const char* foreground = "black";

 private:
  void make_banners();
  void flash_step();
  int room_below_top_of(const tk::Label& banner, const tk::Widget* above);

  std::vector<BannerRoom> rooms_;
  std::function<void()> changed_;
  MessageSettings settings_;
  tk::Interp& interp_;
  std::weak_ptr<void> alive_;
  std::string text_;
  std::unique_ptr<tk::StringVar> source_;
  std::vector<std::unique_ptr<tk::Font>> fonts_;
  std::vector<std::unique_ptr<FittedText>> fitted_;
  std::vector<tk::Label> banners_;
  std::optional<tk::Widget> entry_frame_;
  std::optional<tk::Widget> entry_;
  std::unique_ptr<tk::StringVar> typed_;
  std::unique_ptr<tk::Font> entry_font_;
  bool entry_open_ = false;
  std::string flash_run_;
  bool flash_inverse_ = false;
};

// On and off again: the window comes to the front without staying on top.
KELVO_UI_EXPORT void raise_window(tk::Toplevel& window);

}  // namespace kelvo::platform::timer_look

namespace kelvo {
namespace timer_look = platform::timer_look;
}  // namespace kelvo
