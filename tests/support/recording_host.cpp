/*
 * Records the calls a timer makes on its host: both overrides append to one vector in arrival
 * order and read the real toplevel's -topmost at that moment, so a later change to the window does
 * not alter earlier records.
 */
#include "tests/support/recording_host.h"

#include "tests/support/tk_environment.h"

namespace kelvo::test {

RecordingHost::RecordingHost() : window_(interp()) { window_.title("Kelvo"); }

RecordingHost::~RecordingHost() {
  try {
    // A test may already have destroyed the window.
    if (window_.exists()) window_.destroy();
  } catch (...) {
    // The interpreter may be going: nothing left to destroy then.
  }
}

void RecordingHost::destroy_window1(const tk::Event* event) {
  calls_.push_back(
      {"destroy_window1", event != nullptr ? event->keysym : std::string(), window_.attribute("-topmost")});
}

void RecordingHost::run_button_state(std::string_view state) {
  calls_.push_back({"run_button_state", std::string(state), window_.attribute("-topmost")});
}

std::size_t RecordingHost::count(const std::string& name) const {
  std::size_t n = 0;
  for (const Call& c : calls_) n += c.name == name;
  return n;
}

}  // namespace kelvo::test
