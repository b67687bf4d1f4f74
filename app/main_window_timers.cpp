// The main window as host of the timers: running them, their monitors, their records written
// again until the store takes them, and the quit that closes them.
#include "app/main_window.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "app/input_checks.h"
#include "app/main_window_parts.h"
#include "platform/display_loss.h"

namespace kelvo::app {

namespace {

constexpr int retry_period_ms = 3000;  // unwritten analysis records are tried again

}  // namespace

std::optional<RunArguments> MainWindow::run_arguments() {
  std::optional<EventRecord> chosen = selected_event();
  std::string schedule = chosen ? chosen->category.display() : current_schedule_;
  if (schedule.empty()) return std::nullopt;
  return build_run_arguments(store_, schedule, chosen ? std::optional<Value>(chosen->id) : std::nullopt,
                             screens_.main.width, screens_.main.height, saved_settings(), iso_date(std::time(nullptr)));
}

bool MainWindow::run_enabled() { return run_button_->cget("-state") != "disabled"; }

void MainWindow::set_run_buttons() {
  if (closed_) return;
  bool open = (timer_ && timer_->timer_exists) || (impromptu_ && quicktimer::impromptu_exists);
  // ttk's "active" is only the look under the mouse: an enabled button is "normal".
  for (tk::Button* b : {run_button_.get(), impromptu_button_.get()}) {
    b->configure({{"-state", open ? tk::DISABLED : tk::NORMAL}});
  }
}

std::optional<TimerMonitors> MainWindow::timer_monitors() {
  return platform::timer_monitors(window_.interp(), saved_settings().extend_screen, &screens_);
}

void MainWindow::run() {
  if (closed_ || dialog_ || (timer_ && timer_->timer_exists) || (impromptu_ && quicktimer::impromptu_exists)) return;
  timer_monitors();  // the main display's size as it is now, for the timer's own arguments
  std::optional<RunArguments> args;
  guarded([&] { args = run_arguments(); });
  if (!args) {
    show_status("Nothing to run: make a schedule with an event first.", true);
    return;
  }
  write_unwritten_records();
  timer_.reset();  // a finished timer not yet released
  const DisplaySettings& s = args->settings;
  for (tk::Button* b : {run_button_.get(), impromptu_button_.get()}) b->configure({{"-state", tk::DISABLED}});
  try {
    timer_ = std::make_unique<TimerScreenOne>(
        args->selected_row, args->schedule, args->screen_width, args->screen_height, s.selected_theme, s.selected_font,
        s.selected_labels, s.selected_mode, s.time_up_text, s.timer_foreground, s.flash_time_up, s.time_up_sign,
        s.enable_sound, s.sound_begins_int, s.extend_screen, args->date, store_, *this);
    timer_->show_paused = s.show_paused == "Yes";
    timer_->show_stages(stages_of(s));
    timer_->set_messages(messages_of(s));
    if (s.show_clock == "Yes") timer_->show_clock_on_presentation();
    if (sharing_) sharing_->attach(*timer_);
    show_status("Running " + quoted(args->schedule.front()[4].display()) + ".");
  } catch (const std::exception& e) {
    timer_.reset();
    set_run_buttons();
    notices_.error("Kelvo", "The timer could not start.", e.what());
  }
}

void MainWindow::impromptu() {
  if (closed_ || dialog_ || (timer_ && timer_->timer_exists) || (impromptu_ && quicktimer::impromptu_exists)) return;
  const DisplaySettings& s = saved_settings();
  timer_monitors();  // the main display's size as it is now, for the timer's own arguments
  impromptu_.reset();
  for (tk::Button* b : {run_button_.get(), impromptu_button_.get()}) b->configure({{"-state", tk::DISABLED}});
  try {
    impromptu_ = std::make_unique<ImpromptuScreenOne>(screens_.main.width, screens_.main.height, s.selected_theme,
                                                      s.selected_font, s.selected_mode, s.time_up_text,
                                                      s.timer_foreground, s.flash_time_up, s.time_up_sign,
                                                      s.enable_sound, s.sound_begins_int, s.extend_screen, *this);
    impromptu_->show_paused = s.show_paused == "Yes";
    impromptu_->show_stages(stages_of(s));
    impromptu_->set_messages(messages_of(s));
    show_status("Impromptu timer: Up and Down set the minutes, space starts.");
  } catch (const std::exception& e) {
    impromptu_.reset();
    set_run_buttons();
    notices_.error("Kelvo", "The impromptu timer could not start.", e.what());
  }
}

void MainWindow::run_button_state(std::string_view state) {
  if (closed_) return;
  past_runs_.forget();  // a closing timer has just recorded its events
  if (state == tk::DISABLED) {
    for (tk::Button* b : {run_button_.get(), impromptu_button_.get()}) b->configure({{"-state", tk::DISABLED}});
  } else {
    set_run_buttons();
  }
  // The closing timer is still inside its own teardown: release it only once that returned.
  std::weak_ptr<int> alive = alive_;
  window_.interp().after_idle([this, alive] {
    if (!alive.expired()) release_closed_timers();
  });
}

void MainWindow::release_closed_timers() {
  if (timer_ && !timer_->timer_exists) {
    timer_.reset();
    if (!closed_) show_status("Timer closed.");
  }
  if (impromptu_ && !quicktimer::impromptu_exists) impromptu_.reset();
  write_unwritten_records();
  set_run_buttons();
  past_runs_.forget();
  if (!closed_) guarded([this] { show_events(); });  // "Past runs" now include the run that closed
}

void MainWindow::write_unwritten_records() {
  PendingRecords& pending = store_.pending_records();
  if (pending.write()) {
    // Told once per record: a record that was refused again is not news.
    show_status(std::to_string(pending.size()) + " timing record(s) not yet written (" + pending.last_refusal() +
                    "); trying again.",
                true);
    pending_status_ = true;
  }
  if (!pending.empty()) {
    arm_retry();
  } else if (pending_status_) {
    show_status("");
  }
}

void MainWindow::take_in_journal() {
  PendingRecords& pending = store_.pending_records();
  pending.set_journal(database_ + ".pending");
  pending.written_now = [this](const PendingRecord&, const std::string& line) {
    std::string text = line + ".";
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    show_status(text);
  };
  records_hook_ =
      std::make_unique<platform::DisplayLossHook>([this] { return store_.pending_records().write_or_keep(); });
  const std::string journal = quoted(pending.journal_path());
  try {
    PendingRecords::Taken taken = pending.take_in_journal();
    std::string left_out;
    if (taken.unreadable > 0) {
      left_out = " (" + std::to_string(taken.unreadable) + " unreadable line(s) of it left out)";
      std::fprintf(stderr, "kelvo: %zu unreadable line(s) in %s left out\n", taken.unreadable,
                   pending.journal_path().c_str());
    }
    if (taken.refused) {
      show_status(std::to_string(taken.records) + " timing record(s) kept in " + journal +
                      " not yet written; trying again" + left_out + ".",
                  true);
      pending_status_ = true;
      arm_retry();
    } else if (taken.records > 0 || taken.unreadable > 0) {
      show_status(std::to_string(taken.records) + " timing record(s) kept in " + journal +
                      " at the last quit written now" + left_out + ".",
                  taken.unreadable > 0);
    }
  } catch (const std::exception& e) {
    show_status("The timing records kept in " + journal + " could not be read: " + e.what(), true);
  }
}

void MainWindow::arm_retry() {
  if (closed_) return;
  window_.interp().after_cancel(retry_tick_);
  std::weak_ptr<int> alive = alive_;
  retry_tick_ = window_.interp().after(retry_period_ms, [this, alive] {
    if (!alive.expired()) write_unwritten_records();
  });
}

void MainWindow::destroy_window1(const tk::Event*) {
  if (closed_) return;
  // A running timer closes through its teardown, so the event on show is recorded.
  if (timer_ && timer_->timer_exists) {
    try {
      timer_->timer_destroy();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kelvo: while closing the timer: %s\n", e.what());
    }
  }
  if (impromptu_ && quicktimer::impromptu_exists) {
    try {
      impromptu_->impromptu_destroy();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kelvo: while closing the impromptu timer: %s\n", e.what());
    }
  }
  write_unwritten_records();
  PendingRecords& pending = store_.pending_records();
  if (!pending.empty()) {
    // Whatever the store's reason, the records go to the journal, and the next start writes them.
    const std::string count = std::to_string(pending.size()) + " timing record(s)";
    const std::string detail = "Database: " + database_ + "\n" + pending.unwritten_message();
    try {
      pending.keep_in_journal();
      notices_.error("Kelvo",
                     count + " could not be written to the database. They are kept in " + pending.journal_path() +
                         " and written at the next start.",
                     detail);
    } catch (const std::exception& e) {
      notices_.error("Kelvo", count + " could not be written and are lost.", detail + "\n" + e.what());
    }
  }
  closed_ = true;
  tk::Interp& interp = window_.interp();
  interp.after_cancel(summary_tick_);
  interp.after_cancel(retry_tick_);
  dialog_.reset();
  // The program's main window: destroying it ends the event loop.
  window_.destroy();
}

}  // namespace kelvo::app
