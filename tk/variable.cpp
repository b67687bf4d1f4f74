/*
 * Creates a global Tcl variable under a generated name, reads and writes it through Tcl's C API,
 * and unsets it on destruction. The typed classes store a first value while being constructed, so
 * a get before any later set still finds one. A failed read or write throws TclError with Tcl's
 * own message.
 */
#include "tk/variable.h"

#include <tcl.h>

namespace kelvo::tk {

// The child path of "." begins with a dot, which substr(1) drops: ".kelvo_var1" would give
// "kelvo_var1".
Variable::Variable(Interp& interp)
    : interp_(&interp), alive_(interp.alive()), name_(interp.child_path(".", "kelvo_var").substr(1)) {}

Variable::~Variable() {
  // Must precede any use of interp_, a plain pointer that does not keep the interpreter alive.
  if (alive_.expired()) return;  // the interpreter, and the variable with it, is gone
  Tcl_UnsetVar2(interp_->raw(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY);  // failure ignored: nothing to free then
}

void Variable::set_obj(const Arg& value) {
  // TCL_LEAVE_ERR_MSG puts the reason in the interpreter's result, which the throw reads.
  if (Tcl_SetVar2Ex(interp_->raw(), name_.c_str(), nullptr, value.obj(), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) ==
      nullptr) {
    throw TclError(TCL_ERROR, text_of(Tcl_GetObjResult(interp_->raw())));
  }
}

std::string Variable::get_text() const {
  Tcl_Obj* value = Tcl_GetVar2Ex(interp_->raw(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (value == nullptr) throw TclError(TCL_ERROR, text_of(Tcl_GetObjResult(interp_->raw())));
  return text_of(value);
}

StringVar::StringVar(Interp& interp, std::string_view value) : Variable(interp) { set(value); }
void StringVar::set(std::string_view value) { set_obj(Arg(value)); }
std::string StringVar::get() const { return get_text(); }

IntVar::IntVar(Interp& interp, int value) : Variable(interp) { set(value); }
void IntVar::set(int value) { set_obj(Arg(value)); }

int IntVar::get() const {
  Tcl_Obj* value = Tcl_GetVar2Ex(interp().raw(), name().c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  int out = 0;
  // The null test short-circuits the conversion; a text such as "abc" fails in the conversion,
  // which leaves its message in the same result.
  if (value == nullptr || Tcl_GetIntFromObj(interp().raw(), value, &out) != TCL_OK) {
    throw TclError(TCL_ERROR, text_of(Tcl_GetObjResult(interp().raw())));
  }
  return out;
}

}  // namespace kelvo::tk
