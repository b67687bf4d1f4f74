// The display and alert settings the timers take, kept in the store's settings table as one
// row per name (the names are the timers' parameter names; every value is stored as text).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo_db/kelvo_db.h"
#include "platform/timer_look.h"

namespace kelvo::app {

struct DisplaySettings {
  std::string selected_theme = "black";     // background of the time, colour of the title text
  std::string timer_foreground = "white";   // colour of the time, background of the title
  std::string selected_font = "Helvetica";  // family of the title and next labels
  std::string selected_labels = "Title, Time, Next";
  std::string selected_mode = "Count Down";
  std::string time_up_text = "TIME UP";
  std::string flash_time_up = "Yes";
  std::string time_up_sign = "+";
  std::string enable_sound = "None";
  int sound_begins_int = 10;  // seconds before the end of an event
  std::string extend_screen = "enable";
  std::string show_paused = "No";  // "Yes": the time dimmed on both windows while paused
  std::string show_clock = "No";   // "Yes": the time of day and ahead/behind on the presentation window
  // The stages: "off", or the seconds left from which the time takes the stage's colour.
  std::string warning_at = "off";
  std::string danger_at = "off";
  std::string warning_colour = "orange";
  std::string danger_colour = "red";
  // Messages to the speaker: the presets of the number keys 1, 2 and 3 ("" for none) and
  // whether a message flashes.
  std::string message_1 = "Wrap up";
  std::string message_2 = "5 minutes left";
  std::string message_3 = "Questions now";
  std::string flash_message = "No";
  // "Yes": on screens wider than full HD the timers' texts keep their full-HD sizes instead of
  // growing with the width.
  std::string keep_full_hd_text = "No";
  // On the clock: "Yes": an event waiting for its planned start starts by itself at that time
  // (else the operator's Right starts it); the grace after a hard start's time at which the run
  // moves on to it by itself ("Off": never).
  std::string clock_auto_start = "Yes";
  std::string hard_start_grace = "Off";
  friend bool operator==(const DisplaySettings&, const DisplaySettings&) = default;
};

const std::vector<std::string>& label_modes();
const std::vector<std::string>& count_modes();
const std::vector<std::string>& flash_choices();
const std::vector<std::string>& sign_choices();  // offered; any other text is a sign too
const std::vector<std::string>& sound_choices();
const std::vector<std::string>& extend_choices();
const std::vector<std::string>& grace_choices();

// A stage's seconds from its stored text: none for "off" (in any case) or anything unreadable.
std::optional<int> stage_seconds(std::string_view text);
bool is_stage_text(std::string_view text);  // "off" in any case, or whole seconds
platform::timer_look::Stages stages_of(const DisplaySettings& settings);
platform::timer_look::MessageSettings messages_of(const DisplaySettings& settings);

// The names as stored, in the order the settings panel shows them.
const std::vector<std::string>& setting_names();

// The stored text of one setting, and the setting from a stored text. A value outside a
// setting's set (an unknown label mode, a non-number for the seconds) keeps the default.
std::string setting_value(const DisplaySettings& settings, std::string_view name);
void set_setting(DisplaySettings& settings, std::string_view name, const std::string& value);

// Defaults where the store holds nothing (or nothing usable), the first row of a name otherwise.
// extended_display_found picks the default of extend_screen.
DisplaySettings read_settings(const std::vector<SettingRecord>& rows, bool extended_display_found);
DisplaySettings load_settings(KelvoDb& store, bool extended_display_found);

// Stores every setting: update_settings for a name already stored, add_settings otherwise.
// Names whose stored value is already this one are not written again.
void save_settings(KelvoDb& store, const DisplaySettings& settings);

// The stored settings by name (the first row of a name where it is stored twice), for the
// settings of their own that the sharing and the remote control keep beside these.
std::map<std::string, std::string> stored_settings(KelvoDb& store);
// Stores one such setting: added when new, updated when it changed, else not written.
void store_setting(KelvoDb& store, const std::map<std::string, std::string>& stored, const std::string& name,
                   const std::string& value);

}  // namespace kelvo::app
