/*
 * Builds the settings tab and keeps its fields in step with the store, which other windows write
 * too. Each setting has a Tk variable in vars_ that its widget edits; saved_ is what this window
 * last knew to be stored, and an edit is a field that differs from it. refresh takes in what
 * another window saved and notes in edit_bases_ the value a conflicting edit started from. save
 * checks the fields, reads the store again, merges the edits into it, asks about conflicts and
 * writes; then saved_ and the fields take the merged result.
 */
#include "app/settings_panel.h"

#include <SQLiteCpp/Exception.h>

#include <algorithm>

#include "app/input_checks.h"
#include "app/reflow.h"
#include "app/theme.h"
#include "platform/alert_sound.h"
#include "platform/alert_sounds.h"
#include "platform/screen_scaling.h"
#include "tk/widget.h"

namespace kelvo::app {

namespace {

// The setting's name as the tab shows it, for questions about it.
std::string setting_label(const std::string& name) {
  // A name without an entry here comes back unchanged.
  static const std::map<std::string, std::string> labels{{"selected_theme", "Background colour"},
                                                         {"timer_foreground", "Time colour"},
                                                         {"selected_font", "Title font"},
                                                         {"selected_labels", "Labels shown"},
                                                         {"selected_mode", "Count"},
                                                         {"time_up_text", "Time-up text"},
                                                         {"flash_time_up", "Flash at time-up"},
                                                         {"time_up_sign", "Overtime sign"},
                                                         {"enable_sound", "Alert sound"},
                                                         {"sound_begins_int", "Sound begins"},
                                                         {"extend_screen", "Presentation window"},
                                                         {"show_paused", "Dim while paused"},
                                                         {"warning_at", "Warning at"},
                                                         {"danger_at", "Danger at"},
                                                         {"warning_colour", "Warning colour"},
                                                         {"danger_colour", "Danger colour"},
                                                         {"message_1", "Message on 1"},
                                                         {"message_2", "Message on 2"},
                                                         {"message_3", "Message on 3"},
                                                         {"flash_message", "Flash messages"},
                                                         {"show_clock", "Presentation clock"},
                                                         {"clock_auto_start", "Start on the clock"},
                                                         {"hard_start_grace", "Hard start grace"}};
  auto found = labels.find(name);
  return found != labels.end() ? found->second : name;
}

std::string quoted(const std::string& text) { return "“" + text + "”"; }

// Also serves as a mark: mark_unsaved compares the message with this text to know whether the
// message is its own to clear.
const char* const unsaved_text = "Not saved yet: Save (Ctrl+S) keeps these settings, Revert goes back.";

}  // namespace

// Leaves the decision to Tk: "winfo rgb" raises an error for a colour it cannot resolve, and that
// error is the "no". The text is passed on as it stands, so callers trim it first.
bool SettingsPanel::is_colour(tk::Interp& interp, const std::string& colour) {
  if (trimmed(colour).empty()) return false;
  try {
    interp.call({"winfo", "rgb", ".", colour});
    return true;
  } catch (const tk::TclError&) {
    return false;
  }
}

SettingsPanel::SettingsPanel(const tk::Widget& page, KelvoDb& store, StoreWrite write, DisplaySettings saved,
                             const platform::ScreenLayout& screens, Notices* notices)
    : interp_(page.interp()),
      page_(page),
      store_(store),
      write_(std::move(write)),
      saved_(std::move(saved)),
      screens_(screens),
      message_(std::make_unique<tk::StringVar>(page.interp())),
      notices_(notices),
      toplevel_(page.interp().call({"winfo", "toplevel", page.path()})) {
  // notices_ is a borrowed pointer in both cases; own_notices_ keeps the fallback alive when the
  // caller gave none.
  if (notices_ == nullptr) {
    own_notices_ = std::make_unique<MessageBoxNotices>(interp_, toplevel_);
    notices_ = own_notices_.get();
  }
  // Each edit (a key typed, a choice, a colour chosen) tells at once whether edits wait unsaved.
  edited_command_ = interp_.create_command([this](const std::vector<std::string>&) {
    // show and refresh set many fields in a row with showing_ on. Without this test each of those
    // writes would compare a half-filled tab with saved_ and could announce unsaved edits that
    // nobody made.
    if (!showing_) mark_unsaved();
    return std::string();
  });
  // The variables come before the widgets, which refer to them by name. Each is created with its
  // saved text before its trace is added, so the first filling does not count as an edit.
  for (const std::string& name : setting_names()) {
    vars_[name] = std::make_unique<tk::StringVar>(interp_, shown_text(saved_, name));
    interp_.call({"trace", "add", "variable", vars_[name]->name(), "write", edited_command_});
  }

  // The two upper frames take rows 0 and 1 (see arrange).
  Themed look(page, "ttk::labelframe", {{"-text", "Timer look"}, {"-padding", group_padding}});
  // The two upper frames are kept by path and not placed here: arrange does that, now and again
  // whenever the page's width calls for the other layout.
  look_frame_ = look.path();
  Themed alerts(page, "ttk::labelframe", {{"-text", "Time-up and alert"}, {"-padding", group_padding}});
  alerts_frame_ = alerts.path();
  Themed screens_frame(page, "ttk::labelframe", {{"-text", "Screens"}, {"-padding", group_padding}});
  screens_frame.grid({{"-row", 2}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "we"}});
  interp_.call({"grid", "columnconfigure", page.path(), 0, "-weight", 1});
  interp_.call({"grid", "columnconfigure", page.path(), 1, "-weight", 1});

