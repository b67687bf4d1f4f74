// The impromptu timer: one allowance dialled in whole minutes with the arrow keys, counted
// down once a second on the control window and the presentation window, then the overtime
// counted up in the time-up look until a reset (Delete, BackSpace) or the close (Escape).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_window.h"
#include "platform/timer_look.h"
#include "platform/window_fit.h"
#include "quicktimer/impromptu_screen_two.h"
#include "quicktimer/time_of_day_entry.h"
#include "quicktimer_export.h"
#include "tk/font.h"
#include "tk/interp.h"
#include "tk/second_chain.h"
#include "tk/toplevel.h"
#include "tk/variable.h"
#include "tk/widget.h"

namespace kelvo {

namespace quicktimer {
// True while an impromptu timer is open: set by every reset of the time entry, cleared by
// the teardown. end_loop acts only while it is true.
QUICKTIMER_EXPORT extern bool impromptu_exists;
// Icon of both windows, relative to the working directory.
inline const std::string LOGO = "icon.icns";
}  // namespace quicktimer

class QUICKTIMER_EXPORT ImpromptuScreenOne {
 public:
  // Opens both windows in the entry state showing 00:00. An impromptu timer still open is
  // closed first, as its own teardown would (the host is told ACTIVE for it). sound_begins_int
  // is in seconds; selected_mode is accepted and not used.
  ImpromptuScreenOne(int screen_width, int screen_height, const std::string& selected_theme,
                     const std::string& selected_font, const std::string& selected_mode,
                     const std::string& time_up_text, const std::string& timer_foreground,
                     const std::string& flash_time_up, const std::string& time_up_sign, const std::string& enable_sound,
                     int sound_begins_int, const std::string& extend_screen, HostWindow& kelvowindow);
  // Safe whether or not the teardown ran; without it, cancels the ticks and destroys the
  // windows silently (the host is not called). Never throws.
  ~ImpromptuScreenOne();
  ImpromptuScreenOne(const ImpromptuScreenOne&) = delete;
  ImpromptuScreenOne& operator=(const ImpromptuScreenOne&) = delete;

  // Time entry. The event of a key binding is optional and ignored.
  void pre_count(const tk::Event* event = nullptr);  // reset to 00:00, from any state
  void increment(const tk::Event* event = nullptr);  // one minute up
  void decrement(const tk::Event* event = nullptr);  // one minute down, never below 0

  // The run.
  void next_event(const tk::Event* event = nullptr);  // start, from one minute up
  // Run directly, a tick counts one second; fired late by its own timer, every second that passed.
  void count_down();                                   // one countdown tick
  void pre_time_up_config();                           // switch both windows to the time-up look
  void time_up();                                      // one overtime tick
  void event_pause(const tk::Event* event = nullptr);  // pause or resume the countdown
  void end_loop(const tk::Event* event = nullptr);     // cancel the pending ticks
  // The teardown: both windows closed, the host told ACTIVE and its window raised. Also what
  // the host calls to close the timer when it quits; a second call does nothing.
  void impromptu_destroy(const tk::Event* event = nullptr);

  // The warning and danger stages, off until the host sets them: the time labels take the
  // stage's colour from the tick whose seconds left reach its seconds, and a thin bar on both
  // windows shows the part of the allowance used.
  void show_stages(const platform::timer_look::Stages& stages);

  // Messages to the speaker (M, the number keys, Delete): the presets and flashing the host
  // chose; until it chooses, the default presets without flashing.
  void set_messages(const platform::timer_look::MessageSettings& settings);
  // Delete: clears the message to the speaker while one is shown, else resets as BackSpace does.
  void delete_key(const tk::Event* event = nullptr);

  // T in the time entry: the line for a time of day to count to (time_of_day_entry.h).
  void open_time_of_day(const tk::Event* event = nullptr);
  // Starts the count to the time typed, "14:30" or "until 14:30", as the wall clock (tk::wall_now)
  // stands now: today, or tomorrow when it has passed, which the line below the time says.
  // Returns the refusal of anything else, and then nothing changes.
  std::string count_to_time_of_day(const std::string& typed);
  std::unique_ptr<quicktimer::TimeOfDayEntry> time_of_day;

  void play_sound();  // the alert sound named by enable_sound; failures are ignored
  void notify(std::string_view title, std::string_view text);

