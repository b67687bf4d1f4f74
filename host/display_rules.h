// Rules both timers share for what they show: the time text and the font sizes.
#pragma once

#include <cstdio>
#include <string>

namespace kelvo {

// Seconds as minutes and seconds, "{:02d}:{:02d}" of s div 60 and s mod 60 (floor
// division); the minutes take more digits when needed (7200 seconds show as 120:00).
inline std::string time_text(long long seconds) {
  long long minutes = seconds / 60;
  long long rest = seconds % 60;
  if (rest < 0) {
    rest += 60;
    minutes -= 1;
  }
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", minutes, rest);
  return buffer;
}

struct FontSizes {
  int time_font_size;
  int title_font_size;
};

// Sizes from the width in pixels of the screen the time label is on.
inline FontSizes font_sizes_for_screen_width(int screen_width) {
  int t = screen_width / 5;
  if (t >= 305) return {330, 80};
  if (t >= 250) return {300, 70};
  return {250, 60};
}

}  // namespace kelvo