  // Colours: a swatch, the colour's name (editable) and the chooser.
  int row = 0;
  for (const auto& [name, label] : {std::pair<std::string, std::string>{"selected_theme", "Background colour"},
                                    {"timer_foreground", "Time colour"}}) {
    Themed caption(look, "ttk::label", {{"-text", label}});
    caption.grid({{"-row", row}, {"-column", 0}, {"-sticky", "w"}, {"-pady", "1p"}, {"-padx", "0 6p"}});
    Themed cell(look, "ttk::frame");
    cell.grid({{"-row", row}, {"-column", 1}, {"-sticky", "w"}, {"-pady", "1p"}});
    auto swatch =
        std::make_unique<Themed>(cell, "label", tk::Options{{"-width", 3}, {"-relief", "sunken"}, {"-borderwidth", 1}});
    swatch->pack({{"-side", "left"}, {"-fill", "y"}, {"-padx", "0 4.5p"}});
    Entry text(cell, {{"-width", 12}, {"-textvariable", vars_[name]->name()}});
    text.pack({{"-side", "left"}});
    if (first_input_.empty()) first_input_ = text.path();
    // The button's callback runs long after this loop has ended, so it captures a copy of the name
    // and not the loop's own pair.
    std::string setting = name;
    tk::Button choose(cell, [this, setting] { choose_colour(setting); },
                      {{"-text", "Choose…"}, {"-style", inline_button_style}});
    choose.pack({{"-side", "left"}, {"-padx", "4.5p 0"}});
    // Typing alone does not repaint the swatch, so a half-typed name does not make it flicker; it
    // is painted once the entry loses the keyboard. A colour picked in the chooser is painted at
    // once, through edit.
    text.bind("<FocusOut>", [this](const tk::Event&) { paint_swatches(); });
    widgets_["swatch:" + name] = std::move(swatch);
    ++row;
  }

  Themed& font = add_row(look, row++, "Title font", "selected_font", "");
  // Tk lists the families only when asked; asking at start-up would slow the window down.
  font.on("-postcommand", [this] {
    std::vector<std::string> families = interp_.split_list(interp_.call({"font", "families"}));
    // std::unique removes equal neighbours only, so the sort has to come first.
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    widgets_["selected_font"]->configure({{"-values", tcl_list(interp_, families)}});
  });
  Themed& labels = add_row(look, row++, "Labels shown", "selected_labels", "");
  labels.configure({{"-values", tcl_list(interp_, label_modes())}});
  Themed& mode = add_row(look, row++, "Count", "selected_mode", "");
  mode.configure({{"-values", tcl_list(interp_, count_modes())}});
  Themed& paused = add_row(look, row++, "Dim while paused", "show_paused", "");
  paused.configure({{"-values", tcl_list(interp_, flash_choices())}});
  Themed& flash_message = add_row(look, row++, "Flash messages", "flash_message", "");
  flash_message.configure({{"-values", tcl_list(interp_, flash_choices())}});
  Themed& clock = add_row(look, row++, "Presentation clock", "show_clock", "");
  clock.configure({{"-values", tcl_list(interp_, flash_choices())}});

