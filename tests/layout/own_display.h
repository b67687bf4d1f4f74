// A test that needs a monitor layout of its own runs itself again in a virtual display made for
// it (scripts/headless.sh with KELVO_MONITORS), and passes or fails with what it did there.
#pragma once

#include <string>

namespace kelvo::test {

// True inside the display made for these monitors ("WxH+X+Y ...", the first one primary).
bool in_own_display(const std::string& monitors);
// Runs the current test in a new display with these monitors and an X screen of screen
// ("WxH", empty for the monitors' union); fails unless it passes there.
void run_in_own_display(const std::string& monitors, const std::string& screen = {});

}  // namespace kelvo::test
