/*
 * Looks a sound's display name up in a small compile-time table and returns its path as an owned
 * string, or nothing when no entry matches, as with "tick tock" in lower case.
 */
#include "platform/alert_sounds.h"

#include <array>
#include <utility>

namespace kelvo::platform {

std::optional<std::string> alert_sound_file(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> sounds{{
      {"Bubble Gum", "sound_files/bubble_gum.wav"},
      {"Clock Chime", "sound_files/clock_chime.wav"},
      {"Tick Tock", "sound_files/tick_tock.wav"},
      {"Ticking Clock", "sound_files/ticking_clock.wav"},
  }};
  for (const auto& [sound, file] : sounds) {
    if (sound == name) return std::string(file);
  }
  return std::nullopt;
}

}  // namespace kelvo::platform