  row = 0;
  add_row(alerts, row++, "Time-up text", "time_up_text", "");
  Themed& flash = add_row(alerts, row++, "Flash at time-up", "flash_time_up", "");
  flash.configure({{"-values", tcl_list(interp_, flash_choices())}});
  Themed& sign = add_row(alerts, row++, "Overtime sign", "time_up_sign", "None, + or - (or any text)");
  sign.configure({{"-values", tcl_list(interp_, sign_choices())}});
  // The wider cells below span the hints' column too, so a hint stands beside its input.
  Themed caption(alerts, "ttk::label", {{"-text", "Alert sound"}});
  caption.grid({{"-row", row}, {"-column", 0}, {"-sticky", "w"}, {"-pady", "1p"}, {"-padx", "0 6p"}});
  Themed sound_cell(alerts, "ttk::frame");
  sound_cell.grid({{"-row", row++}, {"-column", 1}, {"-columnspan", 2}, {"-sticky", "w"}, {"-pady", "1p"}});
  // Built by hand because the list shares its cell with the button; it is entered in widgets_
  // under the setting's name, as add_row would do, so that choices finds it.
  auto sound = std::make_unique<Themed>(sound_cell, "ttk::combobox",
                                        tk::Options{{"-state", "readonly"},
                                                    {"-width", 16},
                                                    {"-values", tcl_list(interp_, sound_choices())},
                                                    {"-textvariable", vars_["enable_sound"]->name()}});
  sound->pack({{"-side", "left"}});
  tk::Button hear(sound_cell, [this] { hear_sound(); }, {{"-text", "Hear it"}, {"-style", inline_button_style}});
  hear.pack({{"-side", "left"}, {"-padx", "4.5p 0"}});
  widgets_["enable_sound"] = std::move(sound);
  Themed begins_caption(alerts, "ttk::label", {{"-text", "Sound begins"}});
  begins_caption.grid({{"-row", row}, {"-column", 0}, {"-sticky", "w"}, {"-pady", "1p"}, {"-padx", "0 6p"}});
  Themed begins_cell(alerts, "ttk::frame");
  begins_cell.grid({{"-row", row++}, {"-column", 1}, {"-columnspan", 2}, {"-sticky", "w"}, {"-pady", "1p"}});
  // The limits hold for the arrows only. Typed text can be anything, which is why save checks it
  // with parse_seconds; a typed number above 3600 is not held back by this range.
  Themed begins(begins_cell, "ttk::spinbox",
                {{"-from", 0}, {"-to", 3600}, {"-width", 6}, {"-textvariable", vars_["sound_begins_int"]->name()}});
  begins.pack({{"-side", "left"}});
  Themed unit(begins_cell, "ttk::label", {{"-text", "seconds before the end"}});
  unit.pack({{"-side", "left"}, {"-padx", "4.5p 0"}});
  // A stage: its seconds left (or off) and its colour on one line.
  for (const auto& [stage, label] :
       {std::pair<std::string, std::string>{"warning", "Warning at"}, {"danger", "Danger at"}}) {
    Themed stage_caption(alerts, "ttk::label", {{"-text", label}});
    stage_caption.grid({{"-row", row}, {"-column", 0}, {"-sticky", "w"}, {"-pady", "1p"}, {"-padx", "0 6p"}});
    Themed stage_cell(alerts, "ttk::frame");
    stage_cell.grid({{"-row", row++}, {"-column", 1}, {"-columnspan", 2}, {"-sticky", "w"}, {"-pady", "1p"}});
    // The variables' names are put together from the stage: "warning" gives warning_at and
    // warning_colour. The first text of each pair above must therefore stay the prefix of the
    // stored names.
    Entry seconds(stage_cell, {{"-width", 6}, {"-textvariable", vars_[stage + "_at"]->name()}});
    seconds.pack({{"-side", "left"}});
    Themed stage_unit(stage_cell, "ttk::label", {{"-text", "seconds left (or off), in"}});
    stage_unit.pack({{"-side", "left"}, {"-padx", "4.5p 4.5p"}});
    Entry colour(stage_cell, {{"-width", 10}, {"-textvariable", vars_[stage + "_colour"]->name()}});
    colour.pack({{"-side", "left"}});
  }

  // The messages to the speaker the number keys show, side by side.
  Themed messages_caption(alerts, "ttk::label", {{"-text", "Messages on 1, 2, 3"}});
  messages_caption.grid({{"-row", row}, {"-column", 0}, {"-sticky", "w"}, {"-pady", "1p"}, {"-padx", "0 6p"}});
  Themed messages_cell(alerts, "ttk::frame");
  messages_cell.grid({{"-row", row++}, {"-column", 1}, {"-columnspan", 2}, {"-sticky", "w"}, {"-pady", "1p"}});
  for (const char* name : {"message_1", "message_2", "message_3"}) {
    auto preset =
        std::make_unique<Entry>(messages_cell, tk::Options{{"-width", 14}, {"-textvariable", vars_[name]->name()}});
    preset->pack({{"-side", "left"}, {"-padx", "0 3p"}});
    widgets_[name] = std::move(preset);
  }

