/*
 * Turns the rows of the settings table into a DisplaySettings and back, with each value passing
 * through as text. Reading starts from the defaults and hands the first row of a name to
 * set_setting, which leaves the default standing when it refuses a text; saving goes through
 * setting_value and writes the rows that differ. The plain text settings are reached through one
 * table of member pointers, the seconds and the two stages by name ahead of it. A new setting
 * needs a way through set_setting and setting_value and also a place in setting_names: without
 * that place it would be read but not saved.
 */
#include "app/settings.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "app/input_checks.h"
#include "runtimer/hard_starts.h"

namespace kelvo::app {

namespace {

// Trimmed and in lower case.
std::string lowered(std::string_view text) {
  std::string word = trimmed(text);
  // std::tolower is undefined for negative values, which a plain char can have for the bytes of a
  // non-ASCII letter; hence the unsigned char.
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  return word;
}

bool one_of(const std::vector<std::string>& choices, const std::string& value) {
  return std::find(choices.begin(), choices.end(), value) != choices.end();
}

// Holds a pointer to the member, not to a value, so that one table serves whichever
// DisplaySettings it is applied to with settings.*text. The list of choices is borrowed, not
// owned.
struct Field {
  std::string DisplaySettings::*text;
  const std::vector<std::string>* choices;  // null: free text
};

// std::less<> lets find take a string_view without building a string first. sound_begins_int,
// warning_at and danger_at are missing on purpose: they are parsed as seconds, before the table is
// asked.
const std::map<std::string, Field, std::less<>>& text_fields() {
  static const std::map<std::string, Field, std::less<>> fields{
      {"selected_theme", {&DisplaySettings::selected_theme, nullptr}},
      {"timer_foreground", {&DisplaySettings::timer_foreground, nullptr}},
      {"selected_font", {&DisplaySettings::selected_font, nullptr}},
      {"selected_labels", {&DisplaySettings::selected_labels, &label_modes()}},
      {"selected_mode", {&DisplaySettings::selected_mode, &count_modes()}},
      {"time_up_text", {&DisplaySettings::time_up_text, nullptr}},
      {"flash_time_up", {&DisplaySettings::flash_time_up, &flash_choices()}},
      {"time_up_sign", {&DisplaySettings::time_up_sign, nullptr}},
      {"enable_sound", {&DisplaySettings::enable_sound, &sound_choices()}},
      // "enable", "disable" or the name of the monitor to show the presentation window on.
      {"extend_screen", {&DisplaySettings::extend_screen, nullptr}},
      {"show_paused", {&DisplaySettings::show_paused, &flash_choices()}},
      {"show_clock", {&DisplaySettings::show_clock, &flash_choices()}},
      {"warning_colour", {&DisplaySettings::warning_colour, nullptr}},
      {"danger_colour", {&DisplaySettings::danger_colour, nullptr}},
      {"message_1", {&DisplaySettings::message_1, nullptr}},
      {"message_2", {&DisplaySettings::message_2, nullptr}},
      {"message_3", {&DisplaySettings::message_3, nullptr}},
      {"flash_message", {&DisplaySettings::flash_message, &flash_choices()}},
      {"keep_full_hd_text", {&DisplaySettings::keep_full_hd_text, &flash_choices()}},
      {"clock_auto_start", {&DisplaySettings::clock_auto_start, &flash_choices()}},
      {"hard_start_grace", {&DisplaySettings::hard_start_grace, &grace_choices()}},
  };
  return fields;
}

}  // namespace

// These texts are both what the panel's list shows and what is stored. After a change of wording,
// set_setting refuses a row that holds the old one and the default takes its place.
const std::vector<std::string>& label_modes() {
  static const std::vector<std::string> v{"Title, Time, Next", "Title and Time", "Time and Next",
                                          "Time Only - Fullscreen"};
  return v;
}
const std::vector<std::string>& count_modes() {
  static const std::vector<std::string> v{"Count Down", "Count Up"};
  return v;
}
const std::vector<std::string>& flash_choices() {
  static const std::vector<std::string> v{"Yes", "No"};
  return v;
}
const std::vector<std::string>& sign_choices() {
  static const std::vector<std::string> v{"None", "+", "-"};
  return v;
}
const std::vector<std::string>& sound_choices() {
  static const std::vector<std::string> v{"None", "Bubble Gum", "Clock Chime", "Tick Tock", "Ticking Clock"};
  return v;
}
const std::vector<std::string>& extend_choices() {
  static const std::vector<std::string> v{"enable", "disable"};
  return v;
}

const std::vector<std::string>& grace_choices() { return runtimer::grace_choices(); }

const std::vector<std::string>& setting_names() {
  static const std::vector<std::string> v{
      "selected_theme", "timer_foreground",  "selected_font",    "selected_labels", "selected_mode",
      "time_up_text",   "flash_time_up",     "time_up_sign",     "enable_sound",    "sound_begins_int",
      "extend_screen",  "show_paused",       "warning_at",       "danger_at",       "warning_colour",
      "danger_colour",  "message_1",         "message_2",        "message_3",       "flash_message",
      "show_clock",     "keep_full_hd_text", "clock_auto_start", "hard_start_grace"};
  return v;
}

std::optional<int> stage_seconds(std::string_view text) {
  if (lowered(text) == "off") return std::nullopt;
  return parse_seconds(trimmed(text));
}

// Tells apart the two cases for which stage_seconds returns none: " OFF " passes here, an
// unreadable text does not. The optional is tested for holding a value, so a parsed 0 passes too.
bool is_stage_text(std::string_view text) { return lowered(text) == "off" || parse_seconds(trimmed(text)); }

platform::timer_look::Stages stages_of(const DisplaySettings& settings) {
  platform::timer_look::Stages stages;
  stages.warning_at = stage_seconds(settings.warning_at);
  stages.danger_at = stage_seconds(settings.danger_at);
  stages.warning_colour = settings.warning_colour;
  stages.danger_colour = settings.danger_colour;
  return stages;
}

platform::timer_look::MessageSettings messages_of(const DisplaySettings& settings) {
  platform::timer_look::MessageSettings messages;
  messages.presets = {settings.message_1, settings.message_2, settings.message_3};
  messages.flash = settings.flash_message == "Yes";
  return messages;
}

std::string setting_value(const DisplaySettings& settings, std::string_view name) {
  if (name == "sound_begins_int") return std::to_string(settings.sound_begins_int);
  if (name == "warning_at") return settings.warning_at;
  if (name == "danger_at") return settings.danger_at;
  auto found = text_fields().find(name);
  if (found == text_fields().end()) return {};
  return settings.*(found->second.text);
}

// A refused value or an unknown name is dropped without a word to the caller, so input that needs
// an answer has to be checked beforehand, as SettingsPanel::save does.
void set_setting(DisplaySettings& settings, std::string_view name, const std::string& value) {
  if (name == "sound_begins_int") {
    if (auto seconds = parse_seconds(value)) settings.sound_begins_int = *seconds;
    return;
  }
  if (name == "warning_at" || name == "danger_at") {
    // The stage is stored in one form, whatever was typed: "OFF" becomes "off" and " 120 " becomes
    // "120", so that comparing two settings as text does not find a difference in spelling.
    std::string& stage = name == "warning_at" ? settings.warning_at : settings.danger_at;
    if (lowered(value) == "off") {
      stage = "off";
    } else if (auto seconds = parse_seconds(trimmed(value))) {
      stage = std::to_string(*seconds);
    }
    return;
  }
  auto found = text_fields().find(name);
  if (found == text_fields().end()) return;
  const Field& field = found->second;
  // The match is exact: "yes" is refused where the list holds "Yes".
  if (field.choices != nullptr && !one_of(*field.choices, value)) return;
  // An empty colour or font would fail in the timer's window; keep the default instead.
  // An empty preset message is a number key without one.
  if (field.choices == nullptr && name != "time_up_text" && name.substr(0, 8) != "message_" && trimmed(value).empty()) {
    return;
  }
  settings.*(field.text) = value;
}

DisplaySettings read_settings(const std::vector<SettingRecord>& rows, bool extended_display_found) {
  DisplaySettings settings;
  // Set before the rows are read, so that a stored extend_screen still wins over this default.
  if (!extended_display_found) settings.extend_screen = "disable";
  std::map<std::string, bool, std::less<>> seen;
  for (const SettingRecord& row : rows) {
    if (!row.settings.is_text()) continue;
    const std::string& name = row.settings.text();
    if (seen[name]) continue;  // names are not unique in the table: the first row counts
    // Marked before the value is tried: a first row with a refused value still hides a later one.
    // Rows show_clock "maybe" and then show_clock "Yes" leave the default "No".
    seen[name] = true;
    set_setting(settings, name, row.settings_val.display());
  }
  return settings;
}

DisplaySettings load_settings(KelvoDb& store, bool extended_display_found) {
  return read_settings(store.view_settings(), extended_display_found);
}

void save_settings(KelvoDb& store, const DisplaySettings& settings) {
  std::map<std::string, std::string, std::less<>> stored;
  for (const SettingRecord& row : store.view_settings()) {
    if (row.settings.is_text() && !stored.count(row.settings.text())) {
      stored[row.settings.text()] = row.settings_val.display();
    }
  }
  // One commit: the settings are saved all together or not at all.
  store.in_one_commit([&] {
    // A name without a row is added even when its value is empty or the default. A cleared
    // message_1 needs its row with "", or the next read would bring back "Wrap up". The comparison
    // is with the raw stored text, so a row "OFF" is rewritten as "off".
    for (const std::string& name : setting_names()) {
      std::string value = setting_value(settings, name);
      auto found = stored.find(name);
      if (found == stored.end()) {
        store.add_settings(name, value);
      } else if (found->second != value) {
        store.update_settings(name, value);
      }
    }
  });
}

std::map<std::string, std::string> stored_settings(KelvoDb& store) {
  std::map<std::string, std::string> stored;
  for (const SettingRecord& row : store.view_settings()) {
    if (row.settings.is_text() && !stored.count(row.settings.text())) {
      stored[row.settings.text()] = row.settings_val.display();
    }
  }
  return stored;
}

// Goes by the caller's `stored`, which it does not update: after a new name was added, the map has
// to be read again before that name is stored a second time, or it would be added twice.
void store_setting(KelvoDb& store, const std::map<std::string, std::string>& stored, const std::string& name,
                   const std::string& value) {
  if (!stored.count(name)) {
    store.add_settings(name, value);
  } else if (stored.at(name) != value) {
    store.update_settings(name, value);
  }
}

}  // namespace kelvo::app
