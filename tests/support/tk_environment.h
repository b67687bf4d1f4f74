// Test support for everything with a window: one interpreter per test executable, a
// background error handler that records instead of opening Tk's modal dialog, and a
// fixture that leaves no window or callback behind.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tk/interp.h"
#include "tk/widget.h"

namespace kelvo::test {

struct BackgroundError {
  std::string message;
  std::string info;
};

tk::Interp& interp();
std::vector<BackgroundError>& background_errors();

// Processes events until pred holds or timeout passes; returns whether pred held.
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
// Processes events for a while (for X round trips, never to wait for a timer tick).
void pump_for(std::chrono::milliseconds duration);
// Handles every event the X server has sent us so far, whatever the machine's load: Tk's update
// makes a round trip to the server (XSync) and handles what came before its reply. Once an X
// client that typed at our windows (xdotool) has ended, its keys are among those events.
void take_x_events();

// One turn of the event loop, or a short sleep when nothing was waiting.
void pump_once();
// Runs a program with an argument vector (no shell) while the event loop keeps turning (xdotool
// waits on our windows); returns its exit status.
int run_program(const std::vector<std::string>& argv);
// Presses keys through the X server at the window with this title (xdotool).
void press_keys_in_window(const std::string& window_title, const std::vector<std::string>& keys);

// The one widget placed in a window (the stages' bar): its background and its width as a part
// of the window's; "" and 0 when none is placed.
std::string placed_bar_colour(const tk::Widget& window);
double placed_bar_width(const tk::Widget& window);

class TkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Fails the test unless exactly these background errors arrived; clears them.
  void expect_background_errors(const std::vector<std::string>& messages);
};

}  // namespace kelvo::test
