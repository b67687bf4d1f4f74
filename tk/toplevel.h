// A top-level window and the window-manager calls on it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "kelvo_ui_export.h"
#include "tk/widget.h"

namespace kelvo::tk {

class KELVO_UI_EXPORT Toplevel : public Widget {
 public:
  // A new toplevel of the default root when no interpreter is given.
  explicit Toplevel(Interp& interp = Interp::current(), Options options = {});
  // A handle on an existing toplevel, such as the root ".".
  static Toplevel existing(Interp& interp, std::string path);

  void geometry(std::string_view size_and_place);  // "WxH+X+Y"
  std::string geometry() const;                    // "WxH+X+Y" as wm geometry reports it
  void title(std::string_view text);
  std::string title() const;
  void attributes(std::string_view name, Arg value);
  std::string attribute(std::string_view name) const;
  void overrideredirect(bool on);
  bool overrideredirect() const;
  void withdraw();
  void deiconify();
  std::string state() const;  // wm state: normal, iconic, withdrawn, ...
  void protocol(std::string_view name, std::function<void()> fn);
  void lift();

 private:
  struct Existing {};
  Toplevel(Existing, Interp& interp, std::string path) : Widget(interp, std::move(path)) {}
};

}  // namespace kelvo::tk
