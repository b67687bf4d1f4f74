#include "runtimer/timer_screen_one.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>

#include "kelvo_db/run_state_check.h"
#include "platform/alert_sound.h"
#include "platform/alert_sounds.h"
#include "platform/display_loss.h"
#include "platform/display_rules.h"
#include "platform/notifier.h"
#include "platform/timer_look.h"
#include "platform/window_manager.h"
#include "runtimer/schedule_entries.h"

namespace kelvo {

using runtimer::allowance_seconds;
using runtimer::entry_field;
using runtimer::entry_title;
using runtimer::RunCommand;

std::unique_ptr<tk::StringVar> TimerScreenOne::event_title;
std::unique_ptr<tk::StringVar> TimerScreenOne::time_str;
std::unique_ptr<tk::StringVar> TimerScreenOne::next_title;

namespace {

// "2024-05-14 09:30:00" in local time.
std::string local_time_text(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

int start_position(const ScheduleEntry& selected_row) {
  if (selected_row.empty()) {
    throw std::invalid_argument("selected_row has no element 0, the position of the first event");
  }
  std::optional<long double> position = whole_number(selected_row[0]);
  if (!position) {
    throw std::invalid_argument("selected_row: the position of the first event must be a whole number, found " +
                                selected_row[0].repr());
  }
  if (*position < 0) {
    throw std::invalid_argument("selected_row: the position of the first event must not be negative, found " +
                                selected_row[0].repr());
  }
  if (*position > static_cast<long double>(INT_MAX - 1)) {
    throw std::out_of_range("selected_row: the position of the first event is too large, found " +
                            selected_row[0].repr());
  }
  return static_cast<int>(*position);
}

}  // namespace

// The parameters are named apart from the fields they fill.
TimerScreenOne::TimerScreenOne(const ScheduleEntry& row, const std::vector<ScheduleEntry>& events, int width,
                               int height, const std::string& theme, const std::string& font_family,
                               const std::string& labels, const std::string& mode, const std::string& up_text,
                               const std::string& foreground, const std::string& flash, const std::string& sign,
                               const std::string& sound, int sound_begins, const std::string& extend, const Value& day,
                               KelvoDb& store, HostWindow& host, const std::optional<RunState>& resume_from,
                               const ScheduleClock& on_the_clock)
    : screen_width(width),
      screen_height(height),
      start_event(row),
      schedule(events),
      selected_theme(theme),
      selected_mode(mode),
      time_up_text(up_text),
      selected_labels(labels),
      timer_foreground(foreground),
      kelvodb(store),
      kelvowindow(host),
      flash_time_up(flash),
      time_up_sign(sign),
      enable_sound(sound),
      sound_begins_int(sound_begins),
      extend_screen(extend),
      date(day),
      core(mode),
      owner_interp(&tk::Interp::current()),
      interp_alive(owner_interp->alive()) {
  tk::Interp& tcl = *owner_interp;
  index = start_position(start_event) - 1;
  if (resume_from) {
    const std::string problem = run_state_problem(*resume_from, static_cast<std::int64_t>(std::time(nullptr)));
    if (!problem.empty()) throw std::invalid_argument("the stored run cannot go on: " + problem);
  }
  schedule_length = static_cast<int>(schedule.size());
  resumed = resume_from;
  run_started = resume_from ? resume_from->started : Value(local_time_text(std::time(nullptr)));

  event_title = std::make_unique<tk::StringVar>(tcl);
  next_title = std::make_unique<tk::StringVar>(tcl);
  time_str = std::make_unique<tk::StringVar>(tcl);

  try {
    display_loss_hook = std::make_unique<platform::DisplayLossHook>([this] { return write_records_now(); });
    // Read as the timer opens: a monitor plugged in since the last run is used.
    window_monitors = kelvowindow.timer_monitors();
    const std::optional<TimerMonitors>& monitors = window_monitors;
    timer_one.emplace(tcl);
    timer_look::set_up_control_window(*timer_one,
                                      timer_look::control_window_geometry(monitors, screen_width, screen_height),
                                      "Timer", runtimer::LOGO);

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
        *button_bar, [this] { run_command(pause_value ? RunCommand::resume : RunCommand::pause); },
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

    std::vector<int> allowances;
    for (const ScheduleEntry& entry : schedule) {
      int allowance = 0;
      try {
        allowance = allowance_seconds(entry);
      } catch (const std::exception&) {
        // next_event reports an unusable allowance when the run reaches it.
      }
      allowances.push_back(allowance);
    }
    if (on_the_clock.on_the_clock()) {
      std::vector<std::string> titles;
      for (const ScheduleEntry& entry : schedule) titles.push_back(entry.size() > 2 ? entry[2].display() : "");
      core.on_the_clock(runtimer::clock_run(on_the_clock, allowances, std::move(titles), core.wall_now()));
      // The start log takes each event's planned start from the run's own plan.
      event_starts.plan(runtimer::planned_starts(on_the_clock, core.clock_run()->plan));
    }
    core.plan(std::move(allowances));
    install_state_writer();
    read_run_history();
    next_event(increment);
  } catch (...) {
    // The windows' handlers point at this object, which will never exist: take them down.
    release_windows();
    throw;
  }
}

TimerScreenOne::~TimerScreenOne() {
  if (observer) observer->timer_gone();
  release_windows();
}

void TimerScreenOne::tell_observer() {
  watch_hard_start();
  show_standing();
  if (observer) observer->shown_changed();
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

void TimerScreenOne::next_event(int incr_decr, const tk::Event*) {
  end_loop();
  core.move(incr_decr);
  next_index = index + 1;
  pause_event_bind = timer_one->bind("<space>", [this](const tk::Event& e) { pause_key(e); });
  pause_button->configure({{"-state", tk::ACTIVE}, {"-text", "PAUSE"}});
  // The record of the event left and the state at the next one go into one commit.
  moving = true;
  if (resumed) {
    moving_to = resumed;
    moving_to->position = index;
    moving_to->recorded_id.reset();  // taken back by the host before the resume
    moving_to->closed_at.reset();
  } else if (index >= 0 && index <= schedule_length - 1) {
    moving_to = fresh_state(index);
  } else {
    moving_to = std::nullopt;  // the last event left: the run is over
  }
  try {
    timer_analysis();
  } catch (...) {
    moving = false;
    throw;
  }
  moving = false;
  seconds_since_state = 0;
  core.leave_counters();

  if (index <= schedule_length - 1) {
    set_up_count();
    if (index < 0) throw std::out_of_range("no event at position " + std::to_string(index));
    start_event = schedule[static_cast<std::size_t>(index)];
    event_title->set(entry_title(start_event));
    const int allowance = allowance_seconds(start_event);
    const bool waits = waits_for_the_clock(incr_decr);
    const runtimer::StartCause cause = std::exchange(next_start_cause, runtimer::StartCause::key);
    if (!waits) {
      core.start_event(allowance);
      if (!resumed) note_start(cause);
      note_event_date();
      event_time_formatted = time_text(event_time);
      time_str->set(event_time_formatted);
    }

    if (schedule_length == 1) {
      timer_one->unbind("<Left>", previous_event_bind);
      timer_one->unbind("<Right>", next_event_bind);
      next_button->configure({{"-state", tk::DISABLED}});
      previous_button->configure({{"-state", tk::DISABLED}});
    } else if (index == 0) {
      timer_one->unbind("<Left>", previous_event_bind);
      previous_button->configure({{"-state", tk::DISABLED}});
      next_event_bind = timer_one->bind("<Right>", [this](const tk::Event&) { run_command(RunCommand::next); });
      next_button->configure({{"-state", tk::ACTIVE}});
    } else if (index == schedule_length - 1) {
      next_button->configure({{"-state", tk::DISABLED}});
      timer_one->unbind("<Right>", next_event_bind);
      previous_button->configure({{"-state", tk::ACTIVE}});
      previous_event_bind = timer_one->bind("<Left>", [this](const tk::Event&) { run_command(RunCommand::previous); });
    } else {
      previous_event_bind = timer_one->bind("<Left>", [this](const tk::Event&) { run_command(RunCommand::previous); });
      previous_button->configure({{"-state", tk::ACTIVE}});
      next_event_bind = timer_one->bind("<Right>", [this](const tk::Event&) { run_command(RunCommand::next); });
      next_button->configure({{"-state", tk::ACTIVE}});
    }

    if (index <= schedule_length - 2) {
      select_next_event = schedule[static_cast<std::size_t>(next_index)];
      next_title->set("NEXT: " + entry_title(select_next_event));
    } else {
      next_title->set("NEXT: NONE");
    }

    if (waits) {
      show_wait();
    } else if (resumed) {
      continue_resumed();
    } else if (selected_mode == "Count Down") {
      count_down();
    } else {
      count_up();
    }
  }

  focus_control();
  report_analysis_failure();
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

void TimerScreenOne::count_down() { count_down_tick(false); }

void TimerScreenOne::count_up() { count_up_tick(false); }

// A late tick stands for every second since its deadline (the run's count works it out): one
// update shows the last of them.
void TimerScreenOne::count_down_tick(bool fired) {
  const runtimer::CountTick tick = core.count_tick(fired);
  if (tick.outcome == runtimer::CountTick::Outcome::nothing) return;
  if (tick.outcome == runtimer::CountTick::Outcome::ran_out) {
    start_overtime(tick.counted, fired);
    return;
  }
  show_second(tick.shown, tick.seconds_left);
  count_down_run = timer_one->after(count_chain.delay_ms(), [this] { count_down_tick(true); });
  count_toward_state(tick.counted);
}

void TimerScreenOne::count_up_tick(bool fired) {
  const runtimer::CountTick tick = core.count_tick(fired);
  if (tick.outcome == runtimer::CountTick::Outcome::nothing) return;
  if (tick.outcome == runtimer::CountTick::Outcome::ran_out) {
    start_overtime(tick.counted, fired);
    return;
  }
  show_second(tick.shown, tick.seconds_left);
  count_up_run = timer_one->after(count_chain.delay_ms(), [this] { count_up_tick(true); });
  count_toward_state(tick.counted);
}

// The time of this second on both windows (counted down or up), with the alert sound from
// sound_begins_int seconds left on and the stage of the seconds left.
void TimerScreenOne::show_second(int shown, int seconds_left) {
  if (enable_sound != "None" && seconds_left <= sound_begins_int) play_sound();
  event_time_formatted = time_text(shown);
  time_str->set(event_time_formatted);
  show_stage(seconds_left);
  tell_observer();
}

void TimerScreenOne::start_overtime(int counted, bool fired) {
  set_up_time_up();  // anchors the overtime chain at now
  if (fired) core.overtime_from(counted);
  time_up_tick(fired);
}

void TimerScreenOne::show_stages(const platform::timer_look::Stages& chosen) {
  stages = chosen;
  if (!stages.any() || progress_bars) return;
  progress_bars = std::make_unique<platform::timer_look::ProgressBars>(
      std::vector<const tk::Widget*>{&*timer_one, &*screentwo->timer_two});
  if (!in_time_up && !pause_value) show_stage(seconds_left_shown);
}

void TimerScreenOne::focus_control() {
  if (message) {
    message->take_focus();
  } else {
    timer_one->focus();
  }
}

void TimerScreenOne::set_messages(const platform::timer_look::MessageSettings& settings) {
  if (message) message->set_settings(settings);
}

void TimerScreenOne::show_stage(int seconds_left) {
  seconds_left_shown = seconds_left;
  if (!progress_bars) return;
  const std::string colour = platform::timer_look::stage_colour(stages, seconds_left, timer_foreground);
  time_label->configure({{"-foreground", colour}});
  screentwo->time_label->configure({{"-foreground", colour}});
  const double used = time_given > 0 ? 1.0 - static_cast<double>(seconds_left) / time_given : 1.0;
  progress_bars->show(used, colour);
}

void TimerScreenOne::pause_event(const tk::Event*) {
  if (!pause_value) {
    // The pending tick stays: it finds the pause and arms nothing.
    core.pause();
    pause_button->configure({{"-text", "RESUME"}});
    if (show_paused) {
      timer_look::show_paused_look(*time_label, selected_theme, timer_foreground);
      timer_look::show_paused_look(*screentwo->time_label, selected_theme, timer_foreground);
    }
  } else {
    core.resume();  // counts from now: paused time is not caught up
    pause_button->configure({{"-text", "PAUSE"}});
    timer_look::show_counting_look(*time_label, selected_theme, timer_foreground);
    timer_look::show_counting_look(*screentwo->time_label, selected_theme, timer_foreground);
    // A tick armed before the pause that has not fired yet must not run on as a second chain.
    if (selected_mode == "Count Down") {
      timer_one->after_cancel(count_down_run);
      count_down();
    } else {
      timer_one->after_cancel(count_up_run);
      count_up();
    }
  }
  tell_observer();
  focus_control();
  store_run_state();
}

// The window's bindings also fire for its focused buttons, whose own space binding has acted
// already (a press, a menu posted): space pauses only when the window itself has the focus.
void TimerScreenOne::pause_key(const tk::Event& event) {
  if (event.widget != timer_one->path()) return;
  run_command(pause_value ? RunCommand::resume : RunCommand::pause);
}

void TimerScreenOne::end_loop(const tk::Event*) {
  if (!timer_exists) return;
  // Cancelling an id never armed ("") or already fired does nothing.
  owner_interp->after_cancel(time_up_run);
  owner_interp->after_cancel(count_down_run);
  owner_interp->after_cancel(count_up_run);
  owner_interp->after_cancel(wait_run);
}

void TimerScreenOne::set_up_time_up() {
  // No focus window in this application: the operator is working elsewhere.
  if (timer_one->focus_get().empty()) notify("Time Up:", "For " + event_title->get());

  timer_one->unbind("<space>", pause_event_bind);
  pause_button->configure({{"-state", tk::DISABLED}});

  TimerScreenTwo& two = *screentwo;
  if (selected_labels == "Time and Next") {
    time_label->pack_forget();
    next_label->pack_forget();
    two.time_label->pack_forget();
    two.next_label->pack_forget();
    timer_look::pack_text_label(*title_label);
    timer_look::pack_time_label(*time_label);
    timer_look::pack_text_label(*next_label);
    timer_look::pack_text_label(*two.title_label);
    timer_look::pack_time_label(*two.time_label);
    timer_look::pack_text_label(*two.next_label);
    timer_one->update_idletasks();
    size_title_fonts();
  } else if (selected_labels == "Time Only - Fullscreen") {
    time_label->pack_forget();
    two.time_label->pack_forget();
    timer_look::pack_text_label(*title_label);
    timer_look::pack_time_label(*time_label);
    timer_look::pack_text_label(*two.title_label);
    timer_look::pack_time_label(*two.time_label);
    timer_one->update_idletasks();
    size_title_fonts();
  }

  time_label_fg = "white";
  // A sign in front of the overtime needs room: the time font is smaller then.
  size_time_fonts(true);
  event_title->set(time_up_text);

  timer_look::show_time_up_look(*title_label, *time_label, time_label_fg);
  timer_look::show_time_up_look(*two.title_label, *two.time_label, time_label_fg);

  add_button->configure({{"-state", tk::DISABLED}});
  subtract_button->unbind("<Button-1>", subtract_bind);
  subtract_button->unbind("<space>", subtract_key_bind);
  subtract_button->configure({{"-state", tk::DISABLED}});

  // The overtime chain keeps its own seconds from this moment.
  core.begin_overtime();
}

void TimerScreenOne::time_up() { time_up_tick(false); }

void TimerScreenOne::time_up_tick(bool fired) {
  const runtimer::OvertimeTick tick = core.overtime_tick(fired);
  // Red on red hides the text on overtime seconds 0, 2, 4, ...
  if (flash_time_up == "Yes") {
    timer_look::flash_time_up_text(*title_label, *screentwo->title_label, tick.shown, time_label_fg);
  }
  time_str->set(timer_look::overtime_text(tick.shown, time_up_sign));
  time_up_run = timer_one->after(time_up_chain.delay_ms(), [this] { time_up_tick(true); });
  tell_observer();
  timer_one->update_idletasks();
  count_toward_state(tick.seconds);
}

void TimerScreenOne::play_sound() {
  // Names outside the four sounds, "None" among them, play nothing.
  if (std::optional<std::string> file = platform::alert_sound_file(enable_sound)) {
    platform::play_wav(*file);  // ignores every failure itself: a sound never stops a count
  }
}

void TimerScreenOne::notify(const std::string& title, const std::string& text) {
  platform::notify(title, text);  // the outcome is ignored: time-up goes on without it
}

void TimerScreenOne::timer_analysis() {
  PendingRecords& pending = kelvodb.pending_records();
  // Ten counted seconds or less leave no record, however long the overtime ran.
  if (time_used > 10) {
    time_used = (selected_mode == "Count Down" ? time_used : count_up_time) + time_up_t;
    // Behind any record still waiting, so the store keeps the order of the events.
    keep_first_failure(pending.add(
        *with_start({date, entry_field(start_event, 2), Value(time_given), Value(time_used), Value(time_up_t)})));
  } else if (std::optional<PendingRecord> start_only =
                 with_start({date, entry_field(start_event, 2), {}, {}, {}, std::nullopt, false})) {
    keep_first_failure(pending.add(*start_only));
  } else {
    keep_first_failure(pending.write());
  }
  time_up_t = 0;
  arm_record_retry();
}

void TimerScreenOne::keep_first_failure(std::exception_ptr failure) {
  note_unsaved_records(failure != nullptr);
  if (failure && !analysis_failure) analysis_failure = std::move(failure);
}

void TimerScreenOne::note_unsaved_records(bool newly_refused) {
  PendingRecords& pending = kelvodb.pending_records();
  if (pending.empty()) {
    if (record_notice.empty()) return;
    record_notice.clear();
    show_standing();
    return;
  }
  if (!newly_refused) return;
  // Those in memory and those kept in the journal already, which an earlier refusal put there.
  const std::size_t waiting = pending.size();
  const std::string title = "\"" + pending.oldest().title.display() + "\"";
  std::string notice = waiting == 1 ? "Record of " + title + " not saved yet"
                                    : std::to_string(waiting) + " records, from " + title + " on, not saved yet";
  // The file's name: the line is read across the room, and the journal lies beside the database.
  const std::string journal = std::filesystem::path(pending.journal_path()).filename().string();
  if (journal.empty()) {
    notice += " (" + pending.last_refusal() + ")";
  } else {
    // Kept at once, so that what the line says holds should the program end now.
    try {
      pending.keep_in_journal();
      notice += ": kept in " + journal;
    } catch (const std::system_error& e) {
      notice += ", nor kept: " + e.code().message();  // the main window names the file
    } catch (const std::exception& e) {
      notice += ", nor kept: " + std::string(e.what());
    }
  }
  record_notice = notice;
  show_standing();
}

// While records wait, the store is tried again every few seconds; each attempt waits a few
// milliseconds at most for another program's lock, so the count never waits on it.
void TimerScreenOne::arm_record_retry() {
  if (kelvodb.pending_records().empty() || interp_alive.expired()) return;
  owner_interp->after_cancel(record_retry_run);
  record_retry_run = owner_interp->after(record_retry_ms, [this] {
    std::exception_ptr failure = kelvodb.pending_records().write();
    note_unsaved_records(failure != nullptr);
    arm_record_retry();
    if (failure) std::rethrow_exception(failure);  // to Tk's error report
  });
}

void TimerScreenOne::report_analysis_failure() {
  if (!analysis_failure) return;
  std::exception_ptr failure = std::exchange(analysis_failure, nullptr);
  std::rethrow_exception(failure);
}

void TimerScreenOne::timer_destroy(const tk::Event*) {
  if (!timer_exists) return;  // already closed: a second record or destroy would be wrong
  end_loop();
  // The last state goes with the event's record, also when the store takes it only later (the
  // host writes what waits): none after a normal end, else the run closed early, to resume.
  std::optional<RunState> last;
  if (!core.ended_normally()) {
    last = run_state();
    last->closed_at = static_cast<std::int64_t>(std::time(nullptr));
  }
  const bool recorded = time_used > 10;
  kelvodb.pending_records().also_write = [&store = kelvodb, last, recorded] {
    if (!last) {
      store.clear_run_state();
      return false;
    }
    RunState stored = *last;
    if (recorded) stored.recorded_id = store.last_insert_id();  // the event's record, just inserted
    store.save_run_state(stored);
    return false;
  };
  timer_analysis();
  owner_interp->after_cancel(record_retry_run);  // the host retries what still waits
  if (catch_up_window) catch_up_window->dismiss();
  timer_one->destroy();
  screentwo->timer_two->destroy();
  message.reset();  // the message goes with the windows
  timer_exists = false;
  tell_observer();
  kelvowindow.run_button_state(tk::ACTIVE);
  timer_look::raise_window(kelvowindow.window1());
  report_analysis_failure();
}

std::string TimerScreenOne::write_records_now() noexcept {
  try {
    if (timer_exists) {
      // An unclean end all the same: the run is offered at the next start, its record taken back.
      std::optional<RunState> last;
      if (index <= schedule_length - 1) last = run_state();
      const bool recorded = time_used > 10;
      kelvodb.pending_records().also_write = [&store = kelvodb, last, recorded] {
        if (!last) return false;
        RunState stored = *last;
        if (recorded) stored.recorded_id = store.last_insert_id();
        store.save_run_state(stored);
        return false;
      };
      timer_analysis();
      time_used = 0;  // recorded: a later teardown must not record it again
    }
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "the timing record of the event on show could not be made";
  }
  analysis_failure = nullptr;  // answered by what is returned instead
  return kelvodb.pending_records().write_or_keep();
}

}  // namespace kelvo
