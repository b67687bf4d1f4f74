// The alert sounds the timers offer, by the names the display settings use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kelvo_ui_export.h"

namespace kelvo::platform {

// The WAV file of the named alert sound, relative to the working directory; none for "None"
// and for any name that is not one of the four (the comparison is exact).
KELVO_UI_EXPORT std::optional<std::string> alert_sound_file(std::string_view name);

}  // namespace kelvo::platform
