// The Tcl interpreter with Tk loaded, and the calls, commands and timer callbacks made through it.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelvo_ui_export.h"

struct Tcl_Interp;
struct Tcl_Obj;

namespace kelvo::tk {

// Tk's state values, as the widgets' -state option spells them.
inline constexpr std::string_view ACTIVE = "active";
inline constexpr std::string_view NORMAL = "normal";
inline constexpr std::string_view DISABLED = "disabled";

// A Tcl error: the completion code and the interpreter's own message.
class KELVO_UI_EXPORT TclError : public std::runtime_error {
 public:
  TclError(int code, const std::string& message, std::string error_info = {});
  int code() const { return code_; }
  const std::string& error_info() const { return error_info_; }

 private:
  int code_;
  std::string error_info_;
};

// One word of a Tcl command, held as its own Tcl object: data never becomes script. A text word
// holds the text as Tk shows it (shown_text in tk/text.h: a NUL as "␀", bytes that are not
// UTF-8 as "�"), so the bytes given stay with the caller.
class KELVO_UI_EXPORT Arg {
 public:
  Arg(std::string_view text);
  Arg(const char* text);
  Arg(const std::string& text);
  Arg(int value);
  Arg(long value);
  Arg(long long value);
  Arg(double value);
  Arg(const Arg& other);
  Arg& operator=(const Arg& other);
  ~Arg();
  Tcl_Obj* obj() const { return obj_; }

 private:
  explicit Arg(Tcl_Obj* obj);
  Tcl_Obj* obj_;
};

// A Tcl value's text, read with its length.
KELVO_UI_EXPORT std::string text_of(Tcl_Obj* obj);

using Options = std::initializer_list<std::pair<std::string_view, Arg>>;

// What a binding passes to its handler: the widget, the key and the event type (Tk's %W %K %T).
struct Event {
  std::string widget;
  std::string keysym;
  std::string type;
};

class Interp;
using CommandFn = std::function<std::string(const std::vector<std::string>& args)>;

// The interpreter. The most recently created one still alive is the default root that windows
// without a given parent belong to, whatever order interpreters are destroyed in.
class KELVO_UI_EXPORT Interp {
 public:
  Interp();  // Tcl_Init and Tk_Init; throws TclError with Tk's message (for example, no display)
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  static Interp& current();  // throws std::logic_error when there is none
  static Interp* current_or_null() noexcept;

  Tcl_Interp* raw() const { return interp_; }

  // Runs one command given as words and returns its result, copied out.
  std::string call(std::initializer_list<Arg> words);
  std::string call(const std::vector<Arg>& words);
  // Splits a Tcl list into its elements.
  std::vector<std::string> split_list(std::string_view list);

  // A new Tcl command that runs fn. The function's box belongs to Tcl and is freed by
  // the command's delete procedure (on delete_command or when the interpreter goes). Throws
  // TclError while the interpreter is being deleted, when Tcl makes no more commands.
  std::string create_command(CommandFn fn, std::string_view prefix = "kelvo_cmd");
  void delete_command(const std::string& name) noexcept;
  bool command_exists(const std::string& name);

  // A one-shot timer callback after ms milliseconds; returns Tk's id ("after#N").
  std::string after(int ms, std::function<void()> fn);
  // Runs fn when the event loop is next idle (for work that must not run inside a callback).
  void after_idle(std::function<void()> fn);
  // Cancels a pending callback; an empty, unknown or already fired id is ignored.
  void after_cancel(const std::string& id) noexcept;
  std::size_t pending_after_count() const { return after_commands_.size(); }

  // Bindings: the id is the name of the command made for the handler. bind replaces every
  // handler of the sequence on the tag and releases ours among them; unbind removes only
  // the handler with that id and releases it. With stop, the event goes no further once the
  // handler ran: the bindings of the tags after this one (a widget's class, its toplevel) do not run.
  std::string bind(const std::string& tag, std::string_view sequence, std::function<void(const Event&)> fn,
                   bool add = false, bool stop = false);
  void unbind(const std::string& tag, std::string_view sequence, const std::string& id);
  std::string binding_script(const std::string& tag, std::string_view sequence);

  // Commands made for a window (button commands, protocols, bindings) are released when it is destroyed.
  void tie_to_window(const std::string& path, const std::string& command);

  // Receives the errors of callbacks run by the event loop (Tk's default opens a modal dialog).
  void set_background_error_handler(std::function<void(const std::string& message, const std::string& info)> fn);

  void update();
  void update_idletasks();
  bool do_one_event(bool wait);  // false when there was nothing to do
  void mainloop();               // until the last main window is gone

  // A new unique widget name under parent ("." for the root).
  std::string child_path(const std::string& parent, std::string_view kind);

  // Lives as long as the interpreter: objects that may outlive it test this before calling into Tcl.
  std::weak_ptr<void> alive() const { return alive_; }

  // Callback boxes still owned by Tcl, over every interpreter (for leak tests).
  static std::size_t live_boxes() noexcept;

  struct WindowTies;
  void release_window_ties(WindowTies* ties) noexcept;  // on the window's DestroyNotify

 private:
  void check(int code);
  std::string result() const;

  Tcl_Interp* interp_;
  std::shared_ptr<int> alive_;
  std::unordered_map<std::string, std::string> after_commands_;  // Tk id -> our command
  // Tk's event handler on each window points at its entry, which is released on DestroyNotify.
  std::unordered_map<std::string, std::unique_ptr<WindowTies>> window_ties_;
  unsigned long long next_name_ = 0;
};

}  // namespace kelvo::tk
