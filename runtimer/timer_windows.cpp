// TimerScreenOne's windows and their fitting: the status lines' fonts, the fonts of both windows
// fitted to their monitors, the title and next texts cut to each window's width, the labels of
// the counting look, and the windows taken down.
#include "runtimer/timer_screen_one.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/display_rules.h"
#include "platform/timer_look.h"
#include "platform/window_fit.h"
#include "runtimer/schedule_entries.h"

namespace kelvo {

using runtimer::allowance_seconds;
using runtimer::RunCommand;

// Both windows, their labels, fonts, buttons, keys and the message banner, for the monitors
// the host tells now.
void TimerScreenOne::build_windows(const std::string& font_family) {
  tk::Interp& tcl = *owner_interp;
  // Read as the timer opens: a monitor plugged in since the last run is used.
  window_monitors = kelvowindow.timer_monitors();
  const std::optional<TimerMonitors>& monitors = window_monitors;
  timer_one.emplace(tcl);
  timer_look::set_up_control_window(
      *timer_one, timer_look::control_window_geometry(monitors, screen_width, screen_height), "Timer", runtimer::LOGO);

  timer_one->bind("<Escape>", [this](const tk::Event& e) { timer_destroy(&e); });
  next_event_bind = timer_one->bind("<Right>", [this](const tk::Event&) { run_command(RunCommand::next); });
  previous_event_bind = timer_one->bind("<Left>", [this](const tk::Event&) { run_command(RunCommand::previous); });
  pause_event_bind = timer_one->bind("<space>", [this](const tk::Event& e) { pause_key(e); });
  for (const char* key : {"<plus>", "<KP_Add>"}) {
    timer_one->bind(key, [this](const tk::Event&) { run_command(RunCommand::plus_minute); });
  }
  for (const char* key : {"<minus>", "<KP_Subtract>"}) {
    timer_one->bind(key, [this](const tk::Event&) { run_command(RunCommand::minus_minute); });
  }
  for (const char* key : {"<p>", "<P>"}) timer_one->bind(key, [this](const tk::Event& e) { propose_catch_up(&e); });

  title_label_font.emplace(font_family, tcl);
  time_label_font.emplace("Arial Bold", tcl);
  next_label_font.emplace(font_family, tcl);

  title_label.emplace(timer_look::make_label(*timer_one, event_title->name(), title_label_font->name()));
  time_label.emplace(timer_look::make_label(*timer_one, time_str->name(), time_label_font->name()));
  next_label.emplace(timer_look::make_label(*timer_one, next_title->name(), next_label_font->name()));

  // The width of the monitor the window fills; without monitors from the host, that of the
  // screen the time label is on as Tk sees it, not the size the host passed. That screen may
  // span several monitors: its sizes stay those of full HD.
  FontSizes sizes = monitors ? font_sizes_for_screen_width(monitors->control.width, monitors->keep_full_hd_text)
                             : font_sizes_for_screen_width(time_label->winfo_screenwidth(), true);
  time_font_size = sizes.time_font_size;
  title_font_size = sizes.title_font_size;
  time_up_font_size = time_up_sign != "None" ? time_font_size - 15 : time_font_size;

  timer_look::pack_for_mode(selected_labels, *title_label, *time_label, *next_label);

  button_bar.emplace(*timer_one);
  button_bar->pack({{"-side", "bottom"}});
  // The status line above the bar, in the NEXT line's colours.
  status_text = std::make_unique<tk::StringVar>(tcl);
  status_label_font.emplace(font_family, tcl);
  status_label.emplace(timer_look::make_label(*timer_one, status_text->name(), status_label_font->name()));
  status_label->configure({{"-background", timer_foreground}, {"-foreground", selected_theme}});
  status_label->pack({{"-side", "bottom"}, {"-fill", "x"}, {"-padx", 3}, {"-pady", 2}});
  status_width = (monitors ? zoomed_window_room(monitors->control).width : screen_width) - platform::label_chrome_x;
  fit_status_line(monitors ? zoomed_window_room(monitors->control).width : screen_width);
  pause_button.emplace(
      *button_bar, [this] { run_command(RunCommand::toggle); },
      tk::Options{{"-text", "PAUSE"}, {"-state", tk::DISABLED}});
  pause_button->pack({{"-side", "left"}});
  previous_button.emplace(
      *button_bar, [this] { run_command(RunCommand::previous); },
      tk::Options{{"-text", "<< PREVIOUS"}, {"-state", tk::DISABLED}});
  previous_button->pack({{"-side", "left"}});
  next_button.emplace(
      *button_bar, [this] { run_command(RunCommand::next); },
      tk::Options{{"-text", "NEXT >>"}, {"-state", tk::DISABLED}});
  next_button->pack({{"-side", "left"}});

  add_button.emplace(*button_bar, tk::Options{{"-text", "ADD TIME +"}, {"-direction", "above"}});
  add_menu.emplace(*add_button, tk::Options{{"-tearoff", 0}});
  add_button->configure({{"-menu", add_menu->path()}});
  add_option = std::make_unique<tk::IntVar>(tcl);
  for (int minutes = 30; minutes > 4; minutes -= 5) {
    add_menu->add_radiobutton(std::to_string(minutes), *add_option, minutes, [this] { add_time(); });
  }
  add_button->pack({{"-side", "left"}});

  subtract_text = std::make_unique<tk::StringVar>(tcl, "SUBTRACT TIME -");
  std::vector<std::string> values;
  for (int v : subtract_values) values.push_back(std::to_string(v));
  subtract_button.emplace(*button_bar, *subtract_text, values);
  // A widget's own binding runs before its class binding opens the menu.
  subtract_bind = subtract_button->bind("<Button-1>", [this](const tk::Event& e) { pre_subtract_time(&e); });
  // In the Tab order like the other buttons; space on it builds the menu before posting it.
  subtract_button->configure({{"-takefocus", 1}});
  subtract_key_bind = subtract_button->bind("<space>", [this](const tk::Event& e) { pre_subtract_time(&e); });
  subtract_button->pack({{"-side", "left"}});

  tk::Button close_button(
      *button_bar, [this] { timer_destroy(); }, tk::Options{{"-text", "CLOSE"}, {"-width", 12}});
  close_button.pack({{"-side", "left"}});

  timer_one->protocol("WM_DELETE_WINDOW", [this] { timer_destroy(); });
  timer_look::bind_quit_keys(*timer_one, [this](const tk::Event& e) { kelvowindow.destroy_window1(&e); });

  std::optional<MonitorArea> presentation_area;
  if (monitors) {
    fit_to_monitors(*monitors, font_family);
    presentation_area = monitors->presentation;
  }
  size_fonts_for_mode();

  if (presentation_fonts) {
    screentwo =
        std::make_unique<TimerScreenTwo>(screen_width, screen_height, presentation_fonts->time, selected_labels,
                                         presentation_fonts->title, *presentation_fonts->next, presentation_area);
  } else {
    screentwo = std::make_unique<TimerScreenTwo>(screen_width, screen_height, *time_label_font, selected_labels,
                                                 *title_label_font, *next_label_font, presentation_area);
  }
  if (monitors) show_fitted_texts(*monitors);
  // Hidden as well when the host knows of no monitor to show it on.
  if (extend_screen == "disable" || (monitors && !monitors->presentation)) screentwo->timer_two->withdraw();

  // The banner of each window in its title font's family and size, across its width.
  const int control_width = monitors ? zoomed_window_room(monitors->control).width : screen_width;
  const int presentation_width = monitors && monitors->presentation ? monitors->presentation->width : screen_width;
  const int presentation_size = presentation_fonts ? presentation_fonts->sizes.title_font_size : title_font_size;
  message = std::make_unique<platform::timer_look::SpeakerMessage>(
      std::vector<platform::timer_look::BannerRoom>{
          {&*timer_one, font_family, title_font_size, control_width, &*status_label, &*next_label},
          {&*screentwo->timer_two, font_family, presentation_size, presentation_width, nullptr,
           &*screentwo->next_label}},
      [this] { tell_observer(); });
  message->bind_keys();
  timer_one->bind("<Delete>", [this](const tk::Event&) { message->clear(); });
}

int TimerScreenOne::fit_line(const tk::Font& font, int most, int window_width,
                             const std::function<std::string(const runtimer::StatusLine&)>& compose) const {
  // The widest line: more than an hour ahead or behind, every digit the widest one.
  char widest_digit = '0';
  int widest_width = -1;
  for (char digit = '0'; digit <= '9'; ++digit) {
    const int width = std::stoi(owner_interp->call({"font", "measure", font.name(), std::string(1, digit)}));
    if (width > widest_width) {
      widest_width = width;
      widest_digit = digit;
    }
  }
  const tk::WallTime now = tk::wall_now();
  std::vector<std::string> widest;
  for (long long behind : {35999LL, -35999LL}) {
    std::string text = compose({now, {now, now, behind, ""}, now});
    std::replace_if(
        text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }, widest_digit);
    widest.push_back(std::move(text));
  }
  return platform::fit_line_size(*owner_interp, font.name(), most, widest, window_width - platform::label_chrome_x);
}

