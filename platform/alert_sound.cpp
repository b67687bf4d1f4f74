#include "platform/alert_sound.h"

// For the types only: the functions come from the libraries opened at the first play.
#include <SDL.h>
#include <SDL_mixer.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "platform/shared_library.h"

namespace kelvo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A device that failed to open (or a sound library that is not installed) is tried again only
// after this long: without a sound card every tick stays cheap, and a device plugged in later is
// still found.
constexpr auto retry_after = std::chrono::seconds(5);

// Overlapping plays each need a channel: a sound longer than a second overlaps the next tick's,
// and both timers may sound at once. SDL_mixer's default of 8 ran out.
constexpr int channel_count = 32;

class SoundError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// SDL2_mixer and SDL2, opened at the first play: linked, they and the fifty-odd libraries behind them
// (sound servers, MIDI, decoders) would be loaded at every start. Each member has the C function's
// name and type. Mix_LoadWAV and Mix_PlayChannel are macros in older SDL_mixer versions, so the
// functions they expand to are used.
struct SoundLibrary {
  SharedLibrary sdl{"libSDL2-2.0.so.0"};
  SharedLibrary mixer{"libSDL2_mixer-2.0.so.0"};
  KELVO_LIBRARY_FUNCTION(sdl, SDL_GetError);
  KELVO_LIBRARY_FUNCTION(sdl, SDL_SetHint);
  KELVO_LIBRARY_FUNCTION(sdl, SDL_InitSubSystem);
  KELVO_LIBRARY_FUNCTION(sdl, SDL_QuitSubSystem);
  KELVO_LIBRARY_FUNCTION(sdl, SDL_RWFromFile);
  KELVO_LIBRARY_FUNCTION(mixer, Mix_OpenAudio);
  KELVO_LIBRARY_FUNCTION(mixer, Mix_CloseAudio);
  KELVO_LIBRARY_FUNCTION(mixer, Mix_AllocateChannels);
  KELVO_LIBRARY_FUNCTION(mixer, Mix_LoadWAV_RW);
  KELVO_LIBRARY_FUNCTION(mixer, Mix_FreeChunk);
  KELVO_LIBRARY_FUNCTION(mixer, Mix_PlayChannelTimed);
  KELVO_LIBRARY_FUNCTION(mixer, Mix_HaltChannel);
  KELVO_LIBRARY_FUNCTION(mixer, Mix_Playing);
};

struct ChunkDeleter {
  decltype(&::Mix_FreeChunk) free_chunk = nullptr;
  void operator()(Mix_Chunk* chunk) const noexcept { free_chunk(chunk); }
};
using ChunkPtr = std::unique_ptr<Mix_Chunk, ChunkDeleter>;

class Player {
 public:
  Player() = default;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  ~Player() { close(); }

  void play(const std::string& path) {
    if (!open()) return;
    Mix_Chunk* chunk = load(path);
    check(sound->Mix_PlayChannelTimed(-1, chunk, 0, -1) != -1, "Mix_PlayChannel");
    ++started;
  }

  std::size_t plays_started() const noexcept { return started; }

  std::size_t playing() const noexcept {
    return device_open ? static_cast<std::size_t>(sound->Mix_Playing(-1)) : 0;
  }

  void close() noexcept {
    if (device_open) {
      sound->Mix_HaltChannel(-1);
      chunks.clear();  // while the mixer is still open: freeing a chunk halts its channels
      sound->Mix_CloseAudio();
      sound->SDL_QuitSubSystem(SDL_INIT_AUDIO);
      device_open = false;
    }
    sound.reset();
    failed_at.reset();
  }

 private:
  // Every SDL status goes through here; SDL keeps the reason in SDL_GetError.
  void check(bool ok, const std::string& what) const {
    if (!ok) throw SoundError(what + ": " + sound->SDL_GetError());
  }

  // True once the device is open; false while a failed attempt waits out retry_after.
  bool open() {
    if (device_open) return true;
    const auto now = Clock::now();
    if (failed_at && now - *failed_at < retry_after) return false;
    failed_at = now;

    if (!sound) sound = std::make_unique<SoundLibrary>();
    // SDL's own handlers would swallow SIGINT and SIGTERM, and the application must still end on them.
    sound->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sound->SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Kelvo");
    check(sound->SDL_InitSubSystem(SDL_INIT_AUDIO) == 0, "SDL_InitSubSystem(audio)");
    if (sound->Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
      const SoundError error(std::string("Mix_OpenAudio: ") + sound->SDL_GetError());
      sound->SDL_QuitSubSystem(SDL_INIT_AUDIO);
      throw error;
    }
    sound->Mix_AllocateChannels(channel_count);
    device_open = true;
    failed_at.reset();
    return true;
  }

  // A failed load is not kept: the file may be put right while the application runs.
  Mix_Chunk* load(const std::string& path) {
    if (auto found = chunks.find(path); found != chunks.end()) return found->second.get();
    ChunkPtr chunk(sound->Mix_LoadWAV_RW(sound->SDL_RWFromFile(path.c_str(), "rb"), 1),
                   ChunkDeleter{sound->Mix_FreeChunk});
    check(chunk != nullptr, "Mix_LoadWAV(" + path + ")");
    return chunks.emplace(path, std::move(chunk)).first->second.get();
  }

  std::unique_ptr<SoundLibrary> sound;  // loaded while the device is open or being opened
  bool device_open = false;
  std::optional<Clock::time_point> failed_at;
  std::unordered_map<std::string, ChunkPtr> chunks;
  std::size_t started = 0;
};

// Opened on first use only: nothing here slows the application's start.
Player& player() {
  static Player instance;
  return instance;
}

}  // namespace

void play_wav(const std::string& path) noexcept {
  try {
    player().play(path);
  } catch (...) {
    // An alert that cannot sound (no sound library, no device, a bad file, every channel busy)
    // must never stop the count that asked for it: nothing is played.
  }
}

std::size_t plays_started() noexcept { return player().plays_started(); }

std::size_t sounds_playing() noexcept { return player().playing(); }

void close_audio() noexcept { player().close(); }

}  // namespace kelvo::platform
