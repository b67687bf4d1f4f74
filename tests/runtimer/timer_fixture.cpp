/*
 * Builds the schedule timer on a temporary store and drives it second by second, by direct calls
 * to its tick methods or by real X key events. SetUp must point sound and the session bus at the
 * test's own folder before a timer is opened, and it makes the store and host that open_entries
 * passes on. The free functions read Tk state through the interpreter, or reach windows through
 * xdotool and xwininfo, which need a running display and window manager.
 */
#include "tests/runtimer/timer_fixture.h"

#include "tests/support/child_process.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/alert_sound.h"
#include "platform/notifier.h"

#include "tk/toplevel.h"

namespace kelvo::test {

// Positions count from 0 and ids from 1, so a test that confuses the two fails: the third event
// becomes {2, 3, title, minutes, "talks"}.
std::vector<ScheduleEntry> schedule_of(const std::vector<Entry>& events) {
  std::vector<ScheduleEntry> schedule;
  for (std::size_t i = 0; i < events.size(); ++i) {
    int position = static_cast<int>(i);
    schedule.push_back({position, position + 1, events[i].title, events[i].minutes, "talks"});
  }
  return schedule;
}

void RunTimerTest::SetUp() {
  TkTest::SetUp();
  // Direct runs as well as ctest's: the alert sound writes to a file in this test's folder instead
  // of a sound card (the device is opened again for each test, so the folder is always there).
  setenv("SDL_AUDIODRIVER", "disk", 0);
  // The last argument 1 replaces the path set by the previous test, which had another folder. The
  // driver and the delay pass 0, so values set by the caller stand.
  setenv("SDL_DISKAUDIOFILE", (folder.path() / "audio.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 0);
  // No notification daemon unless a test starts one: the session bus would start the desktop's own.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder.path() / "no-bus").string()).c_str(), 1);
  platform::close_notifier();
  store.emplace((folder.path() / "kelvodb.db").string());
  host.emplace();
}

void RunTimerTest::TearDown() {
  // The timer was given the store and the host, so it goes first. The store closes later with the
  // fixture's members, before the folder declared ahead of it.
  timer.reset();
  host.reset();
  platform::close_audio();  // the disk driver writes for as long as the device is open
  TkTest::TearDown();
}

// A start outside the schedule gives a row holding only that number: start 2 with two events
// passes ScheduleEntry{2}.
TimerScreenOne& RunTimerTest::open(const std::vector<Entry>& events, const Settings& settings, int start) {
  std::vector<ScheduleEntry> schedule = schedule_of(events);
  bool inside = start >= 0 && start < static_cast<int>(schedule.size());
  ScheduleEntry selected_row = inside ? schedule[static_cast<std::size_t>(start)] : ScheduleEntry{start};
  return open_entries(selected_row, schedule, settings);
}

TimerScreenOne& RunTimerTest::open_entries(const ScheduleEntry& selected_row,
                                           const std::vector<ScheduleEntry>& schedule, const Settings& s,
                                           const std::optional<RunState>& resume) {
  // The new timer is built before the assignment destroys the old one, so a test that opens
  // several resets the pointer in between. If the constructor throws, the pointer keeps its former
  // value.
  timer = std::make_unique<TimerScreenOne>(selected_row, schedule, s.screen_width, s.screen_height, s.selected_theme,
                                           s.selected_font, s.selected_labels, s.selected_mode, s.time_up_text,
                                           s.timer_foreground, s.flash_time_up, s.time_up_sign, s.enable_sound,
                                           s.sound_begins_int, s.extend_screen, date, *store, *host, resume);
  return *timer;
}

// Each tick arms the next, so calling one without cancelling the armed callback would leave two
// chains counting. Opening has already run one tick: count_ticks(12) on a fresh timer brings the
// time used to 13 seconds.
void RunTimerTest::count_ticks(int n) {
  for (int i = 0; i < n; ++i) {
    clock.advance();
    if (timer->selected_mode == "Count Down") {
      timer->timer_one->after_cancel(timer->count_down_run);
      timer->count_down();
    } else {
      timer->timer_one->after_cancel(timer->count_up_run);
      timer->count_up();
    }
  }
}

void RunTimerTest::overtime_ticks(int n) {
  for (int i = 0; i < n; ++i) {
    clock.advance();
    timer->timer_one->after_cancel(timer->time_up_run);
    timer->time_up();
  }
}

std::vector<AnalysisRecord> RunTimerTest::records() { return store->view_analysis(date); }

std::string state_of(const tk::Widget& widget) { return widget.cget("-state"); }

bool key_bound(const tk::Widget& window, const std::string& sequence) {
  return !window.interp().binding_script(window.path(), sequence).empty();
}

// Tk lists the slaves in packing order, which the result keeps; any other packed widget adds no
// name.
std::vector<std::string> packed(const tk::Toplevel& window, const tk::Label& title, const tk::Label& time,
                                const tk::Label& next) {
  std::vector<std::string> names;
  for (const std::string& slave : window.interp().split_list(window.interp().call({"pack", "slaves", window.path()}))) {
    if (slave == title.path()) names.push_back("title");
    if (slave == time.path()) names.push_back("time");
    if (slave == next.path()) names.push_back("next");
  }
  return names;
}

std::vector<std::string> menu_labels(const tk::Menu& menu) {
  std::vector<std::string> labels;
  for (int i = 0; i < menu.entry_count(); ++i) labels.push_back(menu.entry_cget(i, "-label"));
  return labels;
}

// Counts everything scheduled with Tcl's after command, idle callbacks included, not just the
// timer's ticks.
std::size_t pending_callbacks() { return interp().split_list(interp().call({"after", "info"})).size(); }

namespace {

bool all_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// Both windows match the name, but only the control window lacks the override-redirect flag. On
// failure the id is empty, which callers must check.
std::string control_window_x_id() {
  interp().update();
  std::istringstream ids(program_output({"xdotool", "search", "--onlyvisible", "--name", "^Timer$"}));
  for (std::string id; ids >> id;) {
    if (!all_digits(id)) continue;
    if (program_output({"xwininfo", "-id", id}).find("Override Redirect State: no") != std::string::npos) return id;
  }
  ADD_FAILURE() << "no managed window titled Timer";
  return {};
}

// A failed ASSERT returns from this helper only, not from the test, so callers check the effect of
// their keys themselves.
void press_keys_in_control_window(const std::vector<std::string>& keys) {
  std::string id = control_window_x_id();
  ASSERT_FALSE(id.empty());
  std::vector<std::string> argv{"xdotool", "windowactivate", "--sync", id, "key", "--delay", "30"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  ASSERT_EQ(run_program(argv), 0) << "xdotool could not reach the control window";
  take_x_events();
}

void focus_control_window() {
  std::string id = control_window_x_id();
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(run_program({"xdotool", "windowactivate", "--sync", id}), 0);
  // xdotool's success does not mean that Tk has handled the focus event yet, so the event loop
  // runs until Tk reports a focus window.
  ASSERT_TRUE(pump_until([] { return !interp().call({"focus"}).empty(); })) << "the application never got the focus";
}

// A window of another program takes the focus: with the focus on the root window, the window
// manager soon hands it back to ours. The window stays open for the rest of the run.
void focus_another_application() {
  // Static, so later calls reuse the same window; a new one is started only if the program has
  // ended.
  static std::unique_ptr<Child> elsewhere;
  if (!elsewhere || !elsewhere->running()) {
    elsewhere =
        std::make_unique<Child>(std::vector<std::string>{"xmessage", "-title", "Elsewhere", "another application"});
  }
  ASSERT_EQ(run_program({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Elsewhere$", "windowactivate",
                         "--sync", "%1"}),
            0);
  ASSERT_TRUE(pump_until([] { return interp().call({"focus"}).empty(); })) << "the application kept the focus";
}

}  // namespace kelvo::test
