// The Settings entry "Appearance": System, Light or Dark, kept in the settings table under its
// own name as soon as it is chosen. System follows the desktop's colour-scheme preference where
// the desktop portal gives it, else it is light.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kelvo_db/kelvo_db.h"
#include "platform/colour_scheme.h"
#include "tk/interp.h"

namespace kelvo::app {

inline const char* const appearance_setting = "appearance";
const std::vector<std::string>& appearance_choices();  // "System", "Light", "Dark"

// The stored choice; "System" where none (or none of the choices) is stored.
std::string stored_appearance(KelvoDb& store);
void store_appearance(KelvoDb& store, const std::string& choice);

// Whether the look is dark for a choice and what the desktop said (nothing heard: light).
bool dark_for(const std::string& choice, platform::ColourScheme desktop);

// The look every window but the timers shows, as chosen.
class Appearance {
 public:
  Appearance(tk::Interp& interp, const std::string& choice);
  Appearance(const Appearance&) = delete;
  Appearance& operator=(const Appearance&) = delete;
  ~Appearance();

  // Shows the look of choice at once; System asks the desktop once the event loop runs (the
  // answer comes later).
  void choose(const std::string& choice);
  const std::string& choice() const { return choice_; }
  // The desktop's preference as last heard (no_preference until then).
  platform::ColourScheme desktop() const { return desktop_; }

 private:
  void show();

  tk::Interp& interp_;
  std::string choice_;
  platform::ColourScheme desktop_ = platform::ColourScheme::no_preference;
  std::unique_ptr<platform::ColourSchemeWatch> watch_;
  std::string asking_;  // the timer that makes watch_, until it has run
};

}  // namespace kelvo::app
