#pragma once

#include <cstddef>
#include <string>

#include "kelvo_ui_export.h"

// The alert sound. This back end plays through SDL2_mixer; another platform supplies its own
// alert_sound_*.cpp with the same five functions. Call from one thread (the Tk event loop's).
namespace kelvo::platform {

// Starts playing a WAV file and returns without waiting for it to end. The audio device is opened
// on the first call, and each file is loaded once and kept while its size, modification time and
// identity stay the same; every play starts a new, overlapping playback. Only a regular file of at
// most 50 MB is read, and it is opened without blocking (a named pipe there is refused at once).
// Any failure (no audio device, a missing, damaged or unsuitable file, no free channel) plays
// nothing; a file that failed to load is not tried again until it changes.
KELVO_UI_EXPORT void play_wav(const std::string& path) noexcept;

// Playbacks started since the program began (for tests).
KELVO_UI_EXPORT std::size_t plays_started() noexcept;

// Playbacks still sounding (for tests and shutdown).
KELVO_UI_EXPORT std::size_t sounds_playing() noexcept;

// Attempts to read and decode a sound file since the program began, failed ones included (for tests).
KELVO_UI_EXPORT std::size_t sound_loads_tried() noexcept;

// Stops every sound, frees the loaded files and closes the audio device. The next play_wav opens
// it again at once, so a changed audio driver setting takes effect.
KELVO_UI_EXPORT void close_audio() noexcept;

}  // namespace kelvo::platform
