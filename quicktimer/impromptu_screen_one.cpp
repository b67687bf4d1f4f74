#include "quicktimer/impromptu_screen_one.h"

#include <algorithm>
#include <chrono>

#include "platform/alert_sound.h"
#include "platform/alert_sounds.h"
#include "platform/display_rules.h"
#include "platform/notifier.h"
#include "platform/timer_look.h"
#include "quicktimer/time_of_day_count.h"
#include "tk/wall_clock.h"

namespace kelvo {

namespace quicktimer {
bool impromptu_exists = false;
}  // namespace quicktimer

std::unique_ptr<tk::StringVar> ImpromptuScreenOne::event_title;
std::unique_ptr<tk::StringVar> ImpromptuScreenOne::time_str;

namespace {

// The timer that is open, so that a new construction can close it first. Cleared by its
// teardown and by its destructor.
ImpromptuScreenOne* open_timer = nullptr;

// The keys pre_count binds, as the entry shows them.
const char* const keys_hint_text = "Up/Down set minutes · T counts to a time of day · space starts · Esc closes";

}  // namespace

ImpromptuScreenOne::Opening ImpromptuScreenOne::close_open_timer() {
  if (open_timer != nullptr) open_timer->impromptu_destroy();
  // Fresh texts for the new windows; the closed timer's labels are gone with its windows.
  event_title = std::make_unique<tk::StringVar>();
  time_str = std::make_unique<tk::StringVar>();
  return Opening{};
}

// Parameters are named apart from the fields they fill.
ImpromptuScreenOne::ImpromptuScreenOne(Opening, const std::string& theme, const std::string& font,
                                       const std::string& up_text, const std::string& foreground,
                                       const std::string& flash, const std::string& sign, const std::string& sound,
                                       int sound_begins, const std::string& extend, HostWindow& host)
    : kelvowindow(host),
      flash_time_up(flash),
      time_up_sign(sign),
      enable_sound(sound),
      sound_begins_int(sound_begins),
      extend_screen(extend),
      timer_foreground(foreground),
      selected_theme(theme),
      time_up_text(up_text),
      impromptu_one(tk::Interp::current()),
      title_label_font(font),
      time_label_font("Arial Bold"),
      title_label(timer_look::make_label(impromptu_one, event_title->name(), title_label_font.name())),
      time_label(timer_look::make_label(impromptu_one, time_str->name(), time_label_font.name())),
      keys_hint(impromptu_one, {{"-text", keys_hint_text}, {"-font", "Helvetica 16"}}),
      interp_alive(impromptu_one.interp().alive()) {}

ImpromptuScreenOne::ImpromptuScreenOne(int screen_width, int screen_height, const std::string& theme,
                                       const std::string& font, const std::string& mode, const std::string& up_text,
                                       const std::string& foreground, const std::string& flash, const std::string& sign,
                                       const std::string& sound, int sound_begins, const std::string& extend,
                                       HostWindow& host)
    : ImpromptuScreenOne(close_open_timer(), theme, font, up_text, foreground, flash, sign, sound, sound_begins, extend,
                         host) {
  (void)mode;  // the impromptu timer always counts down
  open_timer = this;

  // Read as the timer opens: a monitor plugged in since the last run is used.
  window_monitors = kelvowindow.timer_monitors();
  const std::optional<TimerMonitors>& monitors = window_monitors;
  timer_look::set_up_control_window(impromptu_one,
                                    timer_look::control_window_geometry(monitors, screen_width, screen_height),
                                    "Impromptu", quicktimer::LOGO);
  impromptu_one.bind("<Escape>", [this](const tk::Event& e) { impromptu_destroy(&e); });

  // Bold where the family name is unknown (X11 has no "Arial Bold" family).
  time_label_font.weight("bold");
  timer_look::pack_time_label(time_label);
  impromptu_one.update_idletasks();

  // From the monitor the window fills; without monitors from the host, from the screen the
  // label is on, not the screen_width given. The raw fifth is applied until the reset at the end
  // puts the rule's size in its place.
  const int label_screen_width = monitors ? monitors->control.width : time_label.winfo_screenwidth();
  time_label_font.size(label_screen_width / 5);
  // Tk's screen may span several monitors: its sizes stay those of full HD.
  FontSizes sizes = font_sizes_for_screen_width(label_screen_width, !monitors || monitors->keep_full_hd_text);
  time_font_size = sizes.time_font_size;
  title_font_size = sizes.title_font_size;
  time_up_font_size = time_up_sign != "None" ? time_font_size - 15 : time_font_size;
  if (monitors) fit_to_monitors(*monitors, font);

  impromptu_one.protocol("WM_DELETE_WINDOW", [this] { impromptu_destroy(); });
  timer_look::bind_quit_keys(impromptu_one, [this](const tk::Event& e) { kelvowindow.destroy_window1(&e); });

  std::optional<MonitorArea> presentation_area = monitors ? monitors->presentation : std::nullopt;
  screentwo = std::make_unique<ImpromptuScreenTwo>(
      screen_width, screen_height, selected_theme, presentation_fonts ? presentation_fonts->title : title_label_font,
      presentation_fonts ? presentation_fonts->time : time_label_font, presentation_area);
  if (monitors) show_fitted_texts(*monitors);
  // Hidden as well when the host knows of no monitor to show it on.
  if (extend_screen == "disable" || (monitors && !monitors->presentation)) screentwo->impromptu_two.withdraw();

  // The banner of each window in its title font's family and size, across its width.
  const int control_width = monitors ? zoomed_window_room(monitors->control).width : screen_width;
  const int presentation_width = monitors && monitors->presentation ? monitors->presentation->width : screen_width;
  const int presentation_size = presentation_fonts ? presentation_fonts->sizes.title_font_size : title_font_size;
  message = std::make_unique<platform::timer_look::SpeakerMessage>(std::vector<platform::timer_look::BannerRoom>{
      {&impromptu_one, font, title_font_size, control_width, &keys_hint},
      {&screentwo->impromptu_two, font, presentation_size, presentation_width}});
  message->bind_keys();

  time_of_day = std::make_unique<quicktimer::TimeOfDayEntry>(
      impromptu_one, [this](const std::string& typed) { return count_to_time_of_day(typed); });

  pre_count();
  // Where the host's window had the focus, the keys now reach this window.
  impromptu_one.focus();
}

ImpromptuScreenOne::~ImpromptuScreenOne() {
  if (open_timer == this) {
    open_timer = nullptr;
    quicktimer::impromptu_exists = false;
  }
  if (interp_alive.expired()) return;  // the windows and ticks went with the interpreter
  try {
    close_windows();
  } catch (...) {
    // A destructor must not throw: a window that cannot be destroyed goes with the interpreter.
  }
}

void ImpromptuScreenOne::close_windows() {
  impromptu_one.after_cancel(time_up_run);
  impromptu_one.after_cancel(count_run);
  if (impromptu_one.exists()) impromptu_one.destroy();
  if (screentwo && screentwo->impromptu_two.exists()) screentwo->impromptu_two.destroy();
}

void ImpromptuScreenOne::fit_to_monitors(const TimerMonitors& monitors, const std::string& font_family) {
  // One text line stands with the time: the time-up text above it.
  platform::FitRequest texts{
      .text_lines = 1, .time_font = time_label_font.name(), .title_font = title_label_font.name()};
  texts.time_digits = time_digits;
  texts.time_up_sign = time_up_sign;
  platform::fit_timer_fonts(impromptu_one.interp(), monitors, texts, {font_family, "Arial Bold", "bold", false},
                            presentation_fonts, time_font_size, time_up_font_size);
}

void ImpromptuScreenOne::fit_time_to(int seconds) {
  if (!window_monitors || !platform::needs_more_minute_digits(seconds, time_digits)) return;
  const bool shared = !presentation_fonts;
  fit_to_monitors(*window_monitors, title_label_font.family());
  if (shared && presentation_fonts) {
    screentwo->title_label.configure({{"-font", presentation_fonts->title.name()}});
    screentwo->time_label.configure({{"-font", presentation_fonts->time.name()}});
  }
  size_time_fonts(false);
}

void ImpromptuScreenOne::show_fitted_texts(const TimerMonitors& monitors) {
  tk::Interp& tcl = impromptu_one.interp();
  auto fit = [&](tk::Label& label, const tk::Font& font, int size, int window_width) {
    auto text = std::make_unique<platform::FittedText>(tcl, *event_title, font.name(), size,
                                                       window_width - platform::label_chrome_x);
    label.configure({{"-textvariable", text->variable()}});
    fitted_texts.push_back(std::move(text));
  };
  fit(title_label, title_label_font, title_font_size, zoomed_window_room(monitors.control).width);
  if (!monitors.presentation) return;
  if (presentation_fonts) {
    fit(screentwo->title_label, presentation_fonts->title, presentation_fonts->sizes.title_font_size,
        monitors.presentation->width);
  } else {
    fit(screentwo->title_label, title_label_font, title_font_size, monitors.presentation->width);
  }
}

void ImpromptuScreenOne::size_time_fonts(bool overtime) {
  platform::size_time_fonts(time_label_font, time_font_size, time_up_font_size, presentation_fonts.get(), overtime);
}

void ImpromptuScreenOne::size_title_fonts() {
  platform::size_title_fonts(title_label_font, title_font_size, presentation_fonts.get());
}

void ImpromptuScreenOne::pre_count(const tk::Event*) {
  quicktimer::impromptu_exists = true;
  pause_value = false;
  end_loop();

  set_allowance(0);
  if (time_of_day) time_of_day->close();

  title_label.pack_forget();
  screentwo->title_label.pack_forget();
  size_time_fonts(false);
  timer_look::show_counting_look(time_label, selected_theme, timer_foreground);
  timer_look::show_counting_look(screentwo->time_label, selected_theme, timer_foreground);
  if (progress_bars) progress_bars->show(0, timer_foreground);
  // Below the time, placed before it so that the time's large font cannot squeeze it out.
  keys_hint.configure({{"-background", selected_theme}, {"-foreground", timer_foreground}, {"-text", keys_hint_text}});
  keys_hint.pack({{"-side", "bottom"}, {"-fill", "x"}, {"-pady", "0 6"}, {"-before", time_label.path()}});
  if (message) message->place_again();  // a message shown stands above the hint

  // Each bind replaces the sequence's earlier handler, so repeated resets never stack them.
  delete_bind = impromptu_one.bind("<Delete>", [this](const tk::Event& e) { delete_key(&e); });
  backspace_bind = impromptu_one.bind("<BackSpace>", [this](const tk::Event& e) { pre_count(&e); });
  up_bind = impromptu_one.bind("<Up>", [this](const tk::Event& e) { increment(&e); });
  down_bind = impromptu_one.bind("<Down>", [this](const tk::Event& e) { decrement(&e); });
  space_bind_for_start = impromptu_one.bind("<space>", [this](const tk::Event& e) { next_event(&e); });
  time_of_day_binds[0] = impromptu_one.bind("<Key-T>", [this](const tk::Event& e) { open_time_of_day(&e); });
  time_of_day_binds[1] = impromptu_one.bind("<Key-t>", [this](const tk::Event& e) { open_time_of_day(&e); });
  impromptu_one.update_idletasks();
}

// The one place where the dialled minutes become seconds.
void ImpromptuScreenOne::set_allowance(int minutes) {
  event_time = minutes;
  event_time_in_secs = event_time * 60;
  allowance_in_secs = event_time_in_secs;
  event_time_formatted = time_text(event_time_in_secs);
  time_str->set(event_time_formatted);
}

void ImpromptuScreenOne::increment(const tk::Event*) {
  set_allowance(event_time + 1);  // no upper bound
  fit_time_to(event_time_in_secs);
  impromptu_one.update_idletasks();
}

void ImpromptuScreenOne::decrement(const tk::Event*) {
  if (event_time < 1) return;
  set_allowance(event_time - 1);
  impromptu_one.update_idletasks();
}

void ImpromptuScreenOne::next_event(const tk::Event*) {
  pause_value = false;
  if (event_time < 1) return;
  keys_hint.pack_forget();  // the keys it names are the entry's
  start_count();
}

void ImpromptuScreenOne::start_count() {
  impromptu_one.unbind("<Up>", up_bind);
  impromptu_one.unbind("<Down>", down_bind);
  impromptu_one.unbind("<Key-T>", time_of_day_binds[0]);
  impromptu_one.unbind("<Key-t>", time_of_day_binds[1]);
  space_bind_for_pause = impromptu_one.bind("<space>", [this](const tk::Event& e) { event_pause(&e); });
  if (message) message->place_again();
  count_chain.start();
  count_down();
}

void ImpromptuScreenOne::open_time_of_day(const tk::Event*) {
  if (message && message->entry_open()) return;  // the keys are the message's
  time_of_day->open();
}

std::string ImpromptuScreenOne::count_to_time_of_day(const std::string& typed) {
  const std::optional<TimeOfDay> target = quicktimer::read_count_to(typed);
  if (!target) return quicktimer::count_to_refusal(typed);
  // Read from the time of day once; the count then keeps to the monotonic clock.
  const quicktimer::CountTo count = quicktimer::count_to(std::chrono::system_clock::to_time_t(tk::wall_now()), *target);
  pause_value = false;
  event_time = (count.seconds + 59) / 60;  // minutes begun, for whatever reads the dialled minutes
  event_time_in_secs = count.seconds;
  allowance_in_secs = count.seconds;
  event_time_formatted = time_text(event_time_in_secs);
  time_str->set(event_time_formatted);
  fit_time_to(event_time_in_secs);
  // Below the time while it counts: to which time, and plainly whether that is tomorrow.
  keys_hint.configure({{"-text", quicktimer::count_to_line(count)}});
  start_count();
  return {};
}

void ImpromptuScreenOne::count_down() { count_down_tick(false); }

// A tick stands for one second, or, fired late, for every second that passed since its
// deadline: one update shows the value of the last of them, and a time-up among them starts
// its overtime at the second the allowance ran out.
void ImpromptuScreenOne::count_down_tick(bool fired) {
  impromptu_one.update_idletasks();
  if (pause_value) return;  // a pause ends the chain here
  const auto step =
      timer_look::count_down_step(event_time_in_secs, fired ? count_chain.seconds_due() : count_chain.one_second());
  event_time_in_secs -= step.counted;
  if (step.runs_out) {
    impromptu_one.unbind("<space>");        // space does nothing during the overtime
    impromptu_one.after_cancel(count_run);  // left pending when this tick was run directly
    if (fired) {
      time_up_chain.start_at(count_chain.taken_from() + std::chrono::seconds(step.counted));
    } else {
      time_up_chain.start();
    }
    pre_time_up_config();
    time_up_tick(fired);
    return;
  }
  if (enable_sound != "None" && step.shown <= sound_begins_int) play_sound();
  event_time_formatted = time_text(step.shown);
  time_str->set(event_time_formatted);
  show_stage(step.shown);
  arm_count_tick();
}

// Cancelling the previous id keeps one tick pending even when a tick is run directly.
void ImpromptuScreenOne::arm_count_tick() {
  impromptu_one.after_cancel(count_run);
  count_run = impromptu_one.after(count_chain.delay_ms(), [this] { count_down_tick(true); });
}

void ImpromptuScreenOne::arm_time_up_tick() {
  impromptu_one.after_cancel(time_up_run);
  time_up_run = impromptu_one.after(time_up_chain.delay_ms(), [this] { time_up_tick(true); });
}

void ImpromptuScreenOne::pre_time_up_config() {
  impromptu_one.update_idletasks();
  // No focused widget: the operator is working in another application.
  if (impromptu_one.focus_get().empty()) notify("Event Time Up", "");

  time_label.pack_forget();
  screentwo->time_label.pack_forget();
  // The title goes above the time on both windows.
  timer_look::pack_time_up_text(title_label);
  timer_look::pack_time_label(time_label);
  timer_look::pack_time_up_text(screentwo->title_label);
  timer_look::pack_time_label(screentwo->time_label);
  impromptu_one.update_idletasks();  // Tk's idle queue serves both windows

  size_title_fonts();
  size_time_fonts(true);
  time_label_fg = "white";
  timer_look::show_time_up_look(title_label, time_label, time_label_fg);
  timer_look::show_time_up_look(screentwo->title_label, screentwo->time_label, time_label_fg);
  event_title->set(time_up_text);
}

void ImpromptuScreenOne::time_up() { time_up_tick(false); }

void ImpromptuScreenOne::time_up_tick(bool fired) {
  const int seconds = fired ? time_up_chain.seconds_due() : time_up_chain.one_second();
  time_up_t += seconds - 1;  // the seconds a late tick stands for beside its own
  // Red on the red background hides the text: hidden on overtime seconds 0, 2, 4, ...
  if (flash_time_up == "Yes")
    timer_look::flash_time_up_text(title_label, screentwo->title_label, time_up_t, time_label_fg);
  time_str->set(timer_look::overtime_text(time_up_t, time_up_sign));
  arm_time_up_tick();
  time_up_t += 1;
  impromptu_one.update_idletasks();
}

void ImpromptuScreenOne::show_stages(const platform::timer_look::Stages& chosen) {
  stages = chosen;
  if (!stages.any() || progress_bars) return;
  std::vector<const tk::Widget*> windows{&impromptu_one};
  if (screentwo) windows.push_back(&screentwo->impromptu_two);
  progress_bars = std::make_unique<platform::timer_look::ProgressBars>(windows);
}

void ImpromptuScreenOne::set_messages(const platform::timer_look::MessageSettings& settings) {
  if (message) message->set_settings(settings);
}

void ImpromptuScreenOne::delete_key(const tk::Event* event) {
  if (message && message->shown()) {
    message->clear();
    return;
  }
  pre_count(event);
}

void ImpromptuScreenOne::show_stage(int seconds_left) {
  if (!progress_bars) return;
  const std::string colour = platform::timer_look::stage_colour(stages, seconds_left, timer_foreground);
  time_label.configure({{"-foreground", colour}});
  if (screentwo) screentwo->time_label.configure({{"-foreground", colour}});
  const int allowance = allowance_in_secs;
  progress_bars->show(allowance > 0 ? 1.0 - static_cast<double>(seconds_left) / allowance : 1.0, colour);
}

void ImpromptuScreenOne::event_pause(const tk::Event*) {
  impromptu_one.update_idletasks();
  if (!pause_value) {
    pause_value = true;  // the pending tick finds it and arms no successor
    if (show_paused) {
      timer_look::show_paused_look(time_label, selected_theme, timer_foreground);
      if (screentwo) timer_look::show_paused_look(screentwo->time_label, selected_theme, timer_foreground);
    }
    return;
  }
  pause_value = false;
  timer_look::show_counting_look(time_label, selected_theme, timer_foreground);
  if (screentwo) timer_look::show_counting_look(screentwo->time_label, selected_theme, timer_foreground);
  // A tick still pending from before the pause would be a second chain.
  impromptu_one.after_cancel(count_run);
  count_chain.start();
  count_down();
}

void ImpromptuScreenOne::end_loop(const tk::Event*) {
  if (!quicktimer::impromptu_exists) return;
  // after_cancel ignores an empty, fired or unknown id, so nothing here can fail.
  impromptu_one.after_cancel(time_up_run);
  impromptu_one.after_cancel(count_run);
  time_up_t = 0;
}

void ImpromptuScreenOne::impromptu_destroy(const tk::Event*) {
  if (torn_down) return;
  torn_down = true;
  end_loop();
  impromptu_one.destroy();
  if (screentwo) screentwo->impromptu_two.destroy();
  message.reset();  // the message goes with the windows
  quicktimer::impromptu_exists = false;
  if (open_timer == this) open_timer = nullptr;
  kelvowindow.run_button_state(tk::ACTIVE);
  timer_look::raise_window(kelvowindow.window1());  // to the front without staying on top
}

void ImpromptuScreenOne::play_sound() {
  // Any other name, "None" included, plays nothing.
  if (std::optional<std::string> file = platform::alert_sound_file(enable_sound)) platform::play_wav(*file);
}

void ImpromptuScreenOne::notify(std::string_view title, std::string_view text) { platform::notify(title, text); }

}  // namespace kelvo
