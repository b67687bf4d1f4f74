// A control surface against a real schedule timer on the Tk event loop, over OSC on loopback:
//  1. command to screen: /kelvo/next or /kelvo/previous sent by liblo (lo_send, as oscsend sends)
//     from a thread, one at a time, to the presentation window's title showing the new event (its
//     label's variable written, then the idle redraw that paints it);
//  2. screen to feedback: from that title's change to /kelvo/title arriving at a feedback target
//     (a liblo server on a thread of its own, as oscdump listens);
//  3. a flood: 1,000 packets a second for 10 s, half of them messages numbered in turn
//     (/kelvo/message "m<n>", by liblo), half garbage (cut type tags, wrong types, unknown addresses, random
//     bytes). Measures how late each tick of the control window runs against its second, how
//     late a 50 ms heartbeat of the event loop runs, whether every message showed once and in
//     order, the refusals counted, and the process's resident memory before and after.
//
// Usage: osc_bench [flood seconds]   (default 10; run under scripts/headless.sh)
#include <arpa/inet.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "kelvo_db/kelvo_db.h"
#include "osc/osc_control.h"
#include "runtimer/timer_screen_one.h"
#include "tk/interp.h"

namespace {

using kelvo::bench::Clock;
using kelvo::bench::now_ns;
using kelvo::bench::percentile;

std::string osc_string(const std::string& text) {
  std::string s = text;
  s.push_back('\0');
  while (s.size() % 4 != 0) s.push_back('\0');
  return s;
}
std::string osc_packet(const std::string& address, const std::string& types = "", const std::string& args = "") {
  return osc_string(address) + osc_string("," + types) + args;
}

int udp_socket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return -1;
  socklen_t size = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
  port = ntohs(at.sin_port);
  return fd;
}

void send_to(int fd, int port, const std::string& packet) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Tells the timer's news on to the bench: each message text that shows, in turn.
struct MessageLog final : kelvo::TimerObserver {
  kelvo::TimerScreenOne* timer = nullptr;
  std::vector<std::string> shown;
  void shown_changed() override {
    if (!timer || !timer->message) return;
    const std::string& text = timer->message->text();
    if (!text.empty() && (shown.empty() || shown.back() != text)) shown.push_back(text);
  }
  void timer_gone() noexcept override { timer = nullptr; }
};

