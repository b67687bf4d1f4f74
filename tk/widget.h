// Widgets as handles on Tk path names. A handle does not destroy its widget: windows are
// destroyed explicitly (destroy()), and the commands made for them are released then.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo_ui_export.h"
#include "tk/interp.h"

namespace kelvo::tk {

class IntVar;
class StringVar;

class KELVO_UI_EXPORT Widget {
 public:
  Widget(Interp& interp, std::string path) : interp_(&interp), path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  Interp& interp() const { return *interp_; }

  void configure(Options options);
  std::string cget(std::string_view option) const;

  void pack(Options options = {});
  void pack_forget();
  std::string manager() const;  // "pack" while packed, empty when not managed

  void focus();
  std::string focus_get() const;  // the application's focus window on this display, or ""
  void update_idletasks();
  int winfo_screenwidth() const;
  int winfo_screenheight() const;
  bool winfo_ismapped() const;
  bool exists() const;
  void destroy();

  std::string after(int ms, std::function<void()> fn) { return interp_->after(ms, std::move(fn)); }
  void after_cancel(const std::string& id) noexcept { interp_->after_cancel(id); }

  // stop: the widget's class and its toplevel see nothing of the event (see Interp::bind).
  std::string bind(std::string_view sequence, std::function<void(const Event&)> fn, bool add = false,
                   bool stop = false);
  void unbind(std::string_view sequence, const std::string& id = {});

 protected:
  // Creates the widget: words are the creating command (for example "label"), then the path, then options.
  Widget(Interp& interp, std::string path, std::string_view creator, Options options);
  std::string command_for(std::function<void()> fn);  // a command released with this widget

 private:
  Interp* interp_;
  std::string path_;
};

// `Frame child(frame)` would pick the copy constructor over Frame(const Widget& parent) and copy
// the handle instead of making a child. The widgets made from a parent alone therefore move but
// do not copy: a child of a frame is Frame(frame, {}) or Frame(frame, options), and a second
// handle on a widget is a plain Widget (Widget handle = frame).
class KELVO_UI_EXPORT MoveOnlyHandle {
 protected:
  MoveOnlyHandle() = default;
  ~MoveOnlyHandle() = default;
  MoveOnlyHandle(const MoveOnlyHandle&) = delete;
  MoveOnlyHandle& operator=(const MoveOnlyHandle&) = delete;
  MoveOnlyHandle(MoveOnlyHandle&&) = default;
  MoveOnlyHandle& operator=(MoveOnlyHandle&&) = default;
};

// Classic Tk label.
class KELVO_UI_EXPORT Label : public Widget, private MoveOnlyHandle {
 public:
  Label(const Widget& parent, Options options = {});
};

// Themed frame.
class KELVO_UI_EXPORT Frame : public Widget, private MoveOnlyHandle {
 public:
  Frame(const Widget& parent, Options options = {});
};

// Themed button; command runs on a click or on invoke().
class KELVO_UI_EXPORT Button : public Widget {
 public:
  Button(const Widget& parent, std::function<void()> command, Options options = {});
  void invoke();
};

// Classic Tk menu.
class KELVO_UI_EXPORT Menu : public Widget, private MoveOnlyHandle {
 public:
  Menu(const Widget& parent, Options options = {});
  static Menu existing(Interp& interp, std::string path);  // a handle on a menu Tk made
  void add_radiobutton(std::string_view label, const IntVar& variable, int value, std::function<void()> command);
  void add_command(std::string_view label, std::function<void()> command);
  int entry_count() const;  // entries, tear-off excluded when there is none
  std::string entry_cget(int index, std::string_view option) const;
  void invoke(int index);

 private:
  struct Existing {};
  Menu(Existing, Interp& interp, std::string path) : Widget(interp, std::move(path)) {}
};

// Themed menubutton.
class KELVO_UI_EXPORT Menubutton : public Widget, private MoveOnlyHandle {
 public:
  Menubutton(const Widget& parent, Options options = {});
};

// Classic Tk option menu (tk_optionMenu): a menubutton showing variable, with one entry per value.
class KELVO_UI_EXPORT OptionMenu : public Widget {
 public:
  OptionMenu(const Widget& parent, const StringVar& variable, const std::vector<std::string>& values);
  Menu menu() const;  // the menu currently set as the button's -menu
};

}  // namespace kelvo::tk