void TimerScreenOne::fit_status_line(int window_width) {
  status_font_size = fit_line(*status_label_font, title_font_size / 2, window_width, runtimer::status_line_text);
  status_label_font->size(status_font_size);
}

void TimerScreenOne::show_clock_on_presentation() {
  if (presentation_status_label || !timer_exists) return;
  tk::Interp& tcl = *owner_interp;
  TimerScreenTwo& two = *screentwo;
  presentation_status_text = std::make_unique<tk::StringVar>(tcl);
  presentation_status_font.emplace(title_label_font->family(), tcl);
  presentation_status_label.emplace(
      timer_look::make_label(*two.timer_two, presentation_status_text->name(), presentation_status_font->name()));
  presentation_status_label->configure({{"-background", timer_foreground}, {"-foreground", selected_theme}});
  presentation_status_label->pack({{"-side", "bottom"}, {"-fill", "x"}, {"-padx", 3}, {"-pady", 2}});
  const bool own_monitor = window_monitors && window_monitors->presentation;
  const int width = own_monitor ? window_monitors->presentation->width : screen_width;
  const int title_size = presentation_fonts ? presentation_fonts->sizes.title_font_size : title_font_size;
  presentation_status_font_size =
      fit_line(*presentation_status_font, title_size / 2, width, runtimer::presentation_line_text);
  presentation_status_font->size(presentation_status_font_size);
  // The time makes room for the line; a message stands above it.
  if (own_monitor) refit_fonts();
  if (message) message->keep_above(1, &*presentation_status_label);
  show_standing();
}

