// The Settings tab: every display and alert setting the timers take, and the screens found.
// Edits take effect when saved (Save or Ctrl+S, from any widget of the tab); RUN and IMPROMPTU
// use the saved settings. Another window on the same file may save settings too: Save writes
// only the settings edited here, and asks which to keep where the other window saved another
// value of one of them; what the other window saved shows here once refresh is told of it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/notices.h"
#include "app/settings.h"
#include "app/ttk.h"
#include "platform/monitors.h"
#include "tk/variable.h"

namespace kelvo::app {

class SettingsPanel {
 public:
  // write runs a store change and reports a failure itself; false when it failed.
  using StoreWrite = std::function<bool(const std::string& what, const std::function<void()>& change)>;
  // notices asks which value to keep when two windows saved the same setting (Tk's message box
  // over the page's window when none is given).
  SettingsPanel(const tk::Widget& page, KelvoDb& store, StoreWrite write, DisplaySettings saved,
                const platform::ScreenLayout& screens, Notices* notices = nullptr);
  ~SettingsPanel();
  SettingsPanel(const SettingsPanel&) = delete;
  SettingsPanel& operator=(const SettingsPanel&) = delete;

  const DisplaySettings& saved() const { return saved_; }
  // What the panel shows now, saved or not.
  std::string edited(const std::string& name) const;
  void edit(const std::string& name, const std::string& value);
  // The values a setting's list offers.
  std::vector<std::string> choices(const std::string& name) const;

  // Checks and stores the edits; the message when refused (nothing is stored then), else "".
  // Only the settings edited here are written: the others keep what the file holds now.
  std::string save();
  // The settings the file holds now, read after another window wrote on it: every setting not
  // edited here shows the file's value; an edit waiting here stays, to be saved (or reverted).
  // True when anything shown changed.
  bool refresh(const DisplaySettings& in_file);
  bool unsaved() const;                         // a setting shown differs from the saved one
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
  std::string shown_text(const DisplaySettings& settings, const std::string& name) const;  // as its field shows it
  void mark_unsaved();  // the message line after an edit: says when edits wait unsaved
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
  std::unique_ptr<Notices> own_notices_;
  Notices* notices_;
  // For a setting edited here while another window saved it: the saved value the edit started
  // from (saved_ is the file's newer one). Save asks which to keep when the two differ.
  std::map<std::string, std::string> edit_bases_;
  bool showing_ = false;        // fields set by the panel itself, not edits
  bool problem_shown_ = false;  // the message line holds a refusal
  std::string edited_command_;
  std::vector<std::pair<std::string, std::string>> save_bindings_;  // Ctrl+S on the page's toplevel: sequence, id
  std::string toplevel_;
  std::string look_frame_;
  std::string alerts_frame_;
  bool side_by_side_ = true;
};

}  // namespace kelvo::app
