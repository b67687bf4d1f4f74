// TimerScreenOne's commands: the one entry of the keys, the buttons and the pages, and the
// time adjustments they and the menus make.
#include "runtimer/timer_screen_one.h"

#include <memory>

#include "runtimer/schedule_entries.h"

namespace kelvo {

using runtimer::allowance_seconds;
using runtimer::entry_field;
using runtimer::entry_title;
using runtimer::optional_field;
using runtimer::RunCommand;

// Asks runtimer::answer first, so a refused command shows its reason and returns before any of the
// actions below runs. The answer goes back to the caller either way.
runtimer::CommandAnswer TimerScreenOne::run_command(RunCommand command) {
  if (!timer_exists) return {false, "The timer is closed."};
  runtimer::CommandAnswer said = runtimer::answer(command, core);
  if (!said.runs) {
    show_brief_notice(said.refusal);
    focus_control();
    return said;
  }
  switch (command) {
    case RunCommand::previous: next_event(decrement); break;
    case RunCommand::next: next_event(increment); break;
    case RunCommand::pause:
    case RunCommand::resume:
    // All three end in the same call; no distinction between them is made here.
    case RunCommand::toggle: pause_event(); break;
    case RunCommand::add_minute:
      // The add menu's way: its variable holds the minutes, add_time reads them.
      add_option->set(1);
      add_time();
      break;
    case RunCommand::subtract_minute:
      // pre_subtract_time creates this variable for the menu, and a command can arrive before that
      // has run.
      if (!subract_option) subract_option = std::make_unique<tk::IntVar>(*owner_interp);
      subract_option->set(1);
      subtract_time();
      break;
    case RunCommand::plus_minute:
      add_one_minute();
      // add_one_minute does not store the run itself, unlike add_time, so it is done here.
      store_run_state();
      break;
    case RunCommand::minus_minute:
      subtract_one_minute();
      store_run_state();
      break;
  }
  return said;
}

void TimerScreenOne::add_time() {
  // May add less than was chosen, as minutes_that_fit cuts the amount to what the event can still
  // take.
  core.add_minutes(minutes_that_fit(add_option->get()));
  fit_time_to(event_time);
  tell_observer();
  focus_control();
  store_run_state();
}

void TimerScreenOne::add_one_minute() {
  if (!timer_exists || index > schedule_length - 1) return;
  // The notice has already been shown by minutes_that_fit when nothing fits.
  if (minutes_that_fit(1) == 0) return;
  switch (core.add_one_minute()) {
    case runtimer::MinuteChange::refused: return;
    case runtimer::MinuteChange::counting: fit_time_to(event_time); break;
    case runtimer::MinuteChange::overtime_goes_on: break;
    // Overtime has ended, so the normal count is set up and started again.
    case runtimer::MinuteChange::back_to_counting: back_to_counting(); return;
  }
  tell_observer();
}

void TimerScreenOne::subtract_one_minute() {
  if (!timer_exists) return;
  if (core.subtract_one_minute() != runtimer::MinuteChange::refused) tell_observer();
}

void TimerScreenOne::back_to_counting() {
  // Without this the pending time_up_tick would still fire and schedule itself again beside the
  // new count.
  owner_interp->after_cancel(time_up_run);
  core.leave_overtime();
  set_up_count();
  event_title->set(entry_title(start_event));
  // set_up_time_up removed the space binding and disabled the pause button; both are restored
  // before counting resumes.
  pause_event_bind = timer_one->bind("<space>", [this](const tk::Event& e) { pause_key(e); });
  pause_button->configure({{"-state", tk::ACTIVE}, {"-text", "PAUSE"}});
  fit_time_to(event_time);
  if (selected_mode == "Count Down") {
    count_down();
  } else {
    count_up();
  }
}

void TimerScreenOne::pre_subtract_time(const tk::Event*) {
  subtract_menu.emplace(*subtract_button, tk::Options{{"-tearoff", 0}});
  subtract_button->configure({{"-menu", subtract_menu->path()}});
  // Has to exist before the loop, whose menu entries are tied to it and whose callback reads the
  // choice from it.
  subract_option = std::make_unique<tk::IntVar>(*owner_interp);

  for (int v : core.subtract_options()) {
    subtract_menu->add_radiobutton(std::to_string(v), *subract_option, v, [this] { subtract_time(); });
  }
}

void TimerScreenOne::subtract_time() {
  // With no variable yet, the amount is 0 minutes.
  core.subtract_minutes(subract_option ? subract_option->get() : 0);
  tell_observer();
  focus_control();
  store_run_state();
}

int TimerScreenOne::minutes_that_fit(int minutes) {
  // If 10 are asked for and core allows 4, the notice appears and 4 is returned; callers must use
  // the result, not their own figure.
  const int fit = core.minutes_that_fit(minutes);
  if (fit < minutes) {
    show_brief_notice("No more minutes added: an event is given at most " + std::to_string(max_minutes) + " minutes.");
  }
  return fit;
}

}  // namespace kelvo
