// Keeps a one-second tick chain on time: every tick is armed for the next whole second of the
// chain's deadline on the monotonic clock, so the handlers' own run time and the event loop's
// delay do not add up. A tick that wakes late (the event loop stalled, the process was stopped)
// stands for every second that passed, so the count makes one jump to the clock's value
// instead of running each missed tick in a burst.
#pragma once

#include <chrono>
#include <functional>

#include "kelvo_ui_export.h"

namespace kelvo::tk {

class KELVO_UI_EXPORT SecondChain {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  explicit SecondChain(Clock clock = {});

  // The chain's next tick is due now (the first tick of a count, or a resume, runs at once).
  void start();
  // The next tick is due at `due`, which may have passed (an overtime that began during a stall).
  void start_at(TimePoint due);

  // For a tick its timer fired: how many seconds it stands for, at least 1: one when it is on
  // time, one more for every whole second it woke late. The deadline moves on by as many. A tick
  // fired well before its deadline (the wall clock stepped) stands for one and keeps the deadline.
  int seconds_due();
  // For a tick run directly (a start, a resume, a caller of the tick): it stands for one second
  // however late it is. Before its deadline it leaves the deadline where it is; at or after it,
  // the deadline moves to the first whole second of the chain still ahead.
  int one_second();

  // When the first of the seconds last taken was due: the deadline it met, or now for a tick
  // run before its deadline. Second n of them was due n seconds later.
  TimePoint taken_from() const { return taken_from_; }
  // Milliseconds from now to the next tick's deadline, 0 when it is due already.
  int ms_to_deadline() const;
  // What the tick's Tk timer is armed with: ms_to_deadline(), or, while the ticks are run by hand,
  // a day, which no test lasts: the tick stays armed (it can be cancelled, or run by the test)
  // but real time never fires it, so only the test's clock moves the count.
  int delay_ms() const;
  TimePoint deadline() const { return deadline_; }
  TimePoint now() const;

  // The clock all chains use unless given one (tests replace it with a fake). A fake clock that
  // moves only when its test moves it runs the ticks by hand: a tick Tk fired on real time
  // would add a second the fake clock never counted.
  static void set_default_clock(Clock clock, bool ticks_by_hand = false);

 private:
  bool early(TimePoint now) const;
  int take(bool every_second);
  Clock clock_;
  TimePoint deadline_{};
  TimePoint taken_from_{};
};

}  // namespace kelvo::tk
