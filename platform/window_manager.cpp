#include "platform/window_manager.h"

#include <tk.h>

#include <cstdint>
#include <unordered_map>

namespace kelvo::platform {

bool is_aqua(tk::Interp& interp) { return interp.call({"tk", "windowingsystem"}) == "aqua"; }

void zoom(tk::Toplevel& window) {
  if (window.interp().call({"tk", "windowingsystem"}) == "x11") {
    window.attributes("-zoomed", 1);
  } else {
    window.interp().call({"wm", "state", window.path(), "zoomed"});
  }
}

bool is_zoomed(const tk::Toplevel& window) {
  if (window.interp().call({"tk", "windowingsystem"}) == "x11") return window.attribute("-zoomed") == "1";
  return window.state() == "zoomed";
}

namespace {

std::string icon_image(tk::Interp& interp, const std::string& file) {
  // One photo per file and interpreter, made on first use and kept: every timer window shares it.
  static std::unordered_map<std::string, std::string> images;
  std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(&interp)) + "\n" + file;
  auto found = images.find(key);
  if (found != images.end()) {
    try {
      interp.call({"image", "type", found->second});
      return found->second;
    } catch (const tk::TclError&) {
      images.erase(found);  // deleted with an earlier interpreter
    }
  }
  std::string image = interp.call({"image", "create", "photo", "-file", file});
  images[key] = image;
  return image;
}

}  // namespace

bool set_icon(tk::Toplevel& window, const std::string& icon_path) noexcept {
  try {
    tk::Interp& interp = window.interp();
    if (is_aqua(interp)) {
      interp.call({"wm", "iconbitmap", window.path(), icon_path});
      return true;
    }
    std::string png = icon_path;
    if (auto dot = png.rfind('.'); dot != std::string::npos && png.substr(dot) == ".icns") png.replace(dot, 5, ".png");
    interp.call({"wm", "iconphoto", window.path(), icon_image(interp, png)});
    return true;
  } catch (...) {
    // A missing or unreadable icon file (or no memory for the photo) leaves the window manager's
    // default icon: the window works all the same.
    return false;
  }
}

void set_application_class(tk::Interp& interp, const std::string& name) {
  Tk_SetClass(Tk_MainWindow(interp.raw()), name.c_str());
}

const std::vector<std::string>& quit_sequences(tk::Interp& interp) {
  static const std::vector<std::string> none;
  static const std::vector<std::string> control_q{"<Control-q>", "<Control-Q>"};
  return is_aqua(interp) ? none : control_q;
}

std::vector<std::string> quit_keys(tk::Interp& interp) {
  std::vector<std::string> keys{"<Command-q>", "<Command-Q>"};
  for (const std::string& sequence : quit_sequences(interp)) keys.push_back(sequence);
  return keys;
}

}  // namespace kelvo::platform