  // The displays found and, at the right of the same line, how large the text stands on them.
  Themed found_line(screens_frame, "ttk::frame");
  found_line.grid({{"-row", 0}, {"-column", 0}, {"-columnspan", 4}, {"-sticky", "we"}});
  interp_.call({"grid", "columnconfigure", screens_frame.path(), 2, "-weight", 1});
  screens_found_ = std::make_unique<Themed>(found_line, "ttk::label");
  screens_found_->pack({{"-side", "left"}});
  // The on and off values are the stored texts themselves, so the variable can be compared and
  // saved like that of a text field, with no conversion.
  Themed keep_full_hd(found_line, "ttk::checkbutton",
                      {{"-text", "Keep text at full-HD size on larger screens"},
                       {"-variable", vars_["keep_full_hd_text"]->name()},
                       {"-onvalue", "Yes"},
                       {"-offvalue", "No"}});
  keep_full_hd.pack({{"-side", "right"}, {"-padx", "9p 0"}});
  Themed extend_caption(screens_frame, "ttk::label", {{"-text", "Presentation window"}});
  extend_caption.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "w"}, {"-pady", "3p 0"}, {"-padx", "0 6p"}});
  Themed& extend = combobox(screens_frame, "extend_screen", extend_choices(), false);
  extend.grid({{"-row", 1}, {"-column", 1}, {"-sticky", "w"}, {"-pady", "3p 0"}});
  extend_hint_ = std::make_unique<Themed>(screens_frame, "ttk::label", tk::Options{{"-style", hint_style}});
  extend_hint_->grid({{"-row", 1}, {"-column", 2}, {"-sticky", "w"}, {"-pady", "3p 0"}, {"-padx", "6p 0"}});
  // Has to wait until here: it configures the label of the displays found, the list and the hint,
  // and all three must exist.
  show_screens(screens);
  // On the clock, at the right of the presentation window's line (the groups above are full):
  // whether a planned start starts by itself, and after what grace a late hard start is moved on
  // to by itself.
  Themed clock_cell(screens_frame, "ttk::frame");
  clock_cell.grid({{"-row", 1}, {"-column", 3}, {"-sticky", "e"}, {"-pady", "3p 0"}, {"-padx", "9p 0"}});
  Themed clock_caption(clock_cell, "ttk::label", {{"-text", "Start on the clock"}});
  clock_caption.pack({{"-side", "left"}, {"-padx", "0 4.5p"}});
  Themed& auto_start = combobox(clock_cell, "clock_auto_start", flash_choices(), false);
  auto_start.configure({{"-width", 4}});
  auto_start.pack({{"-side", "left"}});
  Themed grace_caption(clock_cell, "ttk::label", {{"-text", "grace"}});
  grace_caption.pack({{"-side", "left"}, {"-padx", "4.5p"}});
  Themed& grace = combobox(clock_cell, "hard_start_grace", grace_choices(), false);
  grace.configure({{"-width", 6}});
  grace.pack({{"-side", "left"}});

  Themed bar(page, "ttk::frame");
  bar.grid({{"-row", 3}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "we"}, {"-pady", "3p 0"}});
  tk::Button save_button(bar, [this] { save(); }, {{"-text", "Save  (Ctrl+S)"}, {"-style", inline_button_style}});
  save_button.pack({{"-side", "left"}});
  tk::Button revert_button(bar, [this] { revert(); }, {{"-text", "Revert"}, {"-style", inline_button_style}});
  revert_button.pack({{"-side", "left"}, {"-padx", "4.5p 0"}});
  tk::Button defaults_button(bar, [this] { restore_defaults(); },
                             {{"-text", "Defaults"}, {"-style", inline_button_style}});
  defaults_button.pack({{"-side", "left"}, {"-padx", "4.5p 0"}});
  message_label_ = std::make_unique<Themed>(bar, "ttk::label", tk::Options{{"-textvariable", message_->name()}});
  message_label_->pack({{"-side", "left"}, {"-padx", "9p 0"}});
  wrap_to_width(*message_label_, bar, 360);
  // The hint wraps in what its line leaves it: its caption, its list and the settings on the
  // clock beside it, with their paddings and the group's own (7.5p a side, and its border).
  std::vector<std::string> beside{extend_caption.path(), extend.path(), clock_cell.path()};
  interp_.bind(
      screens_frame.path(), "<Configure>",
      [this, hint = extend_hint_->path(), beside, within = screens_frame.path()](const tk::Event&) {
        // The handler keeps the hint's path, not the widget, and may still run while the tab is
        // being taken down; configuring a destroyed widget would raise an error.
        if (interp_.call({"winfo", "exists", hint}) != "1") return;
        // The points are the caption's 6, the hint's own 6, the clock cell's 9 and the group's 15,
        // together 36. Where a point is 4/3 of a pixel that makes 48 pixels, and 52 with the
        // border; with 400 for the widgets beside it, a frame of 700 leaves the hint 248.
        int taken = platform::pixels_of_points(interp_, 6 + 6 + 9 + 15) + 4;
        for (const std::string& path : beside) taken += std::stoi(interp_.call({"winfo", "reqwidth", path}));
        // The lower limit matters beyond looks: Tk takes a wrap length of 0 or less as "do not
        // wrap", so a narrow frame would stretch the hint to one long line.
        const int width = std::max(80, std::stoi(interp_.call({"winfo", "width", within})) - taken);
        interp_.call({hint, "configure", "-wraplength", width});
      },
      true);

  // On the window, so that Ctrl+S saves from whichever widget of the tab has the keyboard (a
  // widget's own bindings do not see keys that go to its children); only while the tab is shown.
  for (const char* sequence : {"<Control-s>", "<Control-S>"}) {
    // Tk tells the keysyms s and S apart, so with Caps Lock on a single binding would miss the
    // keys. The id is kept so that the destructor removes just this handler and leaves others on
    // the window alone.
    save_bindings_.emplace_back(sequence, interp_.bind(
                                              toplevel_, sequence,
                                              [this](const tk::Event&) {
                                                if (interp_.call({"winfo", "viewable", page_.path()}) == "1") save();
                                              },
                                              true));
  }
  paint_swatches();
  // Makes the first arrange place the frames: with the page not laid out yet it decides for side
  // by side, sees a change from false and grids both. Starting from true it would return early and
  // leave them unplaced.
  side_by_side_ = false;
  arrange();
  interp_.bind(
      page.path(), "<Configure>", [this](const tk::Event&) { arrange(); }, true);
}

