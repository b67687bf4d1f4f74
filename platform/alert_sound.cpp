#include "platform/alert_sound.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace kelvo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A device that failed to open is tried again only after this long: without a sound card every
// tick stays cheap, and a device plugged in later is still found.
constexpr auto retry_after = std::chrono::seconds(5);

// Overlapping plays each need a channel: a sound longer than a second overlaps the next tick's,
// and both timers may sound at once. SDL_mixer's default of 8 ran out.
constexpr int channel_count = 32;

class SoundError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every SDL status goes through here; SDL keeps the reason in SDL_GetError.
void check(bool ok, const std::string& what) {
  if (!ok) throw SoundError(what + ": " + SDL_GetError());
}

struct ChunkDeleter {
  void operator()(Mix_Chunk* chunk) const noexcept { Mix_FreeChunk(chunk); }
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
    check(Mix_PlayChannel(-1, chunk, 0) != -1, "Mix_PlayChannel");
    ++started;
  }

  std::size_t plays_started() const noexcept { return started; }

  std::size_t playing() const noexcept {
    return device_open ? static_cast<std::size_t>(Mix_Playing(-1)) : 0;
  }

  void close() noexcept {
    if (device_open) {
      Mix_HaltChannel(-1);
      chunks.clear();  // while the mixer is still open: freeing a chunk halts its channels
      Mix_CloseAudio();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      device_open = false;
    }
    failed_at.reset();
  }

 private:
  // True once the device is open; false while a failed attempt waits out retry_after.
  bool open() {
    if (device_open) return true;
    const auto now = Clock::now();
    if (failed_at && now - *failed_at < retry_after) return false;
    failed_at = now;

    // SDL's own handlers would swallow SIGINT and SIGTERM, and the application must still end on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Kelvo");
    check(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0, "SDL_InitSubSystem(audio)");
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
      const SoundError error(std::string("Mix_OpenAudio: ") + Mix_GetError());
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      throw error;
    }
    Mix_AllocateChannels(channel_count);
    device_open = true;
    failed_at.reset();
    return true;
  }

  // A failed load is not kept: the file may be put right while the application runs.
  Mix_Chunk* load(const std::string& path) {
    if (auto found = chunks.find(path); found != chunks.end()) return found->second.get();
    ChunkPtr chunk(Mix_LoadWAV(path.c_str()));
    check(chunk != nullptr, "Mix_LoadWAV(" + path + ")");
    return chunks.emplace(path, std::move(chunk)).first->second.get();
  }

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
    // An alert that cannot sound (no device, a bad file, every channel busy) must never stop the
    // count that asked for it: nothing is played.
  }
}

std::size_t plays_started() noexcept { return player().plays_started(); }

std::size_t sounds_playing() noexcept { return player().playing(); }

void close_audio() noexcept { player().close(); }

}  // namespace kelvo::platform
