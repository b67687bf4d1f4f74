// A controller that floods the sharing server, against a real schedule timer on the Tk event
// loop: 2,000 add_minute commands a second for 10 s, then 200 messages of 4,000 characters a
// second for 10 s, then 200 short messages a second for 10 s (those taken are shown), from one
// controller page that reads its replies. Measures, per phase, how late each tick of the control
// window and its arrival at a viewer page run against the tick's ideal second (a second a window
// skipped counts as late as the value that passed it), and how long the application takes to
// answer a key pressed through the X server (xdotool, its own start included; each press waits
// for its answer before the next). The pages run in a child process; the keys come from a
// thread of this one.
//
// Usage: share_flood_bench [seconds per phase]   (default 10; run under scripts/headless.sh)
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "kelvo_db/kelvo_db.h"
#include "runtimer/timer_screen_one.h"
#include "share/share_server.h"
#include "share/timer_sharing.h"
#include "tests/share/ws_client.h"
#include "tk/interp.h"

extern char** environ;

namespace {

using kelvo::bench::Clock;
using kelvo::bench::control_token;
using kelvo::bench::now_ns;
using kelvo::bench::percentile;
using kelvo::bench::view_token;

struct Phase {
  const char* name;
  int per_second;       // commands sent a second
  std::string command;  // the message as sent, "%" standing for a number of its own
};

std::vector<Phase> phases() {
  const std::string token = R"(,"token":")" + control_token + "\"}";
  return {
      {"quiet", 0, ""},
      {"add_minute 2000/s", 2000, R"({"command":"add_minute")" + token},
      {"4000-char messages 200/s", 200,
       R"({"command":"show_message","text":"%)" + std::string(3990, 'W') + "\"" + token},
      {"short messages 200/s", 200, R"({"command":"show_message","text":"% Five minutes left")" + token},
      {"quiet", 0, ""},
  };
}

// The child: a viewer and a controller. Once told to go (a line on its standard input), it
// runs the phases, then writes what the viewer received ("V seconds arrival-ns") and the
// controller's counts per phase ("P sent refused reconnects") and the refusals' reasons
// ("R count reason").
int run_pages(int port, int seconds_per_phase, int out) {
  std::unique_ptr<kelvo::test::WsClient> viewer = kelvo::bench::connect_page(port, view_token);
  auto connect = [&] { return kelvo::bench::connect_page(port, control_token); };
  std::unique_ptr<kelvo::test::WsClient> controller = connect();
  if (viewer->status() != 101 || controller->status() != 101) return 2;
  bool let_go = false;  // the server closed the controller's connection: it connects again, as the page does
  (void)!write(out, "ready\n", 6);
  std::string lines;
  std::map<std::string, int> reasons;  // of the refusals
  auto take_in = [&](int wait_ms) {
    pollfd fds[2] = {{viewer->descriptor(), POLLIN, 0}, {controller->descriptor(), POLLIN, 0}};
    if (poll(fds, 2, std::max(wait_ms, 0)) <= 0) return 0;
    int refused = 0;
    while (std::optional<kelvo::test::Frame> f = viewer->receive(std::chrono::milliseconds(0))) {
      long long at = now_ns();
      std::size_t key = f->payload.find("\"seconds\":");
      if (key != std::string::npos) {
        lines += "V " + std::to_string(std::atol(f->payload.c_str() + key + 10)) + " " + std::to_string(at) + "\n";
      }
    }
    while (std::optional<kelvo::test::Frame> f = controller->receive(std::chrono::milliseconds(0))) {
      if (f->opcode == 8) let_go = true;
      if (f->payload.find("\"refused\"") == std::string::npos) continue;
      ++refused;
      const std::string key = "\"reason\":\"";
      if (std::size_t from = f->payload.find(key); from != std::string::npos) {
        from += key.size();
        ++reasons[f->payload.substr(from, f->payload.find('"', from) - from)];
      }
    }
    if (controller->closed()) let_go = true;
    return refused;
  };
  // The viewer takes in the timer's states from its start, until the go.
  while (true) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) == 1) break;
    take_in(10);
  }
  char go = 0;
  if (read(STDIN_FILENO, &go, 1) != 1) return 3;
  int number = 0;
  for (const Phase& phase : phases()) {
    const int seconds = phase.per_second ? seconds_per_phase : 2;
    int sent = 0, refused = 0, reconnects = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    // Sent in steps of 10 ms, each with its share of the second.
    for (auto step = start; step < end; step += std::chrono::milliseconds(10)) {
      for (int i = 0; i < phase.per_second / 100; ++i) {
        if (let_go) {
          controller = connect();
          let_go = false;
          ++reconnects;
        }
        std::string text = phase.command;
        if (std::size_t mark = text.find('%'); mark != std::string::npos) {
          text.replace(mark, 1, std::to_string(++number));
        }
        controller->send_text(text);
        ++sent;
      }
      auto next = step + std::chrono::milliseconds(10);
      while (Clock::now() < next) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        refused += take_in(static_cast<int>(left));
      }
    }
    refused += take_in(0);
    lines += "P " + std::to_string(sent) + " " + std::to_string(refused) + " " + std::to_string(reconnects) + "\n";
  }
  // The last replies and states.
  for (auto until = Clock::now() + std::chrono::milliseconds(500); Clock::now() < until;) {
    int refused = take_in(50);
    if (refused) lines += "P 0 " + std::to_string(refused) + " 0\n";
  }
  for (const auto& [reason, count] : reasons) lines += "R " + std::to_string(count) + " " + reason + "\n";
  (void)!write(out, lines.data(), lines.size());
  return 0;
}

