#pragma once

#include <cstddef>
#include <string>

#include "kelvo_ui_export.h"

// The alert sound. This back end plays through SDL2_mixer; another platform supplies its own
// alert_sound_*.cpp with the same four functions. Call from one thread (the Tk event loop's).
namespace kelvo::platform {

// Starts playing a WAV file and returns without waiting for it to end. The audio device is opened
// on the first call, and each file is loaded once and kept; every play starts a new, overlapping
// playback. Any failure (no audio device, a missing or damaged file, no free channel) plays nothing.
KELVO_UI_EXPORT void play_wav(const std::string& path) noexcept;

// Playbacks started since the program began (for tests).
KELVO_UI_EXPORT std::size_t plays_started() noexcept;

// Playbacks still sounding (for tests and shutdown).
KELVO_UI_EXPORT std::size_t sounds_playing() noexcept;

// Stops every sound, frees the loaded files and closes the audio device. The next play_wav opens
// it again at once, so a changed audio driver setting takes effect.
KELVO_UI_EXPORT void close_audio() noexcept;

}  // namespace kelvo::platform
