#include "tk/font.h"

#include <tcl.h>

namespace kelvo::tk {

// The number comes from the interpreter's shared name counter, and substr(1) drops the window dot:
// ".kelvo_font7" becomes "kelvo_font7".
Font::Font(std::string_view family, Interp& interp)
    : interp_(&interp), alive_(interp.alive()), name_(interp.child_path(".", "kelvo_font").substr(1)) {
  interp_->call({"font", "create", name_, "-family", family});
}

Font::~Font() {
  if (alive_.expired()) return;  // fonts went with the interpreter
  Tcl_Obj* words[] = {Tcl_NewStringObj("font", -1), Tcl_NewStringObj("delete", -1),
                      Tcl_NewStringObj(name_.c_str(), -1)};
  // New objects start with a reference count of zero, so one reference is held on each across the
  // evaluation and dropped after it.
  for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
  Tcl_EvalObjv(interp_->raw(), 3, words, TCL_EVAL_GLOBAL);  // failure ignored: a destructor must not throw
  for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
  Tcl_ResetResult(interp_->raw());
}

std::string Font::family() const { return interp_->call({"font", "configure", name_, "-family"}); }
// Tk rebuilds a named font on every configure, even to the size it has, and then lays out and
// redraws every widget of the application: a size already set is left alone.
void Font::size(int points) {
  if (size() == points) return;
  interp_->call({"font", "configure", name_, "-size", points});
}
int Font::size() const { return std::stoi(interp_->call({"font", "configure", name_, "-size"})); }
int Font::actual_size() const { return std::stoi(interp_->call({"font", "actual", name_, "-size"})); }
void Font::weight(std::string_view weight) { interp_->call({"font", "configure", name_, "-weight", weight}); }

}  // namespace kelvo::tk