// The tick each value of the seconds belongs to: a count-down tick takes one second away, and
// minutes added or taken leave the seconds within the minute as they were. A value that jumps
// several seconds (the window showed nothing new meanwhile) shows each second it skipped only
// then: they count as shown at that moment, as late as that. (A stall of a minute or more
// would read as less.)
std::vector<std::pair<long long, int>> ticks_of(const std::vector<std::pair<long long, long long>>& values) {
  std::vector<std::pair<long long, int>> ticks;  // (when, tick number)
  if (values.empty()) return ticks;
  long long last = values[0].first;
  int tick = 0;
  ticks.push_back({values[0].second, 0});
  for (const auto& [value, at] : values) {
    int step = static_cast<int>(((last - value) % 60 + 60) % 60);
    if (step == 0) continue;
    last = value;
    for (int i = 0; i < step; ++i) ticks.push_back({at, ++tick});
  }
  return ticks;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvo;
  const int seconds_per_phase = std::clamp(argc > 1 ? std::atoi(argv[1]) : 10, 2, 60);
  bench::BenchFolder folder("kelvo-flood-bench");
  if (!folder.ready()) return 1;
  int status = 0;
  try {
    share::ShareServer server(bench::server_options());

    // The pages' process, started before Tk so that it inherits no X connection.
    bench::ChildPages pages([&](int out) { return run_pages(server.port(), seconds_per_phase, out); });
    if (!pages.ready()) throw std::runtime_error("the pages did not connect");

    tk::Interp interp;
    bench::set_up_interp(interp, status);
    bench::BenchHost host(interp);
    host.window1().geometry("400x300+0+0");
    KelvoDb store((folder.path() / "kelvodb.db").string());
    share::TimerSharing sharing(server, interp);

    bench::ChainClock chain;
    std::vector<ScheduleEntry> schedule{{0, 1, "Keynote", 90, "bench"}, {1, 2, "Questions", 10, "bench"}};
    TimerScreenOne timer(schedule[0], schedule, 1920, 1080, "black", "Helvetica", "Title, Time, Next", "Count Down",
                         "TIME UP", "white", "No", "+", "None", 0, "enable", "2024-05-17", store, host);
    sharing.attach(timer);
    const int given_before = timer.time_given;

    // The control window's ticks: the seconds within the minute of each time text written.
    std::vector<std::pair<long long, long long>> shown;  // (seconds, when)
    std::string stamp = interp.create_command([&](const std::vector<std::string>&) {
      std::string text = TimerScreenOne::time_str->get();
      std::size_t colon = text.rfind(':');
      long long seconds = colon == std::string::npos ? 0 : std::atoll(text.c_str() + colon + 1);
      shown.push_back({seconds, now_ns()});
      return std::string();
    });
    interp.call({"trace", "add", "variable", TimerScreenOne::time_str->name(), "write", stamp});
    // A key to any of the application's windows (the one event loop of the main window and
    // the timer's takes them all), each press waiting for its answer before the next.
    std::mutex keys_mutex;
    std::condition_variable key_answered;
    std::vector<long long> answered;
    std::string answer = interp.create_command([&](const std::vector<std::string>&) {
      {
        std::lock_guard<std::mutex> lock(keys_mutex);
        answered.push_back(now_ns());
      }
      key_answered.notify_all();
      return std::string();
    });
    interp.call({"bind", "all", "<Key-F12>", answer});

    // Keys from a thread: xdotool started 200 ms after the last press was answered, each press
    // timed from before its start to its answer (one not answered within a minute is lost).
    std::vector<std::pair<long long, long long>> presses;  // (pressed, answered; 0 for lost)
    std::atomic<bool> pressing{true};
    std::thread keys([&] {
      bool answered_once = false;  // until then a press may go before the windows are up: tried again
      while (pressing) {
        std::size_t before = 0;
        {
          std::lock_guard<std::mutex> lock(keys_mutex);
          before = answered.size();
        }
        long long at = now_ns();
        pid_t pid = 0;
        char* args[] = {const_cast<char*>("xdotool"), const_cast<char*>("key"), const_cast<char*>("F12"), nullptr};
        if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, args, environ) != 0) break;
        int ignored = 0;
        waitpid(pid, &ignored, 0);
        std::unique_lock<std::mutex> lock(keys_mutex);
        key_answered.wait_for(lock, std::chrono::seconds(answered_once ? 60 : 1),
                              [&] { return answered.size() > before || !pressing; });
        presses.push_back({at, answered.size() > before ? answered[before] : 0});
        answered_once = answered_once || answered.size() > before;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });

    // The windows are up and the first key is answered (xdotool's first start is slow) before
    // the pages go.
    for (auto until = Clock::now() + std::chrono::seconds(20); Clock::now() < until;) {
      interp.do_one_event(false);
      std::lock_guard<std::mutex> lock(keys_mutex);
      if (!answered.empty()) break;
    }
    // Go, and run the event loop until the pages are done.
    const long long started = now_ns();
    pages.tell('g');
    std::vector<long long> phase_ends;
    long long phase_end = started;
    for (const Phase& phase : phases()) {
      phase_end += (phase.per_second ? seconds_per_phase : 2) * 1000000000LL;
      phase_ends.push_back(phase_end);
    }
    interp.after(200, [] {});
    bool done = false;
    std::string timer_id;
    std::function<void()> poke = [&] {
      done = pages.has_written();
      if (!done) interp.after(100, poke);
    };
    interp.after(100, poke);
    while (!done) interp.do_one_event(true);
    const long long ended = now_ns();
    // The press on its way is answered, then no more are made.
    for (auto until = Clock::now() + std::chrono::milliseconds(500); Clock::now() < until;) interp.do_one_event(false);
    {
      std::lock_guard<std::mutex> lock(keys_mutex);
      pressing = false;
    }
    key_answered.notify_all();
    keys.join();
    const int minutes_added = (timer.time_given - given_before) / 60;
    timer.end_loop();

    const std::string lines = pages.finish();

    std::vector<std::pair<long long, long long>> viewed;
    struct Counts {
      int sent = 0, refused = 0, reconnects = 0;
    };
    std::vector<Counts> counts;
    int reconnects = 0;
    std::vector<std::string> reasons;
    std::istringstream in(lines);
    std::string kind;
    while (in >> kind) {
      if (kind == "V") {
        long long seconds = 0, at = 0;
        in >> seconds >> at;
        viewed.push_back({seconds % 60, at});
      } else if (kind == "P") {
        Counts c;
        in >> c.sent >> c.refused >> c.reconnects;
        reconnects += c.reconnects;
        if (c.sent == 0 && !counts.empty()) {
          counts.back().refused += c.refused;  // replies that came after the phase
        } else {
          counts.push_back(c);
        }
      } else if (kind == "R") {
        std::string reason;
        std::getline(in, reason);
        reasons.push_back(reason.substr(1));
      }
    }
    // Lateness against each tick's ideal second, by the phase it fell in.
    const long long start = chain.start_ns();
    // The trace went on after the first tick (tick 0 at the chain's start): the first written is tick 1.
    std::vector<std::pair<long long, int>> control_ticks = ticks_of(shown);
    for (auto& t : control_ticks) ++t.second;
    std::vector<std::pair<long long, int>> viewer_ticks = ticks_of(viewed);
    // The viewer's first state is the one it had before the go: align its ticks to the control window's.
    if (!viewer_ticks.empty() && !control_ticks.empty()) {
      long long first = viewer_ticks.front().first;
      int offset = 0;
      for (const auto& [at, tick] : control_ticks) {
        if (at <= first) offset = tick;
      }
      for (auto& t : viewer_ticks) t.second += offset;
    }
    auto phase_of = [&](long long at) {
      for (std::size_t i = 0; i < phase_ends.size(); ++i) {
        if (at < phase_ends[i]) return static_cast<int>(i);
      }
      return static_cast<int>(phase_ends.size()) - 1;
    };
    std::vector<std::vector<double>> control_late(phase_ends.size()), viewer_late(phase_ends.size()),
        key_late(phase_ends.size());
    auto late_ms = [&](long long at, int tick) {
      return static_cast<double>(at - (start + tick * 1000000000LL)) / 1e6;
    };
    for (const auto& [at, tick] : control_ticks) {
      const long long due = start + tick * 1000000000LL;  // in the phase of its second
      if (due >= started) control_late[static_cast<std::size_t>(phase_of(due))].push_back(late_ms(at, tick));
    }
    for (const auto& [at, tick] : viewer_ticks) {
      const long long due = start + tick * 1000000000LL;
      if (due >= started) viewer_late[static_cast<std::size_t>(phase_of(due))].push_back(late_ms(at, tick));
    }
    int lost = 0, pressed = 0;
    for (const auto& [at, answer_at] : presses) {
      if (at < started) continue;  // the first, before the pages went
      ++pressed;
      if (answer_at == 0) {
        ++lost;
      } else {
        key_late[static_cast<std::size_t>(phase_of(at))].push_back(static_cast<double>(answer_at - at) / 1e6);
      }
    }
    // Seconds due by the end that a window never showed.
    const int due = static_cast<int>((ended - start) / 1000000000LL);
    const int control_unshown = control_ticks.empty() ? due : std::max(0, due - control_ticks.back().second);
    const int viewer_unshown = viewer_ticks.empty() ? due : std::max(0, due - viewer_ticks.back().second);
    const std::vector<Phase> all = phases();
    std::printf("%-26s %5s %21s %21s %21s %14s\n", "phase", "ticks", "control tick late ms", "viewer tick late ms",
                "key answered ms", "sent/refused");
    std::printf("%-26s %5s %10s %10s %10s %10s %10s %10s\n", "", "", "p99", "max", "p99", "max", "p99", "max");
    double worst_tick = 0, worst_key = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const auto& c = control_late[i];
      const auto& v = viewer_late[i];
      const auto& k = key_late[i];
      std::string sent =
          i < counts.size() ? std::to_string(counts[i].sent) + "/" + std::to_string(counts[i].refused) : "-";
      // p99 and max, or "-" for none.
      auto figures = [](const std::vector<double>& values) {
        if (values.empty()) return std::string("         -          -");
        char text[32];
        std::snprintf(text, sizeof text, "%10.1f %10.1f", percentile(values, 0.99), percentile(values, 1));
        return std::string(text);
      };
      std::printf("%-26s %5zu %s %s %s %14s\n", all[i].name, c.size(), figures(c).c_str(), figures(v).c_str(),
                  figures(k).c_str(), sent.c_str());
      worst_tick = std::max({worst_tick, percentile(c, 1), percentile(v, 1)});
      worst_key = std::max(worst_key, percentile(k, 1));
    }
    int add_sent = counts.size() > 1 ? counts[1].sent : 0;
    int add_refused = counts.size() > 1 ? counts[1].refused : 0;
    std::printf("add_minute: %d sent, %d refused with a reply, %d minutes added (sent - refused = %d)\n", add_sent,
                add_refused, minutes_added, add_sent - add_refused);
    for (const std::string& r : reasons) {
      std::size_t space = r.find(' ');
      std::printf("refused %s times: \"%s\"\n", r.substr(0, space).c_str(), r.substr(space + 1).c_str());
    }
    std::printf("keys: %d pressed, %d not answered; controller connected again %d times\n", pressed, lost, reconnects);
    std::printf("seconds due by the end never shown: %d on the control window, %d on the viewer page\n",
                control_unshown, viewer_unshown);
    std::printf("worst tick %.1f ms after its second (target 50), worst key %.1f ms (target 100)\n", worst_tick,
                worst_key);
    timer.timer_destroy();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "share_flood_bench: %s\n", e.what());
    status = 1;
  }
  return status;
}
