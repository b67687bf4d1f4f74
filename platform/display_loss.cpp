#include "platform/display_loss.h"

#include <X11/Xlib.h>
#include <tk.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kelvo::platform {
namespace {

struct Hook {
  std::size_t id;
  LastWords work;
};

std::vector<Hook>& hooks() {
  static std::vector<Hook> registered;
  return registered;
}

std::size_t next_id = 0;
std::string program_name = "kelvo";

// Xlib calls this once the connection is gone and exits itself should it return.
int on_io_error(Display* display) {
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  std::fprintf(stderr, "%s: lost the connection to the display %s (the X server went away); ending now\n",
               program_name.c_str(), name != nullptr ? name : "");
  // A copy: a hook that unregisters itself must not pull the vector from under the loop.
  const std::vector<Hook> work = hooks();
  for (const Hook& hook : work) {
    try {
      const std::string problem = hook.work();
      if (!problem.empty()) std::fprintf(stderr, "%s: %s\n", program_name.c_str(), problem.c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", program_name.c_str(), e.what());
    } catch (...) {
      // Nothing to name; the others still get their turn.
    }
  }
  std::fflush(stderr);
  // Every store write has committed already; exit handlers would only wait or touch X again.
  std::_Exit(1);
}

}  // namespace

DisplayLossHook::DisplayLossHook(LastWords work) : id(++next_id) { hooks().push_back({id, std::move(work)}); }

DisplayLossHook::~DisplayLossHook() {
  std::vector<Hook>& registered = hooks();
  for (auto it = registered.begin(); it != registered.end(); ++it) {
    if (it->id == id) {
      registered.erase(it);
      return;
    }
  }
}

void end_on_display_loss(tk::Interp& interp, const std::string& program) {
  Tk_Window main_window = Tk_MainWindow(interp.raw());
  if (main_window == nullptr || Tk_Display(main_window) == nullptr) {
    throw std::logic_error("end_on_display_loss: the interpreter has no display");
  }
  program_name = program;
  // Process-wide in Xlib: it covers every display the program has open.
  XSetIOErrorHandler(&on_io_error);
}

std::size_t display_loss_hooks() noexcept { return hooks().size(); }

}  // namespace kelvo::platform
