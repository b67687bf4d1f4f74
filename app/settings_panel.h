// The Settings tab: every display and alert setting the timers take, and the screens found.
// Edits take effect when saved (Save or Ctrl+S); RUN and IMPROMPTU use the saved settings.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/ttk.h"
#include "platform/monitors.h"
#include "tk/variable.h"

namespace kelvo::app {

class SettingsPanel {
 public:
  // write runs a store change and reports a failure itself; false when it failed.
  using StoreWrite = std::function<bool(const std::string& what, const std::function<void()>& change)>;
  SettingsPanel(const tk::Widget& page, KelvoDb& store, StoreWrite write, DisplaySettings saved,
                const platform::ScreenLayout& screens);
  SettingsPanel(const SettingsPanel&) = delete;
  SettingsPanel& operator=(const SettingsPanel&) = delete;

  const DisplaySettings& saved() const { return saved_; }
  // What the panel shows now, saved or not.
  std::string edited(const std::string& name) const;
  void edit(const std::string& name, const std::string& value);
  // The values a setting's list offers.
  std::vector<std::string> choices(const std::string& name) const;

  // Checks and stores the edits; the message when refused (nothing is stored then), else "".
  std::string save();
  void revert();                                // back to the saved settings
  void restore_defaults();                      // the defaults, shown for saving
  void choose_colour(const std::string& name);  // Tk's colour chooser (waits for the answer)
  void hear_sound();                            // the chosen alert sound, once
  std::string message() const { return message_->get(); }
  void focus_first();
  // The displays found, as the tab shows them and offers them for the presentation window.
  void show_screens(const platform::ScreenLayout& screens);

  // A colour Tk knows ("black", "#1e90ff").
  static bool is_colour(tk::Interp& interp, const std::string& colour);

 private:
  void show(const DisplaySettings& settings);
  void show_message(const std::string& text, bool problem);
  void paint_swatches();
  Themed& add_row(Themed& frame, int row, const std::string& label, const std::string& name, const std::string& hint);
  // The presentation window's choice as shown ("EXT2 1280×1024" for a monitor) and as stored (its name).
  std::string shown_extend(const std::string& stored) const;
  std::string stored_extend(const std::string& shown) const;
  Themed& combobox(Themed& frame, const std::string& name, const std::vector<std::string>& values, bool editable);
  // The two upper frames side by side where the page is wide enough for both, else one above
  // the other.
  void arrange();

  tk::Interp& interp_;
  tk::Widget page_;
  KelvoDb& store_;
  StoreWrite write_;
  DisplaySettings saved_;
  platform::ScreenLayout screens_;
  std::map<std::string, std::unique_ptr<tk::StringVar>> vars_;
  std::map<std::string, std::unique_ptr<Themed>> widgets_;
  std::unique_ptr<tk::StringVar> message_;
  std::unique_ptr<Themed> message_label_;
  std::unique_ptr<Themed> screens_found_;
  std::unique_ptr<Themed> extend_hint_;
  std::string first_input_;
  std::string look_frame_;
  std::string alerts_frame_;
  bool side_by_side_ = true;
};

}  // namespace kelvo::app
