// The interpreter: creating and deleting it, the default root, and calls made through it.
#include "tk/interp.h"

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <utility>

#include "tk/text.h"
#include "tk/window_ties.h"

namespace kelvo::tk {
namespace {

// Live interpreters in creation order; the last one is the default root. An interpreter leaves
// the list when it is destroyed, so the default never names a dead one. Never freed: an
// interpreter held by a static of another library may be destroyed after this library's statics.
std::vector<Interp*>& live_interps() {
  static std::vector<Interp*>& interps = *new std::vector<Interp*>;
  return interps;
}

// Every text goes in as Tk can show it whole (tk/text.h), with its length: never up to a NUL.
Tcl_Obj* new_text_obj(std::string_view text) {
  const std::string shown = shown_text(text);
  return Tcl_NewStringObj(shown.data(), static_cast<int>(shown.size()));
}

}  // namespace

std::string text_of(Tcl_Obj* obj) {
  int length = 0;
  const char* text = Tcl_GetStringFromObj(obj, &length);
  return std::string(text, static_cast<std::size_t>(length));
}

namespace {

template <typename Words>
std::vector<Tcl_Obj*> objects_of(const Words& words) {
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  for (const Arg& w : words) objv.push_back(w.obj());
  return objv;
}

}  // namespace

TclError::TclError(int code, const std::string& message, std::string error_info)
    : std::runtime_error(message), code_(code), error_info_(std::move(error_info)) {}

Arg::Arg(Tcl_Obj* obj) : obj_(obj) { Tcl_IncrRefCount(obj_); }
Arg::Arg(std::string_view text) : Arg(new_text_obj(text)) {}
Arg::Arg(const char* text) : Arg(std::string_view(text)) {}
Arg::Arg(const std::string& text) : Arg(std::string_view(text)) {}
Arg::Arg(int value) : Arg(Tcl_NewIntObj(value)) {}
Arg::Arg(long value) : Arg(Tcl_NewWideIntObj(value)) {}
Arg::Arg(long long value) : Arg(Tcl_NewWideIntObj(value)) {}
Arg::Arg(double value) : Arg(Tcl_NewDoubleObj(value)) {}
Arg::Arg(const Arg& other) : Arg(other.obj_) {}
Arg& Arg::operator=(const Arg& other) {
  Tcl_IncrRefCount(other.obj_);
  Tcl_DecrRefCount(obj_);
  obj_ = other.obj_;
  return *this;
}
Arg::~Arg() { Tcl_DecrRefCount(obj_); }

Interp::Interp() : interp_(nullptr), alive_(std::make_shared<int>(0)) {
  static const bool found = (Tcl_FindExecutable(nullptr), true);
  (void)found;
  interp_ = Tcl_CreateInterp();
  if (Tcl_Init(interp_) != TCL_OK || Tk_Init(interp_) != TCL_OK) {
    std::string message = text_of(Tcl_GetObjResult(interp_));
    Tcl_DeleteInterp(interp_);
    throw TclError(TCL_ERROR, message);
  }
  live_interps().push_back(this);
}

Interp::~Interp() {
  alive_.reset();
  // Destroy the windows while the interpreter is whole, so their ties are released normally.
  try {
    call({"destroy", "."});
  } catch (...) {
    // Ignored: the interpreter and whatever windows are left go with it below.
  }
  Tcl_DeleteInterp(interp_);
  window_ties_.clear();
  std::vector<Interp*>& interps = live_interps();
  interps.erase(std::remove(interps.begin(), interps.end(), this), interps.end());
}

Interp& Interp::current() {
  Interp* interp = current_or_null();
  if (interp == nullptr) throw std::logic_error("no Tk interpreter has been created");
  return *interp;
}

Interp* Interp::current_or_null() noexcept {
  const std::vector<Interp*>& interps = live_interps();
  return interps.empty() ? nullptr : interps.back();
}

std::string Interp::result() const { return text_of(Tcl_GetObjResult(interp_)); }

void Interp::check(int code) {
  if (code == TCL_OK) return;
  std::string message = result();
  Tcl_Obj* info = Tcl_GetVar2Ex(interp_, "errorInfo", nullptr, TCL_GLOBAL_ONLY);
  throw TclError(code, message, info != nullptr ? text_of(info) : "");
}

std::string Interp::call(std::initializer_list<Arg> words) {
  std::vector<Tcl_Obj*> objv = objects_of(words);
  check(Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL));
  return result();
}

std::string Interp::call(const std::vector<Arg>& words) {
  std::vector<Tcl_Obj*> objv = objects_of(words);
  check(Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL));
  return result();
}

std::vector<std::string> Interp::split_list(std::string_view list) {
  Arg holder(list);
  int count = 0;
  Tcl_Obj** elements = nullptr;
  check(Tcl_ListObjGetElements(interp_, holder.obj(), &count, &elements));
  std::vector<std::string> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    out.push_back(text_of(elements[i]));
  }
  return out;
}

void Interp::update() { call({"update"}); }
void Interp::update_idletasks() { call({"update", "idletasks"}); }
bool Interp::do_one_event(bool wait) { return Tcl_DoOneEvent(wait ? 0 : TCL_DONT_WAIT) != 0; }
void Interp::mainloop() { Tk_MainLoop(); }

std::string Interp::child_path(const std::string& parent, std::string_view kind) {
  std::string name = std::string(kind) + std::to_string(++next_name_);
  return parent == "." ? "." + name : parent + "." + name;
}

}  // namespace kelvo::tk
