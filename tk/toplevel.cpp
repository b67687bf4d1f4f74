/*
 * Wraps Tk's wm and raise commands for one window, passing each argument as its own word, so a
 * title with spaces or brackets stays plain text. Nothing is cached: the getters ask Tk each time.
 * Once the window is destroyed, Tk rejects its path and these calls throw TclError.
 */
#include "tk/toplevel.h"

namespace kelvo::tk {

Toplevel::Toplevel(Interp& interp, Options options)
    : Widget(interp, interp.child_path(".", "toplevel"), "toplevel", options) {}

// The Existing tag selects the private constructor, which takes the path as given and generates no
// name.
Toplevel Toplevel::existing(Interp& interp, std::string path) { return Toplevel(Existing{}, interp, std::move(path)); }

void Toplevel::geometry(std::string_view size_and_place) { interp().call({"wm", "geometry", path(), size_and_place}); }
std::string Toplevel::geometry() const { return interp().call({"wm", "geometry", path()}); }
void Toplevel::title(std::string_view text) { interp().call({"wm", "title", path(), text}); }
std::string Toplevel::title() const { return interp().call({"wm", "title", path()}); }
void Toplevel::attributes(std::string_view name, Arg value) {
  interp().call({"wm", "attributes", path(), name, value});
}
std::string Toplevel::attribute(std::string_view name) const {
  return interp().call({"wm", "attributes", path(), name});
}
void Toplevel::overrideredirect(bool on) { interp().call({"wm", "overrideredirect", path(), on ? 1 : 0}); }
bool Toplevel::overrideredirect() const { return interp().call({"wm", "overrideredirect", path()}) == "1"; }
void Toplevel::withdraw() { interp().call({"wm", "withdraw", path()}); }
void Toplevel::deiconify() { interp().call({"wm", "deiconify", path()}); }
std::string Toplevel::state() const { return interp().call({"wm", "state", path()}); }

// Tk keeps one handler per protocol name, so a later call replaces it. With WM_DELETE_WINDOW
// handled, Tk no longer destroys the window on close: fn has to.
void Toplevel::protocol(std::string_view name, std::function<void()> fn) {
  interp().call({"wm", "protocol", path(), name, command_for(std::move(fn))});
}

void Toplevel::lift() { interp().call({"raise", path()}); }

}  // namespace kelvo::tk
