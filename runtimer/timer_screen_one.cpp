#include "runtimer/timer_screen_one.h"

#include <climits>
#include <cstdint>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kelvo_db/pending_record.h"
#include "kelvo_db/run_state_check.h"
#include "platform/display_loss.h"
#include "platform/display_rules.h"
#include "platform/timer_look.h"
#include "platform/window_manager.h"
#include "runtimer/schedule_entries.h"

namespace kelvo {

using runtimer::allowance_seconds;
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
    const std::string problem =
        run_state_problem(*resume_from, core.wall_now().time_since_epoch() / std::chrono::seconds(1));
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
    build_windows(font_family);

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
      wall_clock_watch = std::make_unique<tk::WallClockWatch>([this] { clock_was_set(); }, tcl);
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

std::string_view TimerScreenOne::stage_shown() const {
  if (in_time_up) return "time up";
  if (pause_value) return "paused";
  switch (count_stage_shown()) {
    case platform::timer_look::StageReached::warning: return "warning";
    case platform::timer_look::StageReached::danger: return "danger";
    case platform::timer_look::StageReached::counting: break;
  }
  return "counting";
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
  run_command(RunCommand::toggle);
}

void TimerScreenOne::end_loop(const tk::Event*) {
  if (!timer_exists) return;
  // Cancelling an id never armed ("") or already fired does nothing.
  owner_interp->after_cancel(time_up_run);
  owner_interp->after_cancel(count_down_run);
  owner_interp->after_cancel(count_up_run);
  owner_interp->after_cancel(wait_run);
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
  wall_clock_watch.reset();
  timer_exists = false;
  tell_observer();
  kelvowindow.run_button_state(tk::ACTIVE);
  timer_look::raise_window(kelvowindow.window1());
  report_analysis_failure();
}

}  // namespace kelvo
