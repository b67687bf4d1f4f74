// kelvo: the main window that keeps schedules and runs the timers.
#include <cstdio>
#include <cstdlib>

#include "platform/window_manager.h"
#include "tk/interp.h"
#include "tk/toplevel.h"

int main() {
  if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
    std::fprintf(stderr, "kelvo: no display found: run it from a graphical desktop session (DISPLAY is not set)\n");
    return 1;
  }
  try {
    kelvo::tk::Interp interp;
    kelvo::tk::Toplevel root = kelvo::tk::Toplevel::existing(interp, ".");
    root.title("Kelvo");
    for (const std::string& sequence : kelvo::platform::quit_sequences(interp)) {
      root.bind(sequence, [&](const kelvo::tk::Event&) { root.destroy(); });
    }
    interp.mainloop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvo: %s\n", e.what());
    return 1;
  }
  return 0;
}