void TimerScreenOne::release_windows() noexcept {
  wall_clock_watch.reset();            // its file handler is Tcl's notifier's, not the interpreter's
  if (interp_alive.expired()) return;  // the windows and callbacks went with the interpreter
  owner_interp->after_cancel(record_retry_run);
  owner_interp->after_cancel(time_up_run);
  owner_interp->after_cancel(count_down_run);
  owner_interp->after_cancel(count_up_run);
  owner_interp->after_cancel(wait_run);
  if (catch_up_window) catch_up_window->dismiss();
  try {
    if (timer_one && timer_one->exists()) timer_one->destroy();
  } catch (const std::exception&) {
    // Nothing more can be done for a window Tk will not destroy; a destructor must not throw.
  }
  try {
    if (screentwo && screentwo->timer_two && screentwo->timer_two->exists()) screentwo->timer_two->destroy();
  } catch (const std::exception&) {
    // As above.
  }
}

void TimerScreenOne::fit_to_monitors(const TimerMonitors& monitors, const std::string& font_family) {
  tk::Interp& tcl = *owner_interp;
  // The NEXT line stands with the title at time-up in these modes; elsewhere one text line at most.
  const int text_lines = selected_labels == "Title, Time, Next" || selected_labels == "Time and Next" ? 2 : 1;
  int most_minutes = 0;
  for (const ScheduleEntry& entry : schedule) {
    try {
      most_minutes = std::max(most_minutes, allowance_seconds(entry) / 60);
    } catch (const std::exception&) {
      // next_event reports an unusable allowance when it reaches that event.
    }
  }
  time_digits = std::max(time_digits, static_cast<int>(std::to_string(most_minutes).size()));

  // Below the labels: the button bar and the status line above it.
  const int reserved = std::stoi(tcl.call({"winfo", "reqheight", button_bar->path()})) +
                       platform::label_line_height(tcl, status_label_font->name(), status_font_size);
  const int presentation_reserved =
      presentation_status_font
          ? platform::label_line_height(tcl, presentation_status_font->name(), presentation_status_font_size)
          : 0;
  const platform::FitRequest texts{.reserved_height = reserved,
                                   .text_lines = text_lines,
                                   .time_font = time_label_font->name(),
                                   .title_font = title_label_font->name(),
                                   .time_digits = time_digits,
                                   .time_up_sign = time_up_sign};
  platform::fit_timer_fonts(tcl, monitors, texts, {font_family, "Arial Bold", "", true}, presentation_fonts,
                            time_font_size, time_up_font_size, presentation_reserved);
}

