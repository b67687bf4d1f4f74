// Rules both timers share for what they show: the time text, the font sizes and where a window goes.
#pragma once

#include <cstdio>
#include <string>

#include "host/monitor_area.h"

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

// The widest screen the table below was made for, in pixels.
inline constexpr int full_hd_width = 1920;

// Sizes from the width in pixels of the screen the time label is on: a table up to full HD, and
// above it the table's top row grown in proportion to the width, so the time takes the same share
// of a 4K screen as of a full-HD one. keep_full_hd keeps the top row on wider screens too.
inline FontSizes font_sizes_for_screen_width(int screen_width, bool keep_full_hd = false) {
  if (screen_width > full_hd_width && !keep_full_hd) {
    // In 64 bits: an absurd width must not overflow the product.
    auto grown = [&](long long size) { return static_cast<int>(size * screen_width / full_hd_width); };
    return {grown(330), grown(80)};
  }
  int t = screen_width / 5;
  if (t >= 305) return {330, 80};
  if (t >= 250) return {300, 70};
  return {250, 60};
}

// The "WxH+X+Y" text Tk's wm geometry takes, filling the area.
inline std::string window_geometry(const MonitorArea& area) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%dx%d%+d%+d", area.width, area.height, area.x, area.y);
  return buffer;
}

// What is left inside a zoomed window on the monitor once the window manager's frame (title bar,
// borders) is drawn: its exact size is known only after the window is mapped, so room is kept
// for the frames of common window managers.
inline MonitorArea zoomed_window_room(const MonitorArea& monitor) {
  return {monitor.x, monitor.y, monitor.width - 16, monitor.height - 64};
}

}  // namespace kelvo
