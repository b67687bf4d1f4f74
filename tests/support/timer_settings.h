// The display settings both timers are opened with in tests: plain defaults, each test changes
// what it is about.
#pragma once

#include <string>

namespace kelvo::test {

struct TimerSettings {
  std::string selected_theme = "navy";
  std::string selected_font = "Helvetica";
  std::string selected_mode = "Count Down";
  std::string timer_foreground = "yellow";
  std::string flash_time_up = "No";
  std::string time_up_sign = "None";
  std::string enable_sound = "None";
  int sound_begins_int = 0;
  std::string extend_screen = "enable";
  int screen_width = 1920;
  int screen_height = 1080;

  // The main display's size as the host passes it.
  void main_display(int width, int height) {
    screen_width = width;
    screen_height = height;
  }
};

}  // namespace kelvo::test
