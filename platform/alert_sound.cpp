#include "platform/alert_sound.h"

// For the types only: the functions come from the libraries opened at the first play.
#include <SDL.h>
#include <SDL_mixer.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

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

// How long a play waits for the audio device to open before it is skipped.
constexpr std::chrono::milliseconds open_wait(250);

// A sound file larger than this is not read: the alert sounds are about a second long (a few
// hundred kilobytes), and the whole file is held in memory while it is decoded.
constexpr off_t max_sound_bytes = 50 * 1024 * 1024;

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
  KELVO_LIBRARY_FUNCTION(sdl, SDL_RWFromConstMem);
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

// One version of a file: a file rewritten, replaced or removed has another stamp.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// stat neither opens the file nor blocks, whatever the path names (a named pipe included).
FileStamp stamp_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {true, info.st_dev, info.st_ino, info.st_size,
          std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int opened) : fd(opened) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);  // read-only: nothing can be lost on close
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const noexcept { return fd; }

 private:
  int fd;
};

// The bytes of a sound file, read without ever blocking: the file is opened non-blocking (a
// named pipe would otherwise wait in open for a writer, for good) and read only when the opened
// descriptor is a regular file of a sane size.
std::vector<unsigned char> read_sound_file(const std::string& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw std::runtime_error(path + ": not a regular file");
  if (info.st_size > max_sound_bytes) throw std::runtime_error(path + ": larger than 50 MB");
  std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
    if (got == 0) break;  // cut short while being read: what there is
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

std::uint32_t u32_at(const std::vector<unsigned char>& bytes, std::size_t at) {
  return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
         std::uint32_t(bytes[at + 3]) << 24;
}

void set_u32_at(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// SDL allocates what a WAV chunk header claims before it reads the chunk: a 400-byte file whose
// data chunk claimed 2 GB took 2 GB. Each claim of a RIFF file is cut to the bytes that follow it.
void cut_chunk_claims(std::vector<unsigned char>& bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return;
  if (u32_at(bytes, 4) > bytes.size() - 8) set_u32_at(bytes, 4, std::uint32_t(bytes.size() - 8));
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::size_t left = bytes.size() - (at + 8);
    std::size_t claim = u32_at(bytes, at + 4);
    if (claim > left) {
      claim = left;
      set_u32_at(bytes, at + 4, std::uint32_t(claim));
    }
    at += 8 + claim + (claim & 1);  // chunks are padded to an even length
  }
}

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
  std::size_t loads_tried() const noexcept { return loads; }

  std::size_t playing() const noexcept { return device_open ? static_cast<std::size_t>(sound->Mix_Playing(-1)) : 0; }

  void close() noexcept {
    if (device_open) {
      sound->Mix_HaltChannel(-1);
      chunks.clear();  // while the mixer is still open: freeing a chunk halts its channels
      failed_loads.clear();
      sound->Mix_CloseAudio();
      sound->SDL_QuitSubSystem(SDL_INIT_AUDIO);
      device_open = false;
    }
    // An opening still running is left to itself: SDL cannot be closed under it.
    if (opening && opening->finish(open_wait) == std::optional<std::string>("")) {
      sound->Mix_CloseAudio();
      sound->SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    opening.reset();
    sound.reset();
    failed_at.reset();
  }

 private:
  // Every SDL status goes through here; SDL keeps the reason in SDL_GetError.
  void check(bool ok, const std::string& what) const {
    if (!ok) throw SoundError(what + ": " + sound->SDL_GetError());
  }

  // True once the device is open; false while an opening runs on or a failed one waits out
  // retry_after. SDL's audio start connects to the D-Bus session bus without a timeout (and an
  // audio server may hang as well), so the device is opened on a thread of its own; a play waits
  // for it only briefly and is skipped while it is not done.
  bool open() {
    if (device_open) return true;
    if (opening) return opened(opening->finish(std::chrono::milliseconds(0)));
    const auto now = Clock::now();
    if (failed_at && now - *failed_at < retry_after) return false;
    failed_at = now;

    if (!sound) sound = std::make_shared<SoundLibrary>();
    auto state = std::make_shared<Opening>();
    std::thread([library = sound, state] { state->run(*library); }).detach();
    opening = std::move(state);
    return opened(opening->finish(open_wait));
  }

  // The outcome of the opening, when it has one.
  bool opened(const std::optional<std::string>& outcome) {
    if (!outcome) return false;
    opening.reset();
    if (!outcome->empty()) throw SoundError(*outcome);
    device_open = true;
    failed_at.reset();
    return true;
  }

  // Opens the device on its own thread; the state is shared with it, so an opening that never
  // returns (a hung bus) holds what it uses and nothing else.
  class Opening {
   public:
    void run(const SoundLibrary& library) noexcept {
      std::string error;
      // SDL's own handlers would swallow SIGINT and SIGTERM, and the application must still end on them.
      library.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      library.SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Kelvo");
      if (library.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("SDL_InitSubSystem(audio): ") + library.SDL_GetError();
      } else if (library.Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        error = std::string("Mix_OpenAudio: ") + library.SDL_GetError();
        library.SDL_QuitSubSystem(SDL_INIT_AUDIO);
      } else {
        library.Mix_AllocateChannels(channel_count);
      }
      const std::lock_guard lock(mutex);
      outcome = error;
      done.notify_all();
    }

    // Empty text when the device opened, SDL's reason when it did not; none while it runs on.
    std::optional<std::string> finish(std::chrono::milliseconds wait) {
      std::unique_lock lock(mutex);
      done.wait_for(lock, wait, [&] { return outcome.has_value(); });
      return outcome;
    }

   private:
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::string> outcome;
  };

  // A loaded file is kept, and played again while its stamp is the same; a file rewritten,
  // replaced or removed since is loaded afresh. A file that failed to load is tried again only
  // once its stamp changes (put right, replaced, or made), so a bad file costs one stat a tick.
  Mix_Chunk* load(const std::string& path) {
    const FileStamp stamp = stamp_of(path);
    if (auto found = chunks.find(path); found != chunks.end()) {
      if (found->second.stamp == stamp) return found->second.chunk.get();
      chunks.erase(found);  // halts its playbacks: that sound is no longer the file's
    }
    if (auto failed = failed_loads.find(path); failed != failed_loads.end() && failed->second == stamp)
      throw SoundError(path + ": unchanged since it failed to load");
    failed_loads[path] = stamp;  // until the load below succeeds
    ++loads;
    std::vector<unsigned char> bytes;
    try {
      bytes = read_sound_file(path);
    } catch (const std::runtime_error& error) {
      throw SoundError(error.what());
    }
    cut_chunk_claims(bytes);
    // Mix_LoadWAV_RW decodes into memory of its own: the bytes may go once it returns.
    ChunkPtr chunk(sound->Mix_LoadWAV_RW(sound->SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1),
                   ChunkDeleter{sound->Mix_FreeChunk});
    check(chunk != nullptr, "Mix_LoadWAV(" + path + ")");
    failed_loads.erase(path);
    return chunks.emplace(path, Loaded{std::move(chunk), stamp}).first->second.chunk.get();
  }

  struct Loaded {
    ChunkPtr chunk;
    FileStamp stamp;  // of the file the chunk was loaded from
  };

  std::shared_ptr<SoundLibrary> sound;  // loaded while the device is open or being opened
  std::shared_ptr<Opening> opening;     // while the device is being opened
  bool device_open = false;
  std::optional<Clock::time_point> failed_at;
  std::unordered_map<std::string, Loaded> chunks;
  std::unordered_map<std::string, FileStamp> failed_loads;  // the stamp each failed with
  std::size_t started = 0;
  std::size_t loads = 0;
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

std::size_t sound_loads_tried() noexcept { return player().loads_tried(); }

void close_audio() noexcept { player().close(); }

}  // namespace kelvo::platform
