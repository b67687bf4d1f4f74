// What every schedule timer test needs: a host window, a store on a temporary file, the display
// settings with plain defaults, and a few readers of Tk state.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo_db/kelvo_db.h"
#include "runtimer/timer_screen_one.h"
#include "tests/platform/session_bus.h"
#include "tests/support/recording_host.h"
#include "tests/support/stepped_clock.h"
#include "tests/support/timer_settings.h"
#include "tests/support/tk_environment.h"

namespace kelvo::test {

struct Settings : TimerSettings {
  std::string selected_labels = "Title, Time, Next";
  std::string time_up_text = "TIME IS UP";
};

// An event as the host hands it over: {position, id, title, time, category}.
struct Entry {
  Value title;
  Value minutes;
};
std::vector<ScheduleEntry> schedule_of(const std::vector<Entry>& events);

class RunTimerTest : public TkTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens a timer on the schedule at position start; the fixture closes it after the test.
  TimerScreenOne& open(const std::vector<Entry>& events, const Settings& settings = {}, int start = 0);
  TimerScreenOne& open_entries(const ScheduleEntry& selected_row, const std::vector<ScheduleEntry>& schedule,
                               const Settings& settings = {}, const std::optional<RunState>& resume = std::nullopt);

  // Runs n count ticks as their timer callbacks would (the armed one is cancelled first), each
  // one second after the last on the chains' clock, so the tick armed after them is due a
  // second later as after a real tick.
  void count_ticks(int n);
  void overtime_ticks(int n);

  std::vector<AnalysisRecord> records();

  const Value date = "2024-05-17";
  TempFolder folder;
  std::optional<KelvoDb> store;
  std::optional<RecordingHost> host;
  std::unique_ptr<TimerScreenOne> timer;
  SteppedClock clock;
};

// Tk state read back without script.
std::string state_of(const tk::Widget& widget);
bool key_bound(const tk::Widget& window, const std::string& sequence);
// The given labels in the order their window packs them; unpacked ones are left out.
std::vector<std::string> packed(const tk::Toplevel& window, const tk::Label& title, const tk::Label& time,
                                const tk::Label& next);
std::vector<std::string> menu_labels(const tk::Menu& menu);
std::size_t pending_callbacks();

// The X server's view, through xdotool and xwininfo. Both timer windows are titled "Timer":
// these reach the control window, the one the window manager manages.
std::string control_window_x_id();
void press_keys_in_control_window(const std::vector<std::string>& keys);
// Gives the X focus to the control window, or to the root window (out of the application).
void focus_control_window();
void focus_another_application();

}  // namespace kelvo::test