// Runs at each change of the page's size. It decides by the frames' requested widths, which do not
// depend on how they are placed, so the choice cannot swing to and fro by its own effect.
void SettingsPanel::arrange() {
  auto pixels = [&](const char* what, const std::string& path) {
    return std::stoi(interp_.call({"winfo", what, path}));
  };
  // The 6 points are the gap to the right of the look frame when both share a row. With frames of
  // 400 and 500 pixels and a gap of 8, a page of 908 still has them side by side, one of 907
  // stacks them.
  const int needed =
      pixels("reqwidth", look_frame_) + platform::pixels_of_points(interp_, 6) + pixels("reqwidth", alerts_frame_);
  // Before the page is first laid out its width is 1: side by side, as its natural size.
  const int width = pixels("width", page_.path());
  const bool side_by_side = width <= 1 || width >= needed;
  // Gridding again on each Configure event would set off further layout work for nothing.
  if (side_by_side == side_by_side_) return;
  side_by_side_ = side_by_side;
  if (side_by_side) {
    // The options are written out in full in both branches, because grid keeps the earlier value
    // of an option it is not given: a -columnspan of 2 from the stacked layout would otherwise
    // stay.
    interp_.call({"grid", look_frame_, "-row", 0, "-column", 0, "-columnspan", 1, "-sticky", "nwe", "-padx", "0 6p",
                  "-pady", "0 6p"});
    interp_.call({"grid", alerts_frame_, "-row", 0, "-column", 1, "-columnspan", 1, "-sticky", "nwe", "-padx", 0,
                  "-pady", "0 6p"});
  } else {
    interp_.call({"grid", look_frame_, "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "nwe", "-padx", 0, "-pady",
                  "0 6p"});
    interp_.call({"grid", alerts_frame_, "-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "nwe", "-padx", 0,
                  "-pady", "0 6p"});
  }
}

SettingsPanel::~SettingsPanel() {
  try {
    // The traces go before the command they call. In the other order a write to a variable in
    // between would call a command that no longer exists.
    for (const auto& [name, var] : vars_) {
      interp_.call({"trace", "remove", "variable", var->name(), "write", edited_command_});
    }
  } catch (const tk::TclError&) {
    // The interpreter is going: the variables and their traces go with it.
  }
  interp_.delete_command(edited_command_);
  try {
    // These bindings sit on the window and not on the page, so they could outlast the panel, and
    // their handlers capture it.
    for (const auto& [sequence, id] : save_bindings_) interp_.unbind(toplevel_, sequence, id);
  } catch (const tk::TclError&) {
    // The window is gone, and its bindings with it.
  }
}

// widgets_ owns the list and the caller gets a reference to place or configure it. The reference
// stays good after the move, since moving a unique_ptr does not move the object it points to.
// Without `editable` the operator can pick from the list but not type.
Themed& SettingsPanel::combobox(Themed& frame, const std::string& name, const std::vector<std::string>& values,
                                bool editable) {
  auto widget = std::make_unique<Themed>(frame, "ttk::combobox",
                                         tk::Options{{"-state", editable ? "normal" : "readonly"},
                                                     {"-width", 22},
                                                     {"-values", tcl_list(interp_, values)},
                                                     {"-textvariable", vars_[name]->name()}});
  Themed& ref = *widget;
  widgets_[name] = std::move(widget);
  return ref;
}