void TimerScreenOne::fit_time_to(int seconds) {
  if (!window_monitors || !platform::needs_more_minute_digits(seconds, time_digits)) return;
  refit_fonts();
}

void TimerScreenOne::refit_fonts() {
  const bool shared = !presentation_fonts;
  fit_to_monitors(*window_monitors, title_label_font->family());
  if (shared && presentation_fonts) {
    screentwo->title_label->configure({{"-font", presentation_fonts->title.name()}});
    screentwo->time_label->configure({{"-font", presentation_fonts->time.name()}});
    screentwo->next_label->configure({{"-font", presentation_fonts->next->name()}});
  }
  size_fonts_for_mode();
}

void TimerScreenOne::show_fitted_texts(const TimerMonitors& monitors) {
  tk::Interp& tcl = *owner_interp;
  auto fit = [&](tk::Label& label, const tk::StringVar& source, const tk::Font& font, int size, int window_width) {
    auto text =
        std::make_unique<platform::FittedText>(tcl, source, font.name(), size, window_width - platform::label_chrome_x);
    label.configure({{"-textvariable", text->variable()}});
    fitted_texts.push_back(std::move(text));
  };
  const int control_width = zoomed_window_room(monitors.control).width;
  fit(*title_label, *event_title, *title_label_font, title_font_size, control_width);
  fit(*next_label, *next_title, *next_label_font, title_font_size, control_width);
  if (!monitors.presentation) return;
  const int width = monitors.presentation->width;
  const tk::Font& title = presentation_fonts ? presentation_fonts->title : *title_label_font;
  const tk::Font& next = presentation_fonts ? *presentation_fonts->next : *next_label_font;
  const int size = presentation_fonts ? presentation_fonts->sizes.title_font_size : title_font_size;
  fit(*screentwo->title_label, *event_title, title, size, width);
  fit(*screentwo->next_label, *next_title, next, size, width);
}

void TimerScreenOne::size_fonts_for_mode() {
  // Only the fonts of the labels the mode shows get a size; the others keep Tk's default.
  const bool title_sized = selected_labels == "Title, Time, Next" || selected_labels == "Title and Time";
  const bool next_sized = selected_labels == "Title, Time, Next" || selected_labels == "Time and Next";
  if (title_sized) size_title_fonts();
  size_time_fonts(false);
  if (next_sized) {
    next_label_font->size(title_font_size);
    if (presentation_fonts) presentation_fonts->next->size(presentation_fonts->sizes.title_font_size);
  }
}

void TimerScreenOne::size_time_fonts(bool overtime) {
  platform::size_time_fonts(*time_label_font, time_font_size, time_up_font_size, presentation_fonts.get(), overtime);
}

void TimerScreenOne::size_title_fonts() {
  platform::size_title_fonts(*title_label_font, title_font_size, presentation_fonts.get());
}

void TimerScreenOne::set_up_count() {
  TimerScreenTwo& two = *screentwo;
  if (selected_labels == "Time and Next") {
    title_label->pack_forget();
    time_label->pack_forget();
    next_label->pack_forget();
    two.title_label->pack_forget();
    two.time_label->pack_forget();
    two.next_label->pack_forget();
    timer_look::pack_time_label(*time_label);
    timer_look::pack_text_label(*next_label);
    timer_look::pack_time_label(*two.time_label);
    timer_look::pack_text_label(*two.next_label);
  } else if (selected_labels == "Time Only - Fullscreen") {
    title_label->pack_forget();
    two.title_label->pack_forget();
  }

  size_time_fonts(false);

  // The title and next labels are drawn in the inverse of the time label's colours.
  for (auto [title, time, next] : {std::tuple{&*title_label, &*time_label, &*next_label},
                                   std::tuple{&*two.title_label, &*two.time_label, &*two.next_label}}) {
    title->configure({{"-background", timer_foreground}, {"-foreground", selected_theme}});
    timer_look::show_counting_look(*time, selected_theme, timer_foreground);
    next->configure({{"-background", timer_foreground}, {"-foreground", selected_theme}});
  }

  add_button->configure({{"-state", tk::ACTIVE}});
  subtract_bind = subtract_button->bind("<Button-1>", [this](const tk::Event& e) { pre_subtract_time(&e); });
  subtract_key_bind = subtract_button->bind("<space>", [this](const tk::Event& e) { pre_subtract_time(&e); });
  subtract_button->configure({{"-state", tk::ACTIVE}});
}

}  // namespace kelvo
