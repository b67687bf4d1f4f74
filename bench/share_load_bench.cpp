// The sharing server under a room's worth of pages: 200 viewers on loopback watching a real
// schedule timer on the Tk event loop. Measures, per message, the time from the Tk tick that
// wrote the time text to its arrival at each viewer; how late the desktop's ticks run against
// their ideal seconds with the viewers connected; and the server's memory per connection.
// The viewers run in a child process, so the memory measured is the server's alone.
//
// Usage: share_load_bench [viewers] [ticks]   (defaults 200 and 30; run under scripts/headless.sh)
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "kelvo_db/kelvo_db.h"
#include "runtimer/timer_screen_one.h"
#include "share/share_server.h"
#include "share/timer_sharing.h"
#include "tests/share/ws_client.h"
#include "tk/interp.h"

namespace {

using kelvo::bench::Clock;
using kelvo::bench::now_ns;
using kelvo::bench::percentile;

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

// The child: connects the viewers, then writes "time-text arrival-ns" per message received
// until told to stop (its standard input closes).
int run_viewers(int port, int viewers, int out) {
  std::vector<std::unique_ptr<kelvo::test::WsClient>> clients;
  for (int i = 0; i < viewers; ++i) {
    clients.push_back(kelvo::bench::connect_page(port, kelvo::bench::view_token));
    if (clients.back()->status() != 101) return 2;
  }
  (void)!write(out, "ready\n", 6);
  std::string lines;
  std::vector<pollfd> fds;
  for (const auto& c : clients) fds.push_back({c->descriptor(), POLLIN, 0});
  fds.push_back({STDIN_FILENO, POLLIN, 0});
  while (true) {
    if (poll(fds.data(), fds.size(), 1000) < 0) return 3;
    if (fds.back().revents) break;  // the parent closed the pipe: done
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      while (std::optional<kelvo::test::Frame> f = clients[i]->receive(std::chrono::milliseconds(0))) {
        long long at = now_ns();
        std::size_t key = f->payload.find("\"time\":\"");
        if (key == std::string::npos) continue;
        std::size_t end = f->payload.find('"', key + 8);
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
  viewers = std::clamp(viewers, 1, 1000);
  ticks = std::clamp(ticks, 5, 600);
  bench::BenchFolder folder("kelvo-share-bench");
  if (!folder.ready()) return 1;
  int status = 0;
  try {
    long before_server = resident_kib();
    share::ShareServer server(bench::server_options());

    // The viewers' process, started before Tk so that it inherits no X connection.
    bench::ChildPages pages([&](int out) { return run_viewers(server.port(), viewers, out); });
    if (!pages.ready()) throw std::runtime_error("the viewers did not connect");
    while (server.connection_count() < static_cast<std::size_t>(viewers)) usleep(1000);
    long with_viewers = resident_kib();

    tk::Interp interp;
    bench::set_up_interp(interp, status);
    bench::BenchHost host(interp);
    KelvoDb store((folder.path() / "kelvodb.db").string());
    share::TimerSharing sharing(server, interp);

    bench::ChainClock chain;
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
    interp.call({"trace", "add", "variable", TimerScreenOne::time_str->name(), "write", stamp});
    while (static_cast<int>(stamps.size()) < ticks) interp.do_one_event(true);
    timer.end_loop();
    interp.after(300, [] {});  // the last messages reach the viewers
    interp.do_one_event(true);

    const std::string lines = pages.finish();

    std::vector<double> latency;
    std::istringstream in(lines);
    std::string text;
    long long at = 0;
    while (in >> text >> at) {
      auto found = tick_at.find(text);
      if (found != tick_at.end()) latency.push_back(static_cast<double>(at - found->second) / 1e6);
    }
    std::vector<double> late;
    for (std::size_t k = 0; k < stamps.size(); ++k) {
      late.push_back(
          std::chrono::duration<double, std::milli>(stamps[k] - (chain.start() + std::chrono::seconds(k + 1))).count());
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
  } catch (const std::exception& e) {
    std::fprintf(stderr, "share_load_bench: %s\n", e.what());
    status = 1;
  }
  return status;
}
