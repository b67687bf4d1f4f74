// The sharing server under a room's worth of pages: 200 viewers on loopback watching a real
// schedule timer on the Tk event loop. Measures, per message, the time from the Tk tick that
// wrote the time text to its arrival at each viewer; how late the desktop's ticks run against
// their ideal seconds with the viewers connected; and the server's memory per connection.
// The viewers run in a child process, so the memory measured is the server's alone.
//
// Usage: share_load_bench [viewers] [ticks]   (defaults 200 and 30; run under scripts/headless.sh)
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_window.h"
#include "kelvo_db/kelvo_db.h"
#include "runtimer/timer_screen_one.h"
#include "share/share_server.h"
#include "share/timer_sharing.h"
#include "tests/share/ws_client.h"
#include "tk/interp.h"
#include "tk/second_chain.h"
#include "tk/toplevel.h"

namespace {

using Clock = std::chrono::steady_clock;
// The parent gives this to the server's options and the viewers put it in their URL, so both sides
// must use the same value.
const std::string view_token = "00112233445566778899aabbccddeeff";

// The least a timer needs from its host. It leaves timer_monitors at the default of none, so the
// timer's windows follow the 1920 by 1080 passed to the timer.
class BenchHost final : public kelvo::HostWindow {
 public:
  explicit BenchHost(kelvo::tk::Interp& interp) : window(interp) { window.title("Kelvo"); }
  void destroy_window1(const kelvo::tk::Event*) override {}
  void run_button_state(std::string_view) override {}
  kelvo::tk::Toplevel& window1() override { return window; }

