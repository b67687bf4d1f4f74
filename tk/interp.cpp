#include "tk/interp.h"

#include <tcl.h>
#include <tk.h>

#include <atomic>
#include <utility>

namespace kelvo::tk {
namespace {

std::atomic<std::size_t> g_live_boxes{0};
Interp* g_current = nullptr;

// The box Tcl owns for one command. The function sits behind a shared_ptr so that the
// trampoline can keep it alive while it runs, even if the command is deleted meanwhile
// (a button whose command destroys its own window).
struct Box {
  std::shared_ptr<CommandFn> fn;
};

int trampoline(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) noexcept {
  try {
    std::shared_ptr<CommandFn> fn = static_cast<Box*>(data)->fn;
    std::vector<std::string> args;
    args.reserve(objc > 0 ? objc - 1 : 0);
    for (int i = 1; i < objc; ++i) {
      int length = 0;
      const char* text = Tcl_GetStringFromObj(objv[i], &length);
      args.emplace_back(text, static_cast<std::size_t>(length));
    }
    std::string result = (*fn)(args);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(result.data(), static_cast<int>(result.size())));
    return TCL_OK;
  } catch (const std::exception& e) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(e.what(), -1));
  } catch (...) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj("unknown C++ exception", -1));
  }
  return TCL_ERROR;
}

void delete_box(ClientData data) noexcept {
  delete static_cast<Box*>(data);
  g_live_boxes.fetch_sub(1);
}

Tcl_Obj* new_text_obj(std::string_view text) {
  return Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
}

}  // namespace

struct Interp::WindowTies {
  Interp* owner;
  std::string path;
  std::vector<std::string> commands;
};

namespace {

void on_window_event(ClientData data, XEvent* event) noexcept {
  if (event->type != DestroyNotify) return;
  auto* ties = static_cast<Interp::WindowTies*>(data);
  Interp* owner = ties->owner;
  owner->release_window_ties(ties);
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

Interp::Interp() : interp_(nullptr), alive_(std::make_shared<int>(0)), previous_(g_current) {
  static const bool found = (Tcl_FindExecutable(nullptr), true);
  (void)found;
  interp_ = Tcl_CreateInterp();
  if (Tcl_Init(interp_) != TCL_OK || Tk_Init(interp_) != TCL_OK) {
    std::string message = Tcl_GetStringResult(interp_);
    Tcl_DeleteInterp(interp_);
    throw TclError(TCL_ERROR, message);
  }
  g_current = this;
}

Interp::~Interp() {
  alive_.reset();
  // Destroy the windows while the interpreter is whole, so their ties are released normally.
  Tcl_Obj* words[] = {new_text_obj("destroy"), new_text_obj(".")};
  for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
  Tcl_EvalObjv(interp_, 2, words, TCL_EVAL_GLOBAL);  // failure ignored: the interpreter goes anyway
  for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
  Tcl_DeleteInterp(interp_);
  for (auto& [path, ties] : window_ties_) delete ties;
  window_ties_.clear();
  if (g_current == this) g_current = previous_;
}

Interp& Interp::current() {
  if (g_current == nullptr) throw std::logic_error("no Tk interpreter has been created");
  return *g_current;
}

Interp* Interp::current_or_null() noexcept { return g_current; }

std::size_t Interp::live_boxes() noexcept { return g_live_boxes.load(); }

std::string Interp::result() const { return Tcl_GetStringResult(interp_); }

void Interp::check(int code) {
  if (code == TCL_OK) return;
  std::string message = result();
  const char* info = Tcl_GetVar(interp_, "errorInfo", TCL_GLOBAL_ONLY);
  throw TclError(code, message, info != nullptr ? info : "");
}

std::string Interp::call(std::initializer_list<Arg> words) {
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  for (const Arg& w : words) objv.push_back(w.obj());
  check(Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL));
  return result();
}

std::string Interp::call(const std::vector<Arg>& words) {
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  for (const Arg& w : words) objv.push_back(w.obj());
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
    int length = 0;
    const char* text = Tcl_GetStringFromObj(elements[i], &length);
    out.emplace_back(text, static_cast<std::size_t>(length));
  }
  return out;
}

std::string Interp::create_command(CommandFn fn, std::string_view prefix) {
  std::string name = std::string(prefix) + std::to_string(++next_name_);
  auto* box = new Box{std::make_shared<CommandFn>(std::move(fn))};
  g_live_boxes.fetch_add(1);
  Tcl_CreateObjCommand(interp_, name.c_str(), trampoline, box, delete_box);
  return name;
}

void Interp::delete_command(const std::string& name) noexcept {
  if (interp_ == nullptr || Tcl_InterpDeleted(interp_)) return;
  Tcl_DeleteCommand(interp_, name.c_str());  // an unknown name is not an error
}

bool Interp::command_exists(const std::string& name) {
  Tcl_CmdInfo info;
  return Tcl_GetCommandInfo(interp_, name.c_str(), &info) != 0;
}