void print_figures(const char* what, const std::vector<double>& values) {
  std::printf("%-44s n=%-5zu p50 %7.2f  p99 %7.2f  max %7.2f ms\n", what, values.size(), percentile(values, 0.5),
              percentile(values, 0.99), percentile(values, 1));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvo;
  const int flood_seconds = std::clamp(argc > 1 ? std::atoi(argv[1]) : 10, 2, 60);
  bench::BenchFolder folder("kelvo-osc-bench");
  if (!folder.ready()) return 1;
  int status = 0;
  try {
    tk::Interp interp;
    bench::set_up_interp(interp, status);
    bench::BenchHost host(interp);
    host.window1().geometry("400x300+0+0");
    KelvoDb store((folder.path() / "kelvodb.db").string());

    // The feedback target: liblo's server on its own thread, noting when each title arrives.
    struct Arrivals {
      std::mutex mutex;
      std::vector<std::pair<std::string, long long>> titles;
    } arrivals;
    lo_server_thread target = lo_server_thread_new_with_proto(nullptr, LO_UDP, nullptr);
    if (!target) throw std::runtime_error("no liblo server for the feedback");
    lo_server_thread_add_method(
        target, "/kelvo/title", "s",
        [](const char*, const char*, lo_arg** args, int, lo_message, void* data) {
          const long long at = now_ns();
          auto* a = static_cast<Arrivals*>(data);
          std::lock_guard<std::mutex> lock(a->mutex);
          a->titles.emplace_back(&args[0]->s, at);
          return 0;
        },
        &arrivals);
    lo_server_thread_start(target);
    const int target_port = lo_server_thread_get_port(target);
    std::mutex& titles_mutex = arrivals.mutex;
    std::vector<std::pair<std::string, long long>>& titles_arrived = arrivals.titles;

    bench::ChainClock chain;
    std::vector<ScheduleEntry> schedule;
    for (int i = 0; i < 3; ++i) schedule.push_back({i, i + 1, "Event " + std::to_string(i), 90, "bench"});
    TimerScreenOne timer(schedule[1], schedule, 1920, 1080, "black", "Helvetica", "Title, Time, Next", "Count Down",
                         "TIME UP", "white", "No", "+", "None", 0, "enable", "2024-05-17", store, host);
    MessageLog log;
    log.timer = &timer;
    timer.observer = &log;
    osc::Options options;
    options.port = 0;
    options.targets = {*osc::parse_target("127.0.0.1:" + std::to_string(target_port))};
    osc::OscControl control(interp, options, {});
    control.attach(timer);  // before the log, which it tells of each change
    // The surface: liblo for the commands, a plain socket for the garbage liblo would not send.
    lo_address surface = lo_address_new("127.0.0.1", std::to_string(control.port()).c_str());
    int sender_port = 0;
    const int sender = udp_socket(sender_port);

    // Each title written, and the idle redraw after it that paints it.
    std::mutex shown_mutex;
    std::condition_variable title_drawn;
    std::vector<std::pair<std::string, long long>> titles_written, titles_painted;
    std::string stamp = interp.create_command([&](const std::vector<std::string>&) {
      const std::string title = TimerScreenOne::event_title->get();
      const long long at = now_ns();
      titles_written.push_back({title, at});
      interp.after_idle([&, title] {
        std::lock_guard<std::mutex> lock(shown_mutex);
        titles_painted.push_back({title, now_ns()});
        title_drawn.notify_all();
      });
      return std::string();
    });
    interp.call({"trace", "add", "variable", TimerScreenOne::event_title->name(), "write", stamp});
    // The control window's ticks: when each time text is written.
    std::vector<long long> ticks;
    std::string tick_stamp = interp.create_command([&](const std::vector<std::string>&) {
      ticks.push_back(now_ns());
      return std::string();
    });
    interp.call({"trace", "add", "variable", TimerScreenOne::time_str->name(), "write", tick_stamp});
    // A heartbeat of the event loop: how late each 50 ms timer runs.
    std::vector<double> heartbeat_late;
    bool beating = false;
    long long beat_due = 0;
    std::function<void()> beat = [&] {
      if (beating) heartbeat_late.push_back(static_cast<double>(now_ns() - beat_due) / 1e6);
      beat_due = now_ns() + 50'000'000;
      interp.after(50, beat);
    };
    beat();
    auto run_loop_until = [&](const std::function<bool()>& done) {
      while (!done()) interp.do_one_event(true);
    };

    // 1 and 2: one command at a time, the next 30 ms after the last was painted.
    for (auto until = Clock::now() + std::chrono::seconds(2); Clock::now() < until;) interp.do_one_event(false);
    std::vector<std::pair<std::string, long long>> sent;  // the title asked for, when sent
    std::atomic<bool> commanding{true};
    std::thread commands([&] {
      for (int i = 0; i < 300; ++i) {
        const bool forward = i % 2 == 0;  // Event 1, 2, 1, 2, ...
        std::unique_lock<std::mutex> lock(shown_mutex);
        const std::size_t before = titles_painted.size();
        sent.push_back({forward ? "Event 2" : "Event 1", now_ns()});
        lo_send(surface, forward ? "/kelvo/next" : "/kelvo/previous", "");
        title_drawn.wait_for(lock, std::chrono::seconds(5), [&] { return titles_painted.size() > before; });
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
      commanding = false;
    });
    run_loop_until([&] { return !commanding; });
    commands.join();
    for (auto until = Clock::now() + std::chrono::milliseconds(300); Clock::now() < until;) {
      interp.do_one_event(false);
    }
    std::vector<double> to_variable, to_painted, written_to_painted, to_feedback;
    {
      std::lock_guard<std::mutex> lock(titles_mutex);
      std::size_t w = 0, p = 0, f = 0;
      for (const auto& [title, at] : sent) {
        while (w < titles_written.size() && (titles_written[w].second < at || titles_written[w].first != title)) ++w;
        while (p < titles_painted.size() && (titles_painted[p].second < at || titles_painted[p].first != title)) ++p;
        if (w == titles_written.size() || p == titles_painted.size()) break;
        to_variable.push_back(static_cast<double>(titles_written[w].second - at) / 1e6);
        to_painted.push_back(static_cast<double>(titles_painted[p].second - at) / 1e6);
        written_to_painted.push_back(static_cast<double>(titles_painted[p].second - titles_written[w].second) / 1e6);
        const long long changed = titles_written[w].second;
        while (f < titles_arrived.size() && (titles_arrived[f].second < changed || titles_arrived[f].first != title)) {
          ++f;
        }
        if (f < titles_arrived.size()) {
          to_feedback.push_back(static_cast<double>(titles_arrived[f].second - changed) / 1e6);
        }
      }
    }
    print_figures("/kelvo/next sent -> title variable written", to_variable);
    print_figures("/kelvo/next sent -> title painted (idle redraw)", to_painted);
    print_figures("  of which title written -> painted", written_to_painted);
    print_figures("title written -> /kelvo/title at the target", to_feedback);

    // The timer's own NEXT, as its key runs it: the record of the event left is committed to the
    // store before the next title shows.
    std::vector<double> own_next;
    for (int i = 0; i < 100; ++i) {
      const long long at = now_ns();
      timer.run_command(i % 2 == 0 ? runtimer::RunCommand::next : runtimer::RunCommand::previous);
      own_next.push_back(static_cast<double>(now_ns() - at) / 1e6);
      for (auto until = Clock::now() + std::chrono::milliseconds(20); Clock::now() < until;) {
        interp.do_one_event(false);
      }
    }
    print_figures("NEXT as the key runs it (run_command alone)", own_next);

    // A change with no store write: /kelvo/message, sent to its banner painted.
    std::vector<double> message_painted;
    for (int i = 0; i < 300; ++i) {
      const std::string text = "Wrap up " + std::to_string(i);
      std::string drawn;
      const long long at = now_ns();
      lo_send(surface, "/kelvo/message", "s", text.c_str());
      run_loop_until([&] { return timer.message && timer.message->text() == text; });
      bool painted = false;
      interp.after_idle([&] { painted = true; });
      run_loop_until([&] { return painted; });
      message_painted.push_back(static_cast<double>(now_ns() - at) / 1e6);
      for (auto until = Clock::now() + std::chrono::milliseconds(10); Clock::now() < until;) {
        interp.do_one_event(false);
      }
    }
    print_figures("/kelvo/message sent -> banner painted", message_painted);
    log.shown.clear();
    // The flood's ticks from a chain of their own, started now.
    chain.restart();
    timer.run_command(runtimer::RunCommand::next);

    // 3: the flood, from a thread, in steps of 10 ms: first nothing (the quiet ticks to compare
    // with), then ten garbage packets a step, then five numbered messages and five garbage.
    const std::vector<std::string> garbage{
        osc_string("/kelvo/next") + ",s",                 // a cut type tag
        osc_packet("/kelvo/next", "s", osc_string("x")),  // a wrong type
        osc_packet("/kelvo/nowhere"),                     // an unknown address
        osc_packet("/kelvo/message", "s", "abcd"),        // a string without its end
    };
    std::mt19937 random(29);
    int messages_sent = 0;
    auto flood_phase = [&](const char* name, int messages_per_step, int garbage_per_step) {
      const long refused_before = control.refusals().count;
      const std::size_t ticks_before = ticks.size();
      const std::size_t shown_before = log.shown.size();
      const int first_message = messages_sent + 1;
      heartbeat_late.clear();
      beating = true;
      const long rss_before = resident_kb();
      std::atomic<bool> flooding{true};
      int garbage_sent = 0;
      const long long flood_start = now_ns();
      std::thread flood([&] {
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(flood_seconds);
        for (auto step = start; step < end; step += std::chrono::milliseconds(10)) {
          for (int i = 0; i < std::max(messages_per_step, garbage_per_step); ++i) {
            if (i < messages_per_step) {
              lo_send(surface, "/kelvo/message", "s", ("m" + std::to_string(++messages_sent)).c_str());
            }
            if (i >= garbage_per_step) continue;
            if (i % 5 < 4) {
              send_to(sender, control.port(), garbage[static_cast<std::size_t>(i % 5)]);
            } else {
              std::string bytes(8 + random() % 120, '\0');
              for (char& c : bytes) c = static_cast<char>(random());
              send_to(sender, control.port(), bytes);
            }
            ++garbage_sent;
          }
          std::this_thread::sleep_until(step + std::chrono::milliseconds(10));
        }
        flooding = false;
      });
      run_loop_until([&] { return !flooding; });
      flood.join();
      const long long flood_end = now_ns();
      for (auto until = Clock::now() + std::chrono::milliseconds(500); Clock::now() < until;) {
        interp.do_one_event(false);
      }
      beating = false;
      const long rss_after = resident_kb();
      // Each tick is due on a whole second after the chain's start.
      std::vector<double> tick_late;
      for (std::size_t i = ticks_before; i < ticks.size(); ++i) {
        if (ticks[i] < flood_start || ticks[i] > flood_end) continue;
        tick_late.push_back(static_cast<double>((ticks[i] - chain.start_ns()) % 1'000'000'000LL) / 1e6);
      }
      // Every message shown once, in the order sent.
      int in_order = 0, out_of_order = 0;
      for (std::size_t i = shown_before; i < log.shown.size(); ++i) {
        const int expected = first_message + static_cast<int>(i - shown_before);
        (log.shown[i] == "m" + std::to_string(expected) ? in_order : out_of_order)++;
      }
      std::printf("-- %s, %d s: %d messages and %d garbage packets sent\n", name, flood_seconds,
                  messages_sent - first_message + 1, garbage_sent);
      print_figures("control window tick after its second", tick_late);
      print_figures("50 ms heartbeat of the event loop, late by", heartbeat_late);
      if (messages_per_step > 0) {
        std::printf("messages shown once in order: %d of %d (%d out of order or doubled)\n", in_order,
                    messages_sent - first_message + 1, out_of_order);
      }
      std::printf("refused and counted: %ld of %d garbage packets; resident memory %ld kB before, %ld kB after\n",
                  control.refusals().count - refused_before, garbage_sent, rss_before, rss_after);
    };
    flood_phase("quiet", 0, 0);
    flood_phase("garbage 1,000/s", 0, 10);
    flood_phase("messages 500/s + garbage 500/s", 5, 5);
    flood_phase("quiet again", 0, 0);

    lo_server_thread_free(target);
    lo_address_free(surface);
    ::close(sender);
    timer.observer = nullptr;
    timer.timer_destroy();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "osc_bench: %s\n", e.what());
    status = 1;
  }
  return status;
}
