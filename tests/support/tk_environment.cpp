/*
 * Gives the window tests one interpreter for the whole process, made at first use, and turns its
 * event loop by hand because no main loop runs here. Callback errors go into a shared list instead
 * of a dialog. The pump functions process events through that interpreter, and the key helper
 * keeps it turning while xdotool runs. The fixture empties the list before a test; afterwards it
 * destroys windows and timers, then reports whatever the list still holds as failures.
 */
#include "tests/support/tk_environment.h"

#include <unistd.h>

#include <memory>
#include <thread>

#include "tk/toplevel.h"

namespace kelvo::test {

namespace {

std::unique_ptr<tk::Interp>& interp_slot() {
  static std::unique_ptr<tk::Interp> slot;
  return slot;
}

}  // namespace

std::vector<BackgroundError>& background_errors() {
  static std::vector<BackgroundError> errors;
  return errors;
}

tk::Interp& interp() {
  auto& slot = interp_slot();
  if (!slot) {
    slot = std::make_unique<tk::Interp>();
    slot->set_background_error_handler([](const std::string& message, const std::string& info) {
      background_errors().push_back({message, info});
    });
    // The root window is hidden rather than destroyed: destroying "." would take every other
    // window of the application with it.
    slot->call({"wm", "withdraw", "."});
  }
  return *slot;
}

bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so one that already holds succeeds even with a zero
  // timeout. The deadline is read between events, so a slow handler can overrun it.
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    if (!interp().do_one_event(false)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  // A condition that stays false turns the timeout into the full duration.
  pump_until([] { return false; }, duration);
}

void take_x_events() { interp().update(); }

void pump_once() {
  if (!interp().do_one_event(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int run_program(const std::vector<std::string>& argv) { return run_and_wait(argv, pump_once); }

void press_keys_in_window(const std::string& window_title, const std::vector<std::string>& keys) {
  interp().update();
  ASSERT_EQ(run_program({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + window_title + "$",
                         "windowactivate", "--sync", "%1"}),
            0)
      << "xdotool could not reach the window " << window_title;
  // Typed into the focused window rather than sent to the found one: a key that closes the
  // window (Escape) would leave xdotool sending the rest of the keystroke to a window gone.
  std::vector<std::string> argv{"xdotool", "key", "--delay", "30"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  ASSERT_EQ(run_program(argv), 0) << "xdotool could not type into the window " << window_title;
  take_x_events();
}

namespace {

std::string placed_bar(const tk::Widget& window) {
  std::vector<std::string> placed = interp().split_list(interp().call({"place", "slaves", window.path()}));
  // Several placed children give "" just as none does, so the callers then report "" and 0.
  return placed.size() == 1 ? placed[0] : std::string();
}

}  // namespace

std::string placed_bar_colour(const tk::Widget& window) {
  std::string bar = placed_bar(window);
  return bar.empty() ? "" : interp().call({bar, "cget", "-background"});
}

double placed_bar_width(const tk::Widget& window) {
  std::string bar = placed_bar(window);
  if (bar.empty()) return 0;
  return std::stod(interp().call({"dict", "get", interp().call({"place", "info", bar}), "-relwidth"}));
}

void TkTest::SetUp() {
  interp();
  background_errors().clear();
  ASSERT_EQ(chdir(KELVO_RESOURCE_DIR), 0);
}

void TkTest::TearDown() {
  tk::Interp& in = interp();
  for (const std::string& child : in.split_list(in.call({"winfo", "children", "."}))) {
    in.call({"destroy", child});
  }
  // A timer left pending would fire in a later test, with captures from a test that has ended.
  for (const std::string& id : in.split_list(in.call({"after", "info"}))) in.call({"after", "cancel", id});
  // Runs what the destruction queued, so that errors raised there are in the list before it is
  // read.
  in.update();
  for (const BackgroundError& e : background_errors())
    ADD_FAILURE() << "background error: " << e.message << "\n" << e.info;
  background_errors().clear();
}

void TkTest::expect_background_errors(const std::vector<std::string>& messages) {
  std::vector<std::string> got;
  for (const BackgroundError& e : background_errors()) got.push_back(e.message);
  EXPECT_EQ(got, messages);
  background_errors().clear();
}

}  // namespace kelvo::test