// Puts a caption, the input and an optional hint in columns 0 to 2 of one row. A list starts out
// empty: the caller fills its -values through the returned reference, or on opening as the font
// list does.
Themed& SettingsPanel::add_row(Themed& frame, int row, const std::string& label, const std::string& name,
                               const std::string& hint) {
  Themed caption(frame, "ttk::label", {{"-text", label}});
  caption.grid({{"-row", row}, {"-column", 0}, {"-sticky", "w"}, {"-pady", "1p"}, {"-padx", "0 6p"}});
  // Free text where any value means something, a fixed list where only the listed ones do.
  bool editable = name == "selected_font" || name == "time_up_text" || name == "time_up_sign";
  std::unique_ptr<Themed> widget;
  if (name == "time_up_text") {
    widget = std::make_unique<Themed>(frame, "ttk::entry",
                                      tk::Options{{"-width", 24}, {"-textvariable", vars_[name]->name()}});
    widgets_[name] = std::move(widget);
  } else {
    combobox(frame, name, {}, editable);
  }
  Themed& input = *widgets_[name];
  input.grid({{"-row", row}, {"-column", 1}, {"-sticky", "w"}, {"-pady", "1p"}});
  if (!hint.empty()) {
    Themed note(frame, "ttk::label", {{"-text", hint}, {"-style", hint_style}});
    note.grid({{"-row", row}, {"-column", 2}, {"-sticky", "w"}, {"-padx", "6p 0"}});
  }
  return input;
}

std::string SettingsPanel::edited(const std::string& name) const { return vars_.at(name)->get(); }

// Works for a setting whose widget is in widgets_ and has -values. warning_at, for example, has a
// variable but no entry there, so at() would throw.
std::vector<std::string> SettingsPanel::choices(const std::string& name) const {
  return interp_.split_list(widgets_.at(name)->cget("-values"));
}

// Setting the variable fires its trace, so a value put in from code counts as an edit just like a
// typed one.
void SettingsPanel::edit(const std::string& name, const std::string& value) {
  vars_.at(name)->set(value);
  paint_swatches();
}

void SettingsPanel::show_screens(const platform::ScreenLayout& screens) {
  // The choice as stored, kept across the change of what the list offers.
  std::string stored = stored_extend(vars_["extend_screen"]->get());
  // The field's text was turned back into the stored name with the old monitors just before this.
  // From here on shown_extend goes by the new ones; replacing screens_ first would leave a choice
  // text of the old list untranslated.
  screens_ = screens;
  screens_found_->configure({{"-text", platform::describe(screens)}});
  // With more than one other monitor, each of them can be chosen by name and size.
  std::vector<std::string> values = extend_choices();
  // With a single other monitor "enable" already says which one is meant.
  if (screens.others.size() > 1) {
    for (const platform::Monitor& m : screens.others) values.push_back(platform::monitor_choice(m));
  }
  widgets_["extend_screen"]->configure({{"-values", tcl_list(interp_, values)}});
  // This write fires the trace. Since screens_ is new already, the saved value is translated with
  // the same monitors, and an unedited field is not taken for an edited one.
  vars_["extend_screen"]->set(shown_extend(stored));
  extend_hint_->configure(
      {{"-text", screens.right             ? "enable shows it on the display to the right"
                 : !screens.others.empty() ? "enable shows it on the other display"
                                           : "no other display was found: it shows once one is there"}});
}

// "enable", "disable" and the name of a monitor that is not connected now pass through unchanged,
// here and in stored_extend. The choice of an absent monitor thus survives a save and shows in
// full once it is back.
std::string SettingsPanel::shown_extend(const std::string& stored) const {
  for (const platform::Monitor& m : screens_.others) {
    if (m.name == stored) return platform::monitor_choice(m);
  }
  return stored;
}

std::string SettingsPanel::stored_extend(const std::string& shown) const {
  for (const platform::Monitor& m : screens_.others) {
    // Compares with the text built for each monitor instead of taking the shown text apart, so the
    // wording of monitor_choice can change without a change here.
    if (platform::monitor_choice(m) == shown) return m.name;
  }
  return shown;
}

// Whatever is compared with a field has to come through here: the field of extend_screen holds the
// choice as shown, not as stored.
std::string SettingsPanel::shown_text(const DisplaySettings& settings, const std::string& name) const {
  std::string value = setting_value(settings, name);
  return name == "extend_screen" ? shown_extend(value) : value;
}

void SettingsPanel::show(const DisplaySettings& settings) {
  // Keeps the traces quiet, so the message line does not change here; the callers set their own
  // message afterwards.
  showing_ = true;
  for (const std::string& name : setting_names()) vars_[name]->set(shown_text(settings, name));
  showing_ = false;
  paint_swatches();
}

bool SettingsPanel::unsaved() const {
  for (const std::string& name : setting_names()) {
    // The raw text is compared: a trailing blank after "black" counts as unsaved, although save
    // would trim it away.
    if (vars_.at(name)->get() != shown_text(saved_, name)) return true;
  }
  return false;
}

