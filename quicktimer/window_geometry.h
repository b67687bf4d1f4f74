// The "WxH+X+Y" text Tk's wm geometry takes.
#pragma once

#include <cstdio>
#include <string>

namespace kelvo::quicktimer {

inline std::string window_geometry(int width, int height, int x, int y) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%dx%d%+d+%d", width, height, x, y);
  return buffer;
}

}  // namespace kelvo::quicktimer
