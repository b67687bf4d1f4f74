// Joins the sharing server to the schedule timer on the GUI thread: every change of what the
// timer shows goes out as a snapshot, and the controllers' commands run on the Tk event loop
// as the control window's keys and buttons would.
#pragma once

#include <chrono>
#include <deque>
#include <vector>

#include "host/timer_observer.h"
#include "runtimer/run_commands.h"
#include "share/share_server.h"
#include "share/timer_state.h"

namespace kelvo {

class TimerScreenOne;

namespace tk {
class Interp;
}

namespace share {

// What the timer's windows show now, as the pages show it.
TimerState timer_state(const TimerScreenOne& timer);

// Minutes added (> 0) or taken away (< 0) as one change, and stored once, as the add and
// subtract menus would: refused in the table's words where the menus would refuse it, and no
// more taken away than the whole minutes still to count but one. The answer says why nothing
// changed when nothing did.
runtimer::CommandAnswer adjust_minutes(TimerScreenOne& timer, tk::Interp& interp, int minutes);

class TimerSharing final : public TimerObserver {
 public:
  // Watches the server's commands from the event loop of interp; publishes "no timer" at once.
  TimerSharing(ShareServer& server, tk::Interp& interp);
  ~TimerSharing();  // stops watching, and lets go of the timer; never throws
  TimerSharing(const TimerSharing&) = delete;
  TimerSharing& operator=(const TimerSharing&) = delete;

  // Shares this timer from now on, in place of any before it, as its observer.
  void attach(TimerScreenOne& timer);
  // Shares this timer (or none) for an owner that observes it itself and passes the news on.
  void share(TimerScreenOne* timer);
  TimerScreenOne* attached() const { return timer; }

  void shown_changed() override;
  void timer_gone() noexcept override;

  // As the key or button would: a command the control window would not take now does nothing,
  // and the answer says why. show_message shows text as the control window's entry would.
  runtimer::CommandAnswer run(TimerCommand command, const std::string& text = {});
  // Minutes added (> 0) or taken away (< 0) as one change, and stored once: what a run of
  // add_minute and subtract_minute commands leaves, each taken or refused as run() would.
  runtimer::CommandAnswer adjust_minutes(int minutes);

  // The longest the commands waiting run for at one time, before the event loop (the timer's
  // ticks, the windows' keys) gets its turn again.
  static constexpr std::chrono::milliseconds slice{5};

 private:
  static void commands_ready(void* data, int mask);
  static void go_on(void* data);
  void drain();
  // The net minutes of the add_minute and subtract_minute commands at the front of waiting,
  // which it moves to taken; each subtract_minute counted only where run() would take it, and
  // marked in counted.
  int merged_minutes(std::vector<ReceivedCommand>& taken, std::vector<bool>& counted);
  // The answer goes back where the command came from.
  void answer(const ReceivedCommand& command, const runtimer::CommandAnswer& said);
  // A message from a page is shown only where the presentation window shows it whole: the
  // speaker never reads a cut one.
  bool shows_whole(const std::string& text) const;
  ShareServer& server;
  tk::Interp& interp;
  TimerScreenOne* timer = nullptr;
  std::deque<ReceivedCommand> waiting;  // taken from the server, not yet run
  void* going_on = nullptr;             // the Tcl timer that runs the rest in a later turn
};

}  // namespace share
}  // namespace kelvo