void SettingsPanel::mark_unsaved() {
  // When the fields are back at the saved values, only this function's own text is cleared. A
  // refusal or the note that the settings were saved stays.
  if (unsaved()) {
    // A refusal stays until the next Save: the edits it refused are not saved either.
    if (!problem_shown_) {
      message_->set(unsaved_text);
      message_label_->configure({{"-style", unsaved_style}});
    }
  } else if (message_->get() == unsaved_text) {
    message_->set("");  // edited back to what is saved
  }
}

bool SettingsPanel::refresh(const DisplaySettings& in_file) {
  if (in_file == saved_) return false;
  bool changed = false;
  std::string both;  // the settings edited here that the other window saved too
  showing_ = true;
  // Say saved_ has 10 seconds and the file now has 20. A field showing 10 was not edited and
  // becomes 20; one showing 15 stays and is reported as changed in both places; one showing 20
  // already agrees, so no edit waits there. Settings the file did not change are passed over.
  for (const std::string& name : setting_names()) {
    const std::string was = setting_value(saved_, name);
    if (setting_value(in_file, name) == was) continue;
    if (vars_[name]->get() == shown_text(saved_, name)) {
      vars_[name]->set(shown_text(in_file, name));  // not edited here: it follows the file
      changed = true;
    } else if (vars_[name]->get() != shown_text(in_file, name)) {
      // saved_ moves on to the file's value below, so save could no longer see that the edit began
      // from another one. Only the first base is kept: if the file goes from 10 to 20 and then to
      // 30, it stays 10.
      if (!edit_bases_.count(name)) edit_bases_[name] = was;  // the value this edit started from
      both += (both.empty() ? "" : ", ") + setting_label(name);
    } else {
      edit_bases_.erase(name);  // the other window saved what this one shows: nothing waits
    }
  }
  showing_ = false;
  // Not before the loop is through: the loop tells edited fields from untouched ones by the old
  // saved_.
  saved_ = in_file;
  paint_swatches();
  if (!both.empty()) {
    show_message("Changed in another window, " + both + " too: Save asks which to keep.", false);
  } else if (changed) {
    show_message(unsaved() ? "Changed in another window; your edits not saved yet are kept."
                           : "Changed in another window: shown as saved.",
                 false);
  } else {
    // No field changed and none is in conflict, but saved_ did move: a note about unsaved edits
    // may have become untrue.
    mark_unsaved();
  }
  return changed;
}

void SettingsPanel::show_message(const std::string& text, bool problem) {
  // While this is set, mark_unsaved does not replace the refusal with its own note; the next
  // message that is not a problem lifts it.
  problem_shown_ = problem;
  message_->set(text);
  message_label_->configure({{"-style", problem ? problem_style : done_style}});
}

void SettingsPanel::paint_swatches() {
  for (const char* name : {"selected_theme", "timer_foreground"}) {
    std::string colour = trimmed(vars_[name]->get());
    // An unknown colour would make Tk raise an error here, so the swatch takes the theme's
    // background until the text names a colour.
    widgets_["swatch:" + std::string(name)]->configure(
        {{"-background",
          is_colour(interp_, colour) ? colour : interp_.call({"ttk::style", "lookup", ".", "-background"})}});
  }
}