 private:
  kelvo::tk::Toplevel window;
};

// The name "VmRSS:" takes 6 characters, and atol skips the blanks after it and stops at the unit,
// so "VmRSS:    5120 kB" gives 5120. Without such a line the answer is 0.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// Parent and child subtract each other's readings, which works because the steady clock on Linux
// is one clock for all processes since boot.
long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The child: connects the viewers, then writes "time-text arrival-ns" per message received
// until told to stop (its standard input closes).
int run_viewers(int port, int viewers, int out) {
  std::vector<std::unique_ptr<kelvo::test::WsClient>> clients;
  std::string origin = "http://127.0.0.1:" + std::to_string(port);
  for (int i = 0; i < viewers; ++i) {
    clients.push_back(std::make_unique<kelvo::test::WsClient>(port, "/ws?token=" + view_token, origin));
    // 101 is the HTTP answer that accepts a WebSocket. Returning here ends the child before it
    // writes "ready", which the parent notices as a short read.
    if (clients.back()->status() != 101) return 2;
  }
  (void)!write(out, "ready\n", 6);
  // Results stay in memory until the end, so writing to the pipe cannot delay the receiving that
  // is being timed.
  std::string lines;
  std::vector<pollfd> fds;
  // The entry at index i belongs to clients[i], and standard input comes last; the loop below
  // relies on that order.
  for (const auto& c : clients) fds.push_back({c->descriptor(), POLLIN, 0});
  fds.push_back({STDIN_FILENO, POLLIN, 0});
  while (true) {
    if (poll(fds.data(), fds.size(), 1000) < 0) return 3;
    if (fds.back().revents) break;  // the parent closed the pipe: done
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      // One wakeup can leave several frames waiting, so they are taken until receive has none,
      // without blocking.
      while (std::optional<kelvo::test::Frame> f = clients[i]->receive(std::chrono::milliseconds(0))) {
        // Read before the payload is searched, so that the parsing does not count as delivery
        // time.
        long long at = now_ns();
        std::size_t key = f->payload.find("\"time\":\"");
        if (key == std::string::npos) continue;
        std::size_t end = f->payload.find('"', key + 8);
        // The key with its opening quote is 8 characters long, so "time":"01:59" yields 01:59, the
        // text up to the closing quote.
        lines += f->payload.substr(key + 8, end - key - 8) + " " + std::to_string(at) + "\n";
        if (clients[i]->closed()) break;
      }
    }
  }
  (void)!write(out, lines.data(), lines.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvo;
  int viewers = argc > 1 ? std::atoi(argv[1]) : 200;
  int ticks = argc > 2 ? std::atoi(argv[2]) : 30;
  // Text that is not a number reads as 0 and ends up as 1 viewer or 5 ticks.
  viewers = std::clamp(viewers, 1, 1000);
  ticks = std::clamp(ticks, 5, 600);
  if (chdir(KELVO_RESOURCE_DIR) != 0) {
    std::perror(KELVO_RESOURCE_DIR);
    return 1;
  }
  // mkdtemp replaces the X characters inside this string, so afterwards it holds the path of the
  // new folder.
  std::string folder_pattern = (std::filesystem::temp_directory_path() / "kelvo-share-bench-XXXXXX").string();
  if (mkdtemp(folder_pattern.data()) == nullptr) return 1;
  std::filesystem::path folder = folder_pattern;
  int status = 0;
  try {
    // Taken before the server exists, so the per-connection figure also spreads the server's fixed
    // cost: 10000 KiB before and 14000 KiB with 200 viewers print as 20.0 KiB.
    long before_server = resident_kib();
    share::ServerOptions o;
    o.view_token = view_token;
    o.control_token = "ffeeddccbbaa99887766554433221100";
    o.pages = std::string(KELVO_RESOURCE_DIR) + "/share";
    share::ShareServer server(o);

    // The viewers' process, started before Tk so that it inherits no X connection.
    int to_child[2], from_child[2];
    // to_child carries no data: closing its write end is the signal to stop. from_child carries
    // "ready" and later the results.
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return 1;
    pid_t child = fork();
    if (child == 0) {
      // If the child kept this write end open, its standard input would never reach end of file
      // and it would not stop.
      close(to_child[1]);
      close(from_child[0]);
      dup2(to_child[0], STDIN_FILENO);
      // _exit skips destructors and exit handlers, so the child does not tear down its copy of the
      // parent's server.
      _exit(run_viewers(server.port(), viewers, from_child[1]));
    }
    close(to_child[0]);
    // With the parent's copy closed, reading from the child ends when the child exits.
    close(from_child[1]);
    char ready[6] = {};
    if (read(from_child[0], ready, sizeof ready) != 6) throw std::runtime_error("the viewers did not connect");
    while (server.connection_count() < static_cast<std::size_t>(viewers)) usleep(1000);
    // Measured before the Tk interpreter is created, which keeps Tk's memory out of the figure.
    long with_viewers = resident_kib();

    tk::Interp interp;
    interp.set_background_error_handler([&](const std::string& message, const std::string&) {
      std::fprintf(stderr, "background error: %s\n", message.c_str());
      status = 1;
    });
    interp.call({"wm", "withdraw", "."});
    BenchHost host(interp);
    KelvoDb store((folder / "kelvodb.db").string());
    share::TimerSharing sharing(server, interp);

    std::optional<Clock::time_point> chain_start;
    // Installed before the timer is made. The first reading is kept as the zero from which the
    // ideal seconds are counted.
    tk::SecondChain::set_default_clock([&] {
      Clock::time_point now = Clock::now();
      if (!chain_start) chain_start = now;
      return now;
    });
    // The allowance exceeds the ticks by more than a minute (30 ticks get 2 minutes, 600 get 12),
    // so the countdown does not reach zero and no time text repeats; tick_at needs distinct texts
    // as keys.
    std::vector<ScheduleEntry> schedule{{0, 1, "Keynote", ticks / 60 + 2, "bench"}};
    TimerScreenOne timer(schedule[0], schedule, 1920, 1080, "black", "Helvetica", "Title, Time, Next", "Count Down",
                         "TIME UP", "white", "No", "+", "None", 0, "enable", "2024-05-17", store, host);
    sharing.attach(timer);
    std::map<std::string, long long> tick_at;  // time text -> when the tick wrote it
    std::vector<Clock::time_point> stamps;
    std::string stamp = interp.create_command([&](const std::vector<std::string>&) {
      stamps.push_back(Clock::now());
      tick_at[TimerScreenOne::time_str->get()] = now_ns();
      return std::string();
    });
    // Added after the timer is built, so the writes made during construction are not stamped.
    interp.call({"trace", "add", "variable", TimerScreenOne::time_str->name(), "write", stamp});
    while (static_cast<int>(stamps.size()) < ticks) interp.do_one_event(true);
    timer.end_loop();
    interp.after(300, [] {});  // the last messages reach the viewers
    interp.do_one_event(true);

    close(to_child[1]);
    std::string lines;
    char chunk[65536];
    ssize_t n;
    while ((n = read(from_child[0], chunk, sizeof chunk)) > 0) lines.append(chunk, static_cast<std::size_t>(n));
    int child_status = 0;
    // Waiting must come after the reading. 200 viewers and 30 ticks give about 6000 lines of some
    // 20 bytes, more than a default Linux pipe holds, so a child not being read would block and
    // never exit.
    waitpid(child, &child_status, 0);

    std::vector<double> latency;
    std::istringstream in(lines);
    std::string text;
    long long at = 0;
    while (in >> text >> at) {
      // Texts that no stamped tick wrote have no start time and are left out.
      auto found = tick_at.find(text);
      if (found != tick_at.end()) latency.push_back(static_cast<double>(at - found->second) / 1e6);
    }
    std::vector<double> late;
    // Stamp k belongs to second k + 1: the first tick, at 1.004 s after the start, counts as 4 ms
    // late.
    for (std::size_t k = 0; k < stamps.size(); ++k) {
      late.push_back(
          std::chrono::duration<double, std::milli>(stamps[k] - (*chain_start + std::chrono::seconds(k + 1))).count());
    }
    std::printf("viewers %d, ticks %d, messages timed %zu (of %d expected)\n", viewers, ticks, latency.size(),
                viewers * (ticks - 1));
    std::printf("tick to viewer:   p50 %7.3f  p99 %7.3f  max %7.3f  (ms)\n", percentile(latency, 0.5),
                percentile(latency, 0.99), percentile(latency, 1.0));
    std::printf("desktop ticks late: p50 %7.3f  p99 %7.3f  max %7.3f  (ms)\n", percentile(late, 0.5),
                percentile(late, 0.99), percentile(late, 1.0));
    std::printf("server memory: %ld KiB before listening, %ld KiB with %d viewers: %.1f KiB per connection\n",
                before_server, with_viewers, viewers, static_cast<double>(with_viewers - before_server) / viewers);
    timer.timer_destroy();
    // The clock refers to the local chain_start, so it is taken out before that variable goes out
    // of scope.
    tk::SecondChain::set_default_clock({});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "share_load_bench: %s\n", e.what());
    status = 1;
  }
  // The store closed with the try block. The error code form keeps a failed removal from throwing
  // and changing the exit status.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
