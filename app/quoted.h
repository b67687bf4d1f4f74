// How the main window's lines and messages name a thing: in curly quotes.
#pragma once

#include <string>

namespace kelvo::app {

inline std::string quoted(const std::string& text) { return "“" + text + "”"; }

}  // namespace kelvo::app
