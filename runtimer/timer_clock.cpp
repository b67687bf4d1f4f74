// TimerScreenOne on the clock: the wait for a planned start (the pre-show before the show, a
// break before a hard start reached early), the start by itself at that time or by the operator,
// and the warning of a hard start whose time came while the event ahead of it still runs. The
// plan and the figures are the run's (RunCore, runtimer/hard_starts); here they are shown.
#include <chrono>
#include <utility>

#include "platform/display_rules.h"
#include "runtimer/schedule_entries.h"
#include "runtimer/timer_screen_one.h"

namespace kelvo {

using runtimer::RunCommand;

namespace {

std::int64_t epoch_seconds(tk::WallTime at) {
  return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

}  // namespace

void TimerScreenOne::set_clock_settings(bool start_by_itself, std::optional<int> grace_seconds) {
  auto_start = start_by_itself;
  grace = grace_seconds;
  if (core.waiting()) wait_tick();  // an event due already starts now
}

std::string TimerScreenOne::waiting_kind() const {
  if (!core.waiting()) return "";
  return core.run_start ? "break" : "pre_show";
}

// Before the show the first event waits for its planned start; later a move on (Right, or by
// itself) to a hard start before its time waits for it as a break. A run resumed goes on.
bool TimerScreenOne::waits_for_the_clock(int step) {
  const std::optional<runtimer::ClockRun>& clock = core.clock_run();
  if (!clock || resumed) return false;
  const std::optional<tk::WallTime> until =
      runtimer::start_wait(*clock, index, core.run_start.has_value(), step, core.wall_now());
  if (until) core.wait_until(*until);
  return until.has_value();
}

void TimerScreenOne::show_wait() {
  // The schedule's title over the count to its start, in the title's size: the time's own size
  // is made for m:ss alone.
  if (!schedule.empty()) event_title->set(runtimer::optional_field(schedule.front(), 4).display());
  next_title->set("NEXT: " + runtimer::entry_title(start_event));  // the event waiting
  time_label->configure({{"-font", title_label_font->name()}});
  const tk::Font& presentation_title = presentation_fonts ? presentation_fonts->title : *title_label_font;
  screentwo->time_label->configure({{"-font", presentation_title.name()}});
  add_button->configure({{"-state", tk::DISABLED}});
  subtract_button->configure({{"-state", tk::DISABLED}});
  previous_button->configure({{"-state", tk::DISABLED}});
  next_button->configure({{"-state", tk::ACTIVE}});
  next_event_bind = timer_one->bind("<Right>", [this](const tk::Event&) { run_command(RunCommand::next); });
  moved_by_itself = -1;
  wait_tick();
}

void TimerScreenOne::wait_tick() {
  if (!timer_exists || !core.waiting()) return;
  owner_interp->after_cancel(wait_run);
  // The time of day read again at every tick: a clock set meanwhile shows at once.
  const tk::WallTime now = core.wall_now();
  const tk::WallTime at = *core.waiting_for;
  const long long left = runtimer::seconds_until(at, now);
  if (left == 0 && auto_start) {
    begin_waited_event(runtimer::StartCause::auto_start);
    return;
  }
  time_str->set(waiting_kind() == "break" ? runtimer::break_text(*core.clock_run(), index, now)
                                          : runtimer::pre_show_text(left));
  // The next tick on the monotonic chain, at the moment the time of day read now puts the next
  // whole second before the start (a second after, once it has passed).
  const auto to_next = left > 0 ? (at - now) - std::chrono::seconds(left - 1) : std::chrono::seconds(1);
  core.wait_chain.start_at(core.wait_chain.now() + std::chrono::duration_cast<std::chrono::nanoseconds>(to_next));
  wait_run = timer_one->after(core.wait_chain.delay_ms(), [this] { wait_tick(); });
  tell_observer();
}

// What the next tick would show, shown now: the wait's tick (which may start the event whose time
// the step reached), else what every count tick redraws from the time of day.
void TimerScreenOne::clock_was_set() {
  if (!timer_exists) return;
  if (core.waiting()) {
    wait_tick();
  } else {
    tell_observer();
  }
}

void TimerScreenOne::begin_waited_event(runtimer::StartCause cause) {
  owner_interp->after_cancel(wait_run);
  time_label->configure({{"-font", time_label_font->name()}});
  screentwo->time_label->configure(
      {{"-font", presentation_fonts ? presentation_fonts->time.name() : time_label_font->name()}});
  set_up_count();
  event_title->set(runtimer::entry_title(start_event));
  next_title->set(index + 1 < schedule_length
                      ? "NEXT: " + runtimer::entry_title(schedule[static_cast<std::size_t>(index) + 1])
                      : "NEXT: NONE");
  core.start_event(runtimer::allowance_seconds(start_event));
  note_start(cause);
  note_event_date();
  event_time_formatted = time_text(event_time);
  time_str->set(event_time_formatted);
  if (index > 0) {
    previous_button->configure({{"-state", tk::ACTIVE}});
    previous_event_bind = timer_one->bind("<Left>", [this](const tk::Event&) { run_command(RunCommand::previous); });
  }
  if (index >= schedule_length - 1) {
    next_button->configure({{"-state", tk::DISABLED}});
    timer_one->unbind("<Right>", next_event_bind);
  }
  if (selected_mode == "Count Down") {
    count_down();
  } else {
    count_up();
  }
  focus_control();
}

// Right and space start the event waiting; before its planned start, the show's first one only
// after the operator says so.
bool TimerScreenOne::clock_command(RunCommand command) {
  if (!core.waiting() || (command != RunCommand::next && command != RunCommand::pause && command != RunCommand::toggle))
    return false;
  const tk::WallTime now = core.wall_now();
  const long long left = runtimer::seconds_until(*core.waiting_for, now);
  if (left > 0 && waiting_kind() == "pre_show") {
    const std::string question = "Start \"" + runtimer::entry_title(start_event) + "\" now, " +
                                 runtimer::duration_text(left) + " before its planned start?";
    const std::string answer =
        owner_interp->call({"tk_messageBox", "-parent", timer_one->path(), "-type", "yesno", "-icon", "question",
                            "-default", "no", "-title", "Start early", "-message", question});
    // Its own time may have come while the question stood.
    if (answer != "yes" || !timer_exists || !core.waiting()) return true;
  }
  begin_waited_event(std::exchange(next_start_cause, runtimer::StartCause::key));
  return true;
}

void TimerScreenOne::watch_hard_start() {
  const std::optional<runtimer::ClockRun>& clock = core.clock_run();
  if (!clock || !timer_exists) return;
  std::optional<runtimer::MustStart> due;
  if (core.on_schedule() && !core.waiting() && core.run_start)
    due = runtimer::must_start(*clock, index, core.wall_now());
  const std::string warning = due ? runtimer::must_start_text(*clock, *due) : "";
  if (warning != clock_warning_text) {
    clock_warning_text = warning;
    // The warning stage's colours, as the time wears them once it is near its end.
    if (due) {
      status_label->configure({{"-background", stages.warning_colour}, {"-foreground", "black"}});
    } else {
      status_label->configure({{"-background", timer_foreground}, {"-foreground", selected_theme}});
    }
  }
  if (!due || !runtimer::moves_on_by_itself(*due, grace) || moved_by_itself == due->position) return;
  moved_by_itself = due->position;
  // Out of the tick that found it: the move ends that tick's chain.
  wait_run = timer_one->after(0, [this] {
    if (timer_exists && index + 1 == moved_by_itself) run_command(RunCommand::next, runtimer::StartCause::auto_start);
  });
}

// The record of an event on the clock carries the date it began: past midnight, the next day's.
void TimerScreenOne::note_event_date() {
  if (core.clock_run() && core.event_began) date = Value(format_date(local_date(epoch_seconds(*core.event_began))));
}

}  // namespace kelvo
