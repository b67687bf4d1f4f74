// Who else wants to know what a timer shows: told after each change, asked nothing back.
#pragma once

namespace kelvo {

class TimerObserver {
 public:
  // After the title, time, next line, colours or pause of the timer changed, or it closed.
  virtual void shown_changed() = 0;
  // The timer object is going away: drop every pointer to it. Never throws.
  virtual void timer_gone() noexcept = 0;

 protected:
  ~TimerObserver() = default;
};

}  // namespace kelvo