  // Texts of the title and time labels of both windows; each construction replaces them.
  static std::unique_ptr<tk::StringVar> event_title;
  static std::unique_ptr<tk::StringVar> time_str;

  std::string count_run;    // Tk id of the pending countdown tick; "" before the first
  std::string time_up_run;  // Tk id of the pending overtime tick; "" before the first
  int time_up_t = 0;        // overtime seconds the next overtime tick shows
  HostWindow& kelvowindow;
  std::string flash_time_up;
  std::string time_up_sign;
  std::string enable_sound;
  int sound_begins_int;  // seconds
  std::string extend_screen;
  std::string timer_foreground;
  std::string selected_theme;
  std::string time_up_text;

  tk::Toplevel impromptu_one;
  tk::Font title_label_font;
  tk::Font time_label_font;
  tk::Label title_label;  // the time-up text; packed only during time-up
  tk::Label time_label;
  // The keys of the time entry, below the time on the control window until the count starts.
  tk::Label keys_hint;
  int time_font_size = 0;     // points
  int title_font_size = 0;    // points
  int time_up_font_size = 0;  // points: the overtime's, smaller behind a sign
  // Where the host told the monitors: the presentation window's own fonts when its monitor asks
  // for other sizes than the control window's (else it shares the control window's).
  std::unique_ptr<platform::OwnFonts> presentation_fonts;
  std::optional<TimerMonitors> window_monitors;  // as the host told them at construction
  int time_digits = 2;                           // digits of minutes the time sizes are fitted for
  // Where the host told the monitors: each window's time-up text, cut to the window's width.
  std::vector<std::unique_ptr<platform::FittedText>> fitted_texts;
  std::unique_ptr<ImpromptuScreenTwo> screentwo;
  // The message to the speaker on both windows; gone with the windows.
  std::unique_ptr<platform::timer_look::SpeakerMessage> message;

  bool pause_value = false;
  bool show_paused = false;    // the host's choice: the time dimmed on both windows while paused
  int event_time = 0;          // minutes dialled in
  int event_time_in_secs = 0;  // what the next countdown tick shows
  std::string event_time_formatted = "00:00";
  std::string delete_bind;
  std::string backspace_bind;
  std::string up_bind;
  std::string down_bind;
  std::string space_bind_for_start;
  std::string space_bind_for_pause;
  std::string time_of_day_binds[2];  // T and t, bound at every reset, removed at start
  std::string time_label_fg;         // the time-up text's colour, "white" or "red"

  // The chains the ticks keep to, for a reader of their deadlines.
  const tk::SecondChain& counting_chain() const { return count_chain; }
  const tk::SecondChain& overtime_chain() const { return time_up_chain; }

 private:
  struct Opening {};
  // Makes the windows and labels; the public constructor does the rest, so that a failure
  // there still runs the destructor, which closes what was opened.
  ImpromptuScreenOne(Opening, const std::string& theme, const std::string& font, const std::string& up_text,
                     const std::string& foreground, const std::string& flash, const std::string& sign,
                     const std::string& sound, int sound_begins, const std::string& extend, HostWindow& host);
  static Opening close_open_timer();
  void set_allowance(int minutes);
  void start_count();         // from the entry: the count of event_time_in_secs begins
  int allowance_in_secs = 0;  // what the count began with: the minutes dialled, or to the time of day
  // The ticks as run directly (fired false) and as fired by their own timer (fired true).
  void count_down_tick(bool fired);
  void time_up_tick(bool fired);
  void arm_count_tick();
  void arm_time_up_tick();
  void close_windows();
  void fit_to_monitors(const TimerMonitors& monitors, const std::string& font_family);
  void show_fitted_texts(const TimerMonitors& monitors);
  // The time sizes fitted again once a time of this many seconds needs more digits of minutes.
  void fit_time_to(int seconds);
  // The time fonts of both windows at their counting or overtime size; the title fonts at theirs.
  void size_time_fonts(bool overtime);
  void size_title_fonts();
  // The stage of a time with this many seconds left, on both windows.
  void show_stage(int seconds_left);

  platform::timer_look::Stages stages;
  std::unique_ptr<platform::timer_look::ProgressBars> progress_bars;  // while a stage is on

  std::weak_ptr<void> interp_alive;
  tk::SecondChain count_chain;    // anchored at the start and at every resume
  tk::SecondChain time_up_chain;  // anchored at time-up
  bool torn_down = false;
};

}  // namespace kelvo
