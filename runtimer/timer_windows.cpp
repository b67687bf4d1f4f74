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
    std::string text = compose({now, {now, now, behind}, now});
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
  if (interp_alive.expired()) return;  // the windows and callbacks went with the interpreter
  owner_interp->after_cancel(record_retry_run);
  owner_interp->after_cancel(time_up_run);
  owner_interp->after_cancel(count_down_run);
  owner_interp->after_cancel(count_up_run);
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
