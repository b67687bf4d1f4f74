// What the benches on a real schedule timer share: a working folder and a store folder of their
// own, the Tk interpreter's set-up, a host window for the timer, the timer's clock noting the
// chain's start, and for the sharing server its options, a child process for the pages (started
// before Tk, so that it inherits no X connection) and their WebSocket connections.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_window.h"
#include "share/share_server.h"
#include "tests/share/ws_client.h"
#include "tk/interp.h"
#include "tk/toplevel.h"

namespace kelvo::bench {

using Clock = std::chrono::steady_clock;

// The sharing server's tokens for a viewer page and a controller page.
inline const std::string view_token = "00112233445566778899aabbccddeeff";
inline const std::string control_token = "ffeeddccbbaa99887766554433221100";

// The main window as the timers see it: a toplevel titled "Kelvo" that does nothing else.
class BenchHost final : public HostWindow {
 public:
  explicit BenchHost(tk::Interp& interp) : window(interp) { window.title("Kelvo"); }
  void destroy_window1(const tk::Event*) override {}
  void run_button_state(std::string_view) override {}
  tk::Toplevel& window1() override { return window; }

 private:
  tk::Toplevel window;
};

// The resources folder as the working folder (the timer loads its sounds and icons from there),
// and a new temporary folder for the store, removed with its contents at the end.
class BenchFolder {
 public:
  explicit BenchFolder(const std::string& name);  // the temporary folder's name, before its random end
  ~BenchFolder();
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  // False when either could not be had (said on stderr).
  bool ready() const { return !folder.empty(); }
  const std::filesystem::path& path() const { return folder; }

 private:
  std::filesystem::path folder;
};

// Hides the interpreter's root window; a background error is written to stderr and makes status 1.
void set_up_interp(tk::Interp& interp, int& status);

// The schedule timer's clock for as long as this lives: the steady clock, its first reading
// kept as the count chain's start (the timer takes it in its constructor).
class ChainClock {
 public:
  ChainClock();
  ~ChainClock();
  ChainClock(const ChainClock&) = delete;
  ChainClock& operator=(const ChainClock&) = delete;
  Clock::time_point start() const { return first.value_or(Clock::time_point{}); }
  // The next reading is the start of the next timer's count chain.
  void restart() { first.reset(); }
  long long start_ns() const;

 private:
  std::optional<Clock::time_point> first;
};

// The steady clock's now, in nanoseconds.
long long now_ns();

// The value at p (0 to 1) of the sorted values, to the nearest one; 0 for none.
double percentile(std::vector<double> values, double p);

// The sharing server's options: the tokens above and the pages from the resources.
share::ServerOptions server_options();

// A page's WebSocket connection to the server on 127.0.0.1:port with this token, from the
// server's own origin as a browser's would be.
std::unique_ptr<test::WsClient> connect_page(int port, const std::string& token);

// A child process that runs `run` and exits with its result. `run` is given a pipe to write to;
// it writes "ready\n" once set up, and may then read what this process writes to its
// standard input. Ended (its standard input closed, then waited for) at the latest when this goes.
class ChildPages {
 public:
  explicit ChildPages(const std::function<int(int out)>& run);
  ~ChildPages();
  ChildPages(const ChildPages&) = delete;
  ChildPages& operator=(const ChildPages&) = delete;
  // Waits for its "ready\n"; false when it ended before.
  bool ready();
  // Writes a byte to its standard input.
  void tell(char byte);
  // True when it has written more than "ready\n" (or ended).
  bool has_written() const;
  // Closes its standard input, reads all it writes until it ends, and waits for it.
  std::string finish();

 private:
  pid_t child = -1;
  int to_child = -1;
  int from_child = -1;
};

}  // namespace kelvo::bench
