// Inside the Tk layer only: the commands made for one window, released when it is destroyed.
#pragma once

#include <string>
#include <vector>

#include "tk/interp.h"

namespace kelvo::tk {

struct Interp::WindowTies {
  Interp* owner;
  std::string path;
  std::vector<std::string> commands;
};

}  // namespace kelvo::tk
