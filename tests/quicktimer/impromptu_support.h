// What the impromptu timer's tests share: the settings it is opened with, a fixture with a
// recording host, and ways to bring a timer into each of its states.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "quicktimer/impromptu_screen_one.h"
#include "tests/support/recording_host.h"
#include "tests/support/stepped_clock.h"
#include "tests/support/timer_settings.h"
#include "tests/support/tk_environment.h"

namespace kelvo::test {

struct ImpromptuSettings : TimerSettings {
  std::string time_up_text = "TIME UP";
};

enum class TimerState { entry, running, paused, overtime };
std::string state_name(TimerState state);
inline void PrintTo(TimerState state, std::ostream* out) { *out << state_name(state); }

// Runs every handler bound to the sequence on the window, as Tk does on the key (without
// needing the X focus); returns how many ran.
int fire(const tk::Widget& window, std::string_view sequence);
// Handlers bound to the sequence on the window.
int handler_count(const tk::Widget& window, std::string_view sequence);
// Our Tk timer callbacks still pending.
std::size_t pending_ticks();
bool is_pending(const std::string& tick_id);
// Runs a pending tick now, as Tk does when it fires, and takes it off Tk's queue.
void fire_tick(const std::string& tick_id);
// The pack order of a window's children.
std::vector<std::string> packed(const tk::Widget& window);
// The windows of the application (children of the root).
std::vector<std::string> toplevels();

class ImpromptuTest : public TkTest {
 protected:
  void TearDown() override;
  std::unique_ptr<ImpromptuScreenOne> open(const ImpromptuSettings& settings = {});
  // Dials minutes with Up and starts with space, through the bound handlers.
  void start(ImpromptuScreenOne& one, int minutes);
  // Runs ticks directly (never waits for Tk to fire them), in place of the pending one and one
  // second apart on the chains' clock, so the chain's deadline stays where a real tick leaves it.
  void count_down_ticks(ImpromptuScreenOne& one, int ticks);
  void overtime_ticks(ImpromptuScreenOne& one, int ticks);
  void bring_to(ImpromptuScreenOne& one, TimerState state);

  RecordingHost host;
  SteppedClock clock;
};

}  // namespace kelvo::test
