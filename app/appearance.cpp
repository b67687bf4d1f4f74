#include "app/appearance.h"

#include <algorithm>

#include "app/theme.h"

namespace kelvo::app {

const std::vector<std::string>& appearance_choices() {
  static const std::vector<std::string> choices{"System", "Light", "Dark"};
  return choices;
}

std::string stored_appearance(KelvoDb& store) {
  for (const SettingRecord& row : store.view_settings()) {
    if (!row.settings.is_text() || row.settings.text() != appearance_setting) continue;
    const std::string value = row.settings_val.display();
    const auto& choices = appearance_choices();
    return std::find(choices.begin(), choices.end(), value) != choices.end() ? value : "System";
  }
  return "System";
}

void store_appearance(KelvoDb& store, const std::string& choice) {
  for (const SettingRecord& row : store.view_settings()) {
    if (row.settings.is_text() && row.settings.text() == appearance_setting) {
      store.update_settings(appearance_setting, choice);
      return;
    }
  }
  store.add_settings(appearance_setting, choice);
}

bool dark_for(const std::string& choice, platform::ColourScheme desktop) {
  if (choice == "Dark") return true;
  if (choice == "Light") return false;
  return desktop == platform::ColourScheme::prefer_dark;
}

Appearance::Appearance(tk::Interp& interp, const std::string& choice) : interp_(interp) { choose(choice); }

Appearance::~Appearance() { interp_.after_cancel(asking_); }

void Appearance::choose(const std::string& choice) {
  choice_ = choice;
  if (choice_ == "System" && !watch_ && asking_.empty()) {
    // The desktop is asked once the event loop runs, after the window that is being built has
    // gone to the display: opening the bus library and starting the portal take time a start-up
    // need not wait for, and the answer comes later in any case.
    asking_ = interp_.after(0, [this] {
      asking_.clear();
      if (choice_ != "System") return;
      watch_ = std::make_unique<platform::ColourSchemeWatch>([this](platform::ColourScheme scheme) {
        desktop_ = scheme;
        if (choice_ == "System") show();
      });
    });
  } else if (choice_ != "System") {
    interp_.after_cancel(asking_);
    asking_.clear();
    watch_.reset();
    desktop_ = platform::ColourScheme::no_preference;
  }
  show();
}

void Appearance::show() { use_theme(interp_, dark_for(choice_, desktop_)); }

}  // namespace kelvo::app