// Returns the problem shown, or an empty text when the settings were saved. The checks come before
// the store is touched because set_setting drops a bad value silently: without them the operator
// would read "Saved" while the typed text was lost. The first problem found is the one reported.
std::string SettingsPanel::save() {
  std::string problem;
  for (const auto& [name, label] : {std::pair<std::string, std::string>{"selected_theme", "background colour"},
                                    {"timer_foreground", "time colour"}}) {
    if (!is_colour(interp_, trimmed(vars_[name]->get()))) {
      problem = "The " + label + " is not a colour Tk knows: use a name such as black or a code such as #1e90ff.";
      break;
    }
  }
  for (const auto& [stage, label] : {std::pair<std::string, std::string>{"warning", "Warning"}, {"danger", "Danger"}}) {
    if (!problem.empty()) break;
    const std::string at = vars_[stage + "_at"]->get();
    if (!is_stage_text(at)) {
      problem = label + " at must be a whole number of seconds left, such as 120, or off.";
    } else if (!is_colour(interp_, trimmed(vars_[stage + "_colour"]->get()))) {
      problem =
          "The " + stage + " colour is not a colour Tk knows: use a name such as orange or a code such as #ff8c00.";
    }
  }
  if (problem.empty() && trimmed(vars_["selected_font"]->get()).empty()) problem = "Choose a title font.";
  if (problem.empty() && !parse_seconds(vars_["sound_begins_int"]->get())) {
    problem = "Sound begins must be a whole number of seconds from 0 up, such as 10.";
  }
  if (!problem.empty()) {
    show_message(problem, true);
    return problem;
  }
  // What this window changed: each setting whose field no longer shows the saved value.
  DisplaySettings mine = saved_;
  std::vector<std::string> edited;
  for (const std::string& name : setting_names()) {
    std::string value = vars_[name]->get();
    // Blanks around the time-up text are kept as typed; around the other values they are dropped.
    if (name != "time_up_text") value = trimmed(value);
    // An emptied sign means no sign. set_setting ignores an empty one, which would leave the old
    // sign in place.
    if (name == "time_up_sign" && value.empty()) value = "None";
    if (name == "extend_screen") value = stored_extend(value);
    set_setting(mine, name, value);
    auto base = edit_bases_.find(name);
    // Measured from the value the edit started from. With a base of 10, a file moved on to 20 and
    // a field showing 15, the setting is edited; with the field typed back to 10 it is not, and
    // the 20 of the other window stands.
    if (setting_value(mine, name) != (base != edit_bases_.end() ? base->second : setting_value(saved_, name))) {
      edited.push_back(name);
    }
  }
  DisplaySettings next;
  try {
    next = load_settings(store_, true);  // as the main window reads them at start
  } catch (const SQLite::Exception& e) {
    problem = std::string("The settings were not saved: the file could not be read (") + e.what() + ").";
    show_message(problem, true);
    return problem;
  }
  // The file's settings with this window's edits: where another window saved a setting edited
  // here, to another value than the one this edit started from, the operator says which stays.
  std::vector<std::string> both;
  std::string question;
  for (const std::string& name : edited) {
    auto base = edit_bases_.find(name);
    const std::string started = base != edit_bases_.end() ? base->second : setting_value(saved_, name);
    const std::string theirs = setting_value(next, name);
    const std::string ours = setting_value(mine, name);
    // Started from 10 with 15 here: a store that still has 10 takes the 15, one that has 15 agrees
    // already, and only another value such as 20 is put to the operator.
    if (theirs != started && theirs != ours) {
      both.push_back(name);
      question += "\n" + setting_label(name) + ": " + quoted(ours) + " here, " + quoted(theirs) + " there";
    }
  }
  bool keep_ours = true;
  if (!both.empty()) {
    keep_ours =
        notices_->confirm("Kelvo: settings saved elsewhere",
                          "Another window saved " +
                              std::string(both.size() == 1 ? "this setting since this one showed it"
                                                           : "these settings since this one showed them") +
                              ":\n" + question + "\n\nKeep the values of this window? (No keeps those saved there.)");
  }
  for (const std::string& name : edited) {
    // A "No" gives up the settings in conflict and nothing else: the other edits still go in.
    if (keep_ours || std::find(both.begin(), both.end(), name) == both.end()) {
      set_setting(next, name, setting_value(mine, name));
    }
  }
  // On a failure saved_, edit_bases_ and the fields stay as they are, so the edits still wait and
  // Save can be tried again.
  if (!write_("save the settings", [&] { save_settings(store_, next); })) {
    problem = "The settings were not saved.";
    show_message(problem, true);
    return problem;
  }
  // Takes `next` and not `mine`, because it also carries what other windows saved; show then
  // brings those values into the fields. The bases can go, as saved_ is again what further edits
  // start from.
  saved_ = next;
  edit_bases_.clear();
  show(saved_);
  show_message("Saved. RUN and IMPROMPTU use these settings.", false);
  return {};
}

void SettingsPanel::revert() {
  // Goes back to saved_ as this window last knew it, without reading the store. No field holds an
  // edit afterwards, so no base is needed.
  edit_bases_.clear();
  show(saved_);
  show_message("Back to the saved settings.", false);
}

void SettingsPanel::restore_defaults() {
  // Only fills the fields. Unlike revert it keeps edit_bases_: where the defaults differ from the
  // saved values they count as edits of this window until Save.
  DisplaySettings defaults;
  defaults.extend_screen = saved_.extend_screen;  // depends on the screens, not a taste
  show(defaults);
  show_message("Defaults shown: Save keeps them.", false);
}

void SettingsPanel::choose_colour(const std::string& name) {
  std::string current = trimmed(vars_[name]->get());
  std::vector<tk::Arg> words{"tk_chooseColor", "-parent", page_.path(), "-title",
                             name == "selected_theme" ? "Background colour" : "Time colour"};
  // The chooser refuses to open with an initial colour Tk does not know, so a mistyped one is left
  // out and Tk picks where to start.
  if (is_colour(interp_, current)) {
    words.emplace_back("-initialcolor");
    words.emplace_back(current);
  }
  std::string chosen = interp_.call(words);
  if (!chosen.empty()) edit(name, chosen);  // empty: cancelled
}

void SettingsPanel::hear_sound() {
  // Plays the choice shown in the field, saved or not; a choice without a sound file plays
  // nothing.
  if (auto file = platform::alert_sound_file(vars_["enable_sound"]->get())) platform::play_wav(*file);
}

void SettingsPanel::focus_first() {
  if (!first_input_.empty()) interp_.call({"focus", first_input_});
}

}  // namespace kelvo::app