std::string Interp::after(int ms, std::function<void()> fn) {
  struct Pending {
    std::string id;
    std::string command;
  };
  auto pending = std::make_shared<Pending>();
  pending->command = create_command(
      [this, pending, fn = std::move(fn)](const std::vector<std::string>&) {
        // Release first, so that fn may arm the next callback and an exception leaks nothing.
        after_commands_.erase(pending->id);
        delete_command(pending->command);
        fn();
        return std::string();
      },
      "kelvo_after");
  try {
    pending->id = call({"after", ms < 0 ? 0 : ms, pending->command});
  } catch (...) {
    delete_command(pending->command);
    throw;
  }
  after_commands_[pending->id] = pending->command;
  return pending->id;
}

void Interp::after_idle(std::function<void()> fn) {
  auto command = std::make_shared<std::string>();
  *command = create_command(
      [this, command, fn = std::move(fn)](const std::vector<std::string>&) {
        delete_command(*command);
        fn();
        return std::string();
      },
      "kelvo_idle");
  call({"after", "idle", *command});
}

void Interp::after_cancel(const std::string& id) noexcept {
  if (id.empty()) return;
  auto found = after_commands_.find(id);
  if (found == after_commands_.end()) return;  // unknown or already fired
  Tcl_Obj* words[] = {new_text_obj("after"), new_text_obj("cancel"), new_text_obj(id)};
  for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
  Tcl_EvalObjv(interp_, 3, words, TCL_EVAL_GLOBAL);  // cannot fail for a known id
  for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
  Tcl_ResetResult(interp_);
  std::string command = std::move(found->second);
  after_commands_.erase(found);
  delete_command(command);
}

namespace {

// The first word of each line of a binding script.
std::vector<std::pair<std::string, std::string>> script_lines(const std::string& script) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::size_t start = 0;
  while (start <= script.size()) {
    std::size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    std::string line = script.substr(start, end - start);
    if (!line.empty()) lines.emplace_back(line.substr(0, line.find(' ')), line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string Interp::binding_script(const std::string& tag, std::string_view sequence) {
  return call({"bind", tag, sequence});
}

std::string Interp::bind(const std::string& tag, std::string_view sequence,
                         std::function<void(const Event&)> fn, bool add) {
  std::string name = create_command(
      [fn = std::move(fn)](const std::vector<std::string>& args) {
        Event event;
        if (args.size() > 0) event.widget = args[0];
        if (args.size() > 1) event.keysym = args[1];
        if (args.size() > 2) event.type = args[2];
        fn(event);
        return std::string();
      },
      "kelvo_bind");
  // Only our generated command name and Tk's % fields go into the script, never data.
  std::string line = name + " %W %K %T";
  try {
    if (add) {
      call({"bind", tag, sequence, "+" + line});
    } else {
      std::string old = binding_script(tag, sequence);
      call({"bind", tag, sequence, line});
      for (const auto& [word, text] : script_lines(old)) {
        if (word.rfind("kelvo_bind", 0) == 0) delete_command(word);
      }
    }
    if (!tag.empty() && tag.front() == '.') tie_to_window(tag, name);
  } catch (...) {
    delete_command(name);
    throw;
  }
  return name;
}

void Interp::unbind(const std::string& tag, std::string_view sequence, const std::string& id) {
  std::string remaining;
  for (const auto& [word, text] : script_lines(binding_script(tag, sequence))) {
    if (id.empty() ? word.rfind("kelvo_bind", 0) == 0 : word == id) {
      delete_command(word);
      continue;
    }
    if (!remaining.empty()) remaining += '\n';
    remaining += text;
  }
  call({"bind", tag, sequence, remaining});
  if (!id.empty()) delete_command(id);
}

void Interp::tie_to_window(const std::string& path, const std::string& command) {
  auto found = window_ties_.find(path);
  if (found != window_ties_.end()) {
    found->second->commands.push_back(command);
    return;
  }
  Tk_Window window = Tk_NameToWindow(interp_, path.c_str(), Tk_MainWindow(interp_));
  if (window == nullptr) check(TCL_ERROR);
  auto* ties = new WindowTies{this, path, {command}};
  Tk_CreateEventHandler(window, StructureNotifyMask, on_window_event, ties);
  window_ties_.emplace(path, ties);
}

void Interp::release_window_ties(WindowTies* ties) noexcept {
  window_ties_.erase(ties->path);
  for (const std::string& command : ties->commands) delete_command(command);
  delete ties;
}

void Interp::set_background_error_handler(
    std::function<void(const std::string& message, const std::string& info)> fn) {
  std::string name = create_command(
      [this, fn = std::move(fn)](const std::vector<std::string>& args) {
        std::string message = args.empty() ? std::string() : args[0];
        std::string info;
        if (args.size() > 1) {
          try {
            if (call({"dict", "exists", args[1], "-errorinfo"}) == "1") {
              info = call({"dict", "get", args[1], "-errorinfo"});
            }
          } catch (const TclError&) {
            // Not a dictionary: the message alone is reported.
          }
        }
        fn(message, info);
        return std::string();
      },
      "kelvo_bgerror");
  call({"interp", "bgerror", "", name});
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
