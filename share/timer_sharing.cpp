#include "share/timer_sharing.h"

#include <tcl.h>

#include <algorithm>
#include <exception>

#include "platform/timer_look.h"
#include "runtimer/timer_screen_one.h"
#include "runtimer/timer_screen_two.h"
#include "tk/interp.h"
#include "tk/text.h"

namespace kelvo::share {

namespace {
// The time-up look, as set_up_time_up and time_up draw it.
constexpr const char* time_up_red = "red";
constexpr const char* time_up_black = "black";
}  // namespace

TimerState timer_state(const TimerScreenOne& t) {
  TimerState s;
  if (!t.timer_exists || !TimerScreenOne::time_str) return s;
  s.running = true;
  s.title = TimerScreenOne::event_title->get();
  s.time_text = TimerScreenOne::time_str->get();
  s.next = TimerScreenOne::next_title->get();
  s.labels = t.selected_labels;
  // Each tick shows its value and then moves on: the value shown is one step back.
  s.time_up = t.time_up_t > 0;
  if (s.time_up) {
    s.seconds = t.time_up_t - 1;
  } else if (t.selected_mode == "Count Down") {
    s.seconds = t.event_time + 1;
  } else {
    s.seconds = t.count_up_time - 1;
  }
  s.paused = t.pause_value;
  s.stage = t.stage_shown();
  bool on_an_event = t.index >= 0 && t.index <= t.schedule_length - 1;
  s.can_previous = on_an_event && t.index > 0;
  s.waiting = t.waiting_kind();
  // Next starts an event waiting for its planned start, the last one too.
  s.can_next = on_an_event && (t.index < t.schedule_length - 1 || !s.waiting.empty());
  s.sign = s.time_up && t.time_up_sign != "None" ? t.time_up_sign : "";
  if (t.message) s.message = tk::shown_text(t.message->text());  // as the windows show it
  // The title and next labels wear the inverse of the time label's colours until time is up.
  s.colours.next_foreground = t.selected_theme;
  s.colours.next_background = t.timer_foreground;
  if (s.time_up) {
    s.colours.title_foreground = t.time_label_fg;
    s.colours.title_background = time_up_red;
    s.colours.time_foreground = time_up_red;
    s.colours.time_background = time_up_black;
  } else {
    s.colours.title_foreground = t.selected_theme;
    s.colours.title_background = t.timer_foreground;
    // The stage's colour or the paused dimming, as the presentation window's time wears it.
    const tk::Label& time = t.screentwo && t.screentwo->time_label ? *t.screentwo->time_label : *t.time_label;
    s.colours.time_foreground = time.cget("-foreground");
    s.colours.time_background = t.selected_theme;
  }
  if (const platform::timer_look::ProgressBars* bars = t.stage_bars(); bars && bars->shown()) {
    s.bar = {true, bars->used(), bars->colour()};
  }
  if (std::optional<runtimer::Standing> standing = t.standing()) {
    auto epoch_seconds = [](runtimer::WallTime at) {
      return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    };
    s.behind_seconds = standing->behind;
    s.planned_end = epoch_seconds(standing->planned_end);
    s.projected_end = epoch_seconds(standing->projected_end);
    s.standing = runtimer::standing_text(*standing);
  }
  s.notice = t.brief_notice();
  s.clock_warning = t.clock_warning();
  // The seconds the stages count down, and the stage they reached: the figures the time wears.
  s.remaining = s.time_up ? -s.seconds : t.seconds_left();
  switch (t.count_stage_shown()) {
    case platform::timer_look::StageReached::counting: s.count_stage = CountStage::counting; break;
    case platform::timer_look::StageReached::warning: s.count_stage = CountStage::warning; break;
    case platform::timer_look::StageReached::danger: s.count_stage = CountStage::danger; break;
  }
  auto epoch = [](const std::optional<runtimer::WallTime>& at) -> std::optional<long long> {
    if (!at) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(at->time_since_epoch()).count();
  };
  const std::vector<runtimer::EventTimes> times = t.core.event_times();
  for (std::size_t i = 0; i < times.size() && i < t.schedule.size(); ++i) {
    const runtimer::EventTimes& e = times[i];
    const ScheduleEntry& entry = t.schedule[i];
    s.events.push_back({entry.size() > 2 ? entry[2].display() : std::string(), epoch(e.planned_start),
                        e.planned_seconds, e.given_seconds, epoch(e.started), epoch(e.left),
                        static_cast<int>(i) == t.index});
  }
  return s;
}

TimerSharing::TimerSharing(ShareServer& shared, tk::Interp& tcl) : server(shared), interp(tcl) {
  Tcl_CreateFileHandler(server.wake_fd(), TCL_READABLE, &TimerSharing::commands_ready, this);
  server.publish(TimerState{});
}

TimerSharing::~TimerSharing() {
  Tcl_DeleteFileHandler(server.wake_fd());
  if (going_on) Tcl_DeleteTimerHandler(static_cast<Tcl_TimerToken>(going_on));
  timer_gone();
}

void TimerSharing::attach(TimerScreenOne& t) {
  if (timer && timer != &t && timer->observer == this) timer->observer = nullptr;
  timer = &t;
  timer->observer = this;
  shown_changed();
}

void TimerSharing::share(TimerScreenOne* t) {
  timer = t;
  shown_changed();
}

void TimerSharing::shown_changed() { server.publish(timer ? timer_state(*timer) : TimerState{}); }

void TimerSharing::timer_gone() noexcept {
  if (!timer) return;
  if (timer->observer == this) timer->observer = nullptr;
  timer = nullptr;
  try {
    server.publish(TimerState{});
  } catch (const std::exception&) {
    // Out of memory for the snapshot: the pages keep the last state until the next timer.
  }
}

namespace {
const runtimer::CommandAnswer no_timer{false, "No schedule timer is open."};
}  // namespace

runtimer::CommandAnswer TimerSharing::run(TimerCommand command, const std::string& text) {
  if (!timer || !timer->timer_exists) return no_timer;
  TimerScreenOne& t = *timer;
  runtimer::CommandAnswer said;
  switch (command) {
    // The control window's own table says what runs and what is refused, and why.
    case TimerCommand::previous:
      said = t.run_command(runtimer::RunCommand::previous, runtimer::StartCause::page);
      break;
    case TimerCommand::next: said = t.run_command(runtimer::RunCommand::next, runtimer::StartCause::page); break;
    case TimerCommand::pause: said = t.run_command(runtimer::RunCommand::pause, runtimer::StartCause::page); break;
    case TimerCommand::resume: said = t.run_command(runtimer::RunCommand::resume, runtimer::StartCause::page); break;
    case TimerCommand::toggle: said = t.run_command(runtimer::RunCommand::toggle, runtimer::StartCause::page); break;
    // Minutes go together (merged_minutes), asking the same table in adjust_minutes.
    case TimerCommand::add_minute: return adjust_minutes(1);
    case TimerCommand::subtract_minute: return adjust_minutes(-1);
    case TimerCommand::show_message:
      if (t.message) t.message->show(text);
      break;
    case TimerCommand::clear_message:
      if (t.message) t.message->clear();
      break;
  }
  shown_changed();
  return said;
}

runtimer::CommandAnswer adjust_minutes(TimerScreenOne& t, tk::Interp& interp, int minutes) {
  if (!t.timer_exists) return no_timer;
  if (minutes == 0) return {};
  const runtimer::RunCommand command =
      minutes > 0 ? runtimer::RunCommand::add_minute : runtimer::RunCommand::subtract_minute;
  if (!runtimer::answer(command, t.core).runs) {
    return t.run_command(command);  // refused as the table says, in the same words as to every caller
  }
  if (minutes > 0) {
    // The add menu's way: its variable holds the minutes, add_time reads them.
    t.add_option->set(minutes);
    t.add_time();
  } else {
    // As the subtract menu: never more than the whole minutes still to count but one.
    minutes = std::min(-minutes, t.event_time / 60 - 1);
    if (minutes <= 0) return runtimer::answer(command, t.core);
    if (!t.subract_option) t.subract_option = std::make_unique<tk::IntVar>(interp);
    t.subract_option->set(minutes);
    t.subtract_time();
  }
  return {};
}

runtimer::CommandAnswer TimerSharing::adjust_minutes(int minutes) {
  if (!timer || !timer->timer_exists) return no_timer;
  runtimer::CommandAnswer said = share::adjust_minutes(*timer, interp, minutes);
  shown_changed();
  return said;
}

void TimerSharing::answer(const ReceivedCommand& command, const runtimer::CommandAnswer& said) {
  if (said.runs) {
    server.ran(command);
  } else {
    server.refuse(command, said.refusal);
  }
}

bool TimerSharing::shows_whole(const std::string& text) const {
  if (!timer || !timer->timer_exists || !timer->message) return true;  // nothing to show it on: run() does nothing
  return timer->message->shows_whole(text);
}

int TimerSharing::merged_minutes(std::vector<ReceivedCommand>& taken, std::vector<bool>& counted) {
  // The seconds still to count as each command in turn would leave them.
  int seconds = timer && timer->timer_exists ? timer->event_time : 0;
  int minutes = 0;
  while (true) {
    if (waiting.empty()) {
      if (std::optional<ReceivedCommand> c = server.take_command()) waiting.push_back(std::move(*c));
    }
    if (waiting.empty()) break;
    const ReceivedCommand& c = waiting.front();
    const int asked = std::max(c.minutes, 1);
    if (c.command == TimerCommand::add_minute) {
      seconds += 60 * asked;
      minutes += asked;
      counted.push_back(true);
    } else if (c.command == TimerCommand::subtract_minute) {
      // As the subtract menu: never more than the whole minutes still to count but one.
      const int taken_away = std::min(asked, seconds / 60 - 1);
      counted.push_back(taken_away > 0);
      if (taken_away > 0) {
        seconds -= 60 * taken_away;
        minutes -= taken_away;
      }
    } else {
      break;
    }
    taken.push_back(std::move(waiting.front()));
    waiting.pop_front();
  }
  return minutes;
}

void TimerSharing::drain() {
  const auto start = std::chrono::steady_clock::now();
  do {
    if (waiting.empty()) {
      std::optional<ReceivedCommand> c = server.take_command();
      if (!c) break;
      waiting.push_back(std::move(*c));
    }
    const TimerCommand command = waiting.front().command;
    if (command == TimerCommand::add_minute || command == TimerCommand::subtract_minute) {
      std::vector<ReceivedCommand> taken;
      std::vector<bool> counted;
      const runtimer::CommandAnswer said = adjust_minutes(merged_minutes(taken, counted));
      for (std::size_t i = 0; i < taken.size(); ++i) {
        if (said.runs && !counted[i]) {
          // A minute the time could not give: the table's words for it as the run stands now.
          runtimer::CommandAnswer none = timer && timer->timer_exists
                                             ? runtimer::answer(runtimer::RunCommand::subtract_minute, timer->core)
                                             : no_timer;
          if (none.runs) none = {false, "No whole minute left to take away."};
          answer(taken[i], none);
        } else {
          answer(taken[i], said);
        }
      }
    } else {
      ReceivedCommand c = std::move(waiting.front());
      waiting.pop_front();
      if (c.command == TimerCommand::show_message && !shows_whole(c.text)) {
        server.refuse(c, std::string(runtimer::message_too_long));
      } else {
        answer(c, run(c.command, c.text));
      }
    }
  } while (std::chrono::steady_clock::now() - start < slice);
}

void TimerSharing::go_on(void* data) {
  auto* self = static_cast<TimerSharing*>(data);
  self->going_on = nullptr;
  commands_ready(data, 0);
}

void TimerSharing::commands_ready(void* data, int) {
  auto* self = static_cast<TimerSharing*>(data);
  try {
    self->drain();
  } catch (const std::exception& e) {
    // Reported as any failing Tk callback is; the next command still runs.
    Tcl_SetObjResult(self->interp.raw(), Tcl_NewStringObj(e.what(), -1));
    Tcl_BackgroundException(self->interp.raw(), TCL_ERROR);
  }
  // The server's queue keeps its descriptor readable; what was taken from it waits here, for a
  // later turn of the event loop.
  if (!self->waiting.empty() && !self->going_on) {
    self->going_on = Tcl_CreateTimerHandler(0, &TimerSharing::go_on, self);
  }
}

}  // namespace kelvo::share
