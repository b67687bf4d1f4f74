// C++ callbacks as Tcl commands: the boxes Tcl owns for them, the trampoline that runs them, the
// commands tied to a window's life, and the handler for errors of callbacks the event loop runs.
#include <tcl.h>
#include <tk.h>

#include <atomic>
#include <memory>
#include <utility>

#include "tk/interp.h"
#include "tk/window_ties.h"

namespace kelvo::tk {
namespace {

std::atomic<std::size_t> g_live_boxes{0};

// The box Tcl owns for one command, from Tcl_CreateObjCommand to the command's delete procedure.
// The function sits behind a shared_ptr so that the trampoline can keep it alive while it runs,
// even if the command is deleted meanwhile (a button whose command destroys its own window).
struct CommandBox {
  std::shared_ptr<CommandFn> fn;
};

int trampoline(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) noexcept {
  try {
    std::shared_ptr<CommandFn> fn = static_cast<CommandBox*>(data)->fn;
    std::vector<std::string> args;
    args.reserve(objc > 0 ? objc - 1 : 0);
    for (int i = 1; i < objc; ++i) args.push_back(text_of(objv[i]));
    const Arg result((*fn)(args));
    Tcl_SetObjResult(interp, result.obj());
    return TCL_OK;
  } catch (const std::exception& e) {
    const Arg message(e.what());  // a title in it shown as the window shows it
    Tcl_SetObjResult(interp, message.obj());
  } catch (...) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj("unknown C++ exception", -1));
  }
  return TCL_ERROR;
}

// Tcl hands the box back here exactly once: on deletion of the command or of the interpreter.
void delete_box(ClientData data) noexcept {
  std::unique_ptr<CommandBox> box(static_cast<CommandBox*>(data));
  g_live_boxes.fetch_sub(1);
}

void on_window_event(ClientData data, XEvent* event) noexcept {
  if (event->type != DestroyNotify) return;
  auto* ties = static_cast<Interp::WindowTies*>(data);
  ties->owner->release_window_ties(ties);
}

}  // namespace

std::size_t Interp::live_boxes() noexcept { return g_live_boxes.load(); }

std::string Interp::create_command(CommandFn fn, std::string_view prefix) {
  std::string name = std::string(prefix) + std::to_string(++next_name_);
  auto box = std::make_unique<CommandBox>(CommandBox{std::make_shared<CommandFn>(std::move(fn))});
  // A deleted interpreter makes no command and never calls delete_box: the box stays ours then.
  if (Tcl_CreateObjCommand(interp_, name.c_str(), trampoline, box.get(), delete_box) == nullptr) {
    throw TclError(TCL_ERROR, "cannot create command " + name + ": the interpreter is being deleted");
  }
  static_cast<void>(box.release());  // now Tcl's, until delete_box
  g_live_boxes.fetch_add(1);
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

void Interp::tie_to_window(const std::string& path, const std::string& command) {
  auto found = window_ties_.find(path);
  if (found != window_ties_.end()) {
    found->second->commands.push_back(command);
    return;
  }
  Tk_Window window = Tk_NameToWindow(interp_, path.c_str(), Tk_MainWindow(interp_));
  if (window == nullptr) check(TCL_ERROR);
  auto ties = std::make_unique<WindowTies>(WindowTies{this, path, {command}});
  Tk_CreateEventHandler(window, StructureNotifyMask, on_window_event, ties.get());
  window_ties_.emplace(path, std::move(ties));
}

void Interp::release_window_ties(WindowTies* ties) noexcept {
  auto found = window_ties_.find(ties->path);
  if (found == window_ties_.end() || found->second.get() != ties) return;
  std::unique_ptr<WindowTies> released = std::move(found->second);
  window_ties_.erase(found);
  for (const std::string& command : released->commands) delete_command(command);
}

void Interp::set_background_error_handler(std::function<void(const std::string& message, const std::string& info)> fn) {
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

}  // namespace kelvo::tk
