// The HTTP API against a real schedule timer on the Tk event loop, with its clients in a child
// process over loopback:
// - command to screen: from an HTTP POST leaving the client to the presentation window's title
//   taking the next event's (NEXT and PREVIOUS in turn), and to the answer reaching the client;
//   for TOGGLE and a message, to the answer (it leaves once the windows have changed). NEXT,
//   PREVIOUS and TOGGLE write the stored run state; a message writes nothing;
// - load: 50 clients, each on a loopback address of its own, reading /api/v1/state 10 times a
//   second on kept-alive connections while the timer counts: how late its ticks run against their
//   ideal seconds, how many reads were answered, and the server's memory before and after; and
//   from each tick writing the time to its state reaching a client that follows /api/v1/events.
//
// Usage: api_bench [commands] [seconds] [pollers]   (defaults 100, 20 and 50; run under
// scripts/headless.sh)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "kelvo_db/kelvo_db.h"
#include "runtimer/timer_screen_one.h"
#include "share/share_server.h"
#include "share/timer_sharing.h"
#include "tk/interp.h"

namespace {

using kelvo::bench::Clock;
using kelvo::bench::now_ns;
using kelvo::bench::percentile;

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// A kept-alive HTTP/1.1 connection from a loopback address of its own.
class Connection {
 public:
  Connection(int port, const std::string& from) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~Connection() {
    if (fd >= 0) close(fd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool open() const { return fd >= 0; }
  int descriptor() const { return fd; }
  bool send_request(const std::string& request) {
    return ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  }
  // Reads what has come; the status of the answer once it is whole, 0 while it is not, -1 when
  // the connection ended.
  int take_answer() {
    char chunk[8192];
    ssize_t got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got == 0) return -1;
    if (got > 0) buffer.append(chunk, static_cast<std::size_t>(got));
    const std::size_t head_end = buffer.find("\r\n\r\n");
    if (head_end == std::string::npos) return 0;
    std::size_t length = 0;
    const std::size_t at = buffer.find("Content-Length: ");
    if (at != std::string::npos && at < head_end) length = std::strtoul(buffer.c_str() + at + 16, nullptr, 10);
    if (buffer.size() < head_end + 4 + length) return 0;
    const int status = std::atoi(buffer.c_str() + 9);
    buffer.erase(0, head_end + 4 + length);
    return status;
  }
  // Waits for the whole answer; its status, or -1.
  int answer() {
    while (true) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return -1;
      if (int status = take_answer(); status != 0) return status;
    }
  }

 private:
  int fd = -1;
  std::string buffer;
};

std::string request(const char* method, const std::string& path, int port, const std::string& token) {
  return std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAuthorization: Bearer " + token + "\r\nContent-Length: 0\r\n\r\n";
}

// The child for the commands: NEXT and PREVIOUS in turn, then TOGGLE, `count` of each at 10 a
// second (under the server's limit of 20), writing "kind sent-ns answered-ns status" for each.
int run_commands(int port, int count, int out) {
  Connection c(port, "127.0.0.2");
  if (!c.open()) return 2;
  (void)!write(out, "ready\n", 6);
  char go = 0;
  if (read(STDIN_FILENO, &go, 1) != 1) return 3;  // the timer is open
  std::string lines;
  for (int i = 0; i < 3 * count; ++i) {
    const char* kind = i < count ? "move" : i < 2 * count ? "toggle" : "message";
    std::string asked;
    if (i < count) {
      asked = request("POST", i % 2 == 0 ? "/api/v1/next" : "/api/v1/previous", port, kelvo::bench::control_token);
    } else if (i < 2 * count) {
      asked = request("POST", "/api/v1/toggle", port, kelvo::bench::control_token);
    } else {
      // A message, with no store behind it: the HTTP path and the banner alone.
      const std::string body = i % 2 == 0 ? R"({"text":"Wrap up"})" : R"({"text":""})";
      asked = request("POST", "/api/v1/message", port, kelvo::bench::control_token);
      asked.replace(asked.find("Content-Length: 0"), 17, "Content-Length: " + std::to_string(body.size()));
      asked += body;
    }
    const long long sent = now_ns();
    if (!c.send_request(asked)) return 4;
    const int status = c.answer();
    lines += std::string(kind) + " " + std::to_string(sent) + " " + std::to_string(now_ns()) + " " +
             std::to_string(status) + "\n";
    usleep(100 * 1000);
  }
  (void)!write(out, lines.data(), lines.size());
  return 0;
}

// The child for the load: `pollers` clients reading the state every 100 ms until told to stop,
// and one following /api/v1/events; writes "answered failed", then "time arrived-ns" for each
// time text the stream brought, when it first came.
int run_pollers(int port, int pollers, int out) {
  (void)!write(out, "ready\n", 6);
  char go = 0;
  if (read(STDIN_FILENO, &go, 1) != 1) return 3;  // the commands are done
  std::vector<std::unique_ptr<Connection>> clients;
  for (int i = 0; i < pollers; ++i) {
    clients.push_back(std::make_unique<Connection>(port, "127.0.3." + std::to_string(i + 1)));
    if (!clients.back()->open()) return 2;
  }
  Connection follower(port, "127.0.4.1");
  if (!follower.open() || !follower.send_request(request("GET", "/api/v1/events", port, kelvo::bench::view_token))) {
    return 2;
  }
  std::string stream, arrivals, last_time;
  auto follow = [&] {
    char chunk[8192];
    ssize_t got = recv(follower.descriptor(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (got <= 0) return;
    const long long at = now_ns();
    stream.append(chunk, static_cast<std::size_t>(got));
    const std::string key = "\"time\":\"";
    while (true) {
      const std::size_t from = stream.find(key);
      if (from == std::string::npos) {  // keep what may be the start of the next key
        stream.erase(0, stream.size() - std::min(stream.size(), key.size()));
        break;
      }
      const std::size_t end = stream.find('"', from + key.size());
      if (end == std::string::npos) {
        stream.erase(0, from);
        break;
      }
      std::string time = stream.substr(from + key.size(), end - from - key.size());
      stream.erase(0, end + 1);
      if (time != last_time && !time.empty()) arrivals += time + " " + std::to_string(at) + "\n";
      last_time = std::move(time);
    }
  };
  const std::string get = request("GET", "/api/v1/state", port, kelvo::bench::view_token);
  std::vector<Clock::time_point> due(clients.size(), Clock::now());
  std::vector<bool> waiting(clients.size(), false);
  long answered = 0, failed = 0;
  for (std::size_t i = 0; i < due.size(); ++i) due[i] += std::chrono::milliseconds(100 * i / clients.size());
  while (true) {
    std::vector<pollfd> fds;
    for (const auto& c : clients) fds.push_back({c->descriptor(), POLLIN, 0});
    fds.push_back({follower.descriptor(), POLLIN, 0});
    fds.push_back({STDIN_FILENO, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 5) < 0) return 3;
    if (fds.back().revents) break;
    if (fds[clients.size()].revents) follow();
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (waiting[i] && (fds[i].revents & (POLLIN | POLLHUP))) {
        const int status = clients[i]->take_answer();
        if (status == 200) ++answered;
        if (status != 0 && status != 200) {
          ++failed;
          if (status < 0) clients[i] = std::make_unique<Connection>(port, "127.0.3." + std::to_string(i + 1));
        }
        if (status != 0) waiting[i] = false;
      }
      if (!waiting[i] && now >= due[i]) {
        waiting[i] = clients[i]->send_request(get);
        if (!waiting[i]) ++failed;
        due[i] += std::chrono::milliseconds(100);
      }
    }
  }
  const std::string line = std::to_string(answered) + " " + std::to_string(failed) + "\n" + arrivals;
  (void)!write(out, line.data(), line.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvo;
  const int commands = std::clamp(argc > 1 ? std::atoi(argv[1]) : 100, 2, 10000);
  const int seconds = std::clamp(argc > 2 ? std::atoi(argv[2]) : 20, 3, 600);
  const int pollers = std::clamp(argc > 3 ? std::atoi(argv[3]) : 50, 1, 250);
  bench::BenchFolder folder("kelvo-api-bench");
  if (!folder.ready()) return 1;
  int status = 0;
  try {
    const long before_server = resident_kib();
    share::ServerOptions options = bench::server_options();
    options.max_http_connections = 512;
    share::ShareServer server(options);
    // The clients' processes, started before Tk so that they inherit no X connection.
    bench::ChildPages commander([&](int out) { return run_commands(server.port(), commands, out); });
    bench::ChildPages load([&](int out) { return run_pollers(server.port(), pollers, out); });
    if (!commander.ready()) throw std::runtime_error("the commanding client did not connect");

    tk::Interp interp;
    bench::set_up_interp(interp, status);
    bench::BenchHost host(interp);
    KelvoDb store((folder.path() / "kelvodb.db").string());
    share::TimerSharing sharing(server, interp);
    bench::ChainClock chain;
    std::vector<ScheduleEntry> schedule{{0, 1, "Keynote", seconds / 60 + 30, "bench"},
                                        {1, 2, "Questions", seconds / 60 + 30, "bench"}};
    TimerScreenOne timer(schedule[0], schedule, 1920, 1080, "black", "Helvetica", "Title, Time, Next", "Count Down",
                         "TIME UP", "white", "No", "+", "None", 0, "enable", "2024-05-17", store, host);
    sharing.attach(timer);

    // The presentation window's title label shows event_title: each write is a change shown.
    std::vector<long long> shown;
    std::string note_title = interp.create_command([&](const std::vector<std::string>&) {
      shown.push_back(now_ns());
      return std::string();
    });
    interp.call({"trace", "add", "variable", TimerScreenOne::event_title->name(), "write", note_title});
    commander.tell('g');
    while (!commander.has_written()) interp.do_one_event(true);
    const std::string lines = commander.finish();
    interp.call({"trace", "remove", "variable", TimerScreenOne::event_title->name(), "write", note_title});

    std::vector<double> to_screen, to_answer, toggled, messages;
    std::istringstream in(lines);
    std::string kind;
    long long sent = 0, answered = 0;
    int code = 0, refused = 0;
    std::size_t k = 0;
    while (in >> kind >> sent >> answered >> code) {
      if (code != 200) ++refused;
      const double answer_ms = static_cast<double>(answered - sent) / 1e6;
      if (kind != "move") {
        (kind == "toggle" ? toggled : messages).push_back(answer_ms);
        continue;
      }
      to_answer.push_back(answer_ms);
      // The changes come in the order of the commands, one for each that ran.
      while (k < shown.size() && shown[k] < sent) ++k;
      if (code == 200 && k < shown.size()) to_screen.push_back(static_cast<double>(shown[k++] - sent) / 1e6);
    }
    auto line = [](const char* what, const std::vector<double>& ms) {
      std::printf("%-34s p50 %7.3f  p99 %7.3f  max %7.3f  (ms)\n", what, percentile(ms, 0.5), percentile(ms, 0.99),
                  percentile(ms, 1.0));
    };
    std::printf("commands %d of each (%d not answered 200), titles shown %zu\n", commands, refused, shown.size());
    line("NEXT/PREVIOUS POST to new title:", to_screen);
    line("NEXT/PREVIOUS POST to its answer:", to_answer);
    // The answer leaves once the windows have changed: an upper bound of command to screen.
    line("TOGGLE POST to its answer:", toggled);
    line("MESSAGE POST to its answer:", messages);

    // The load: the pollers read while the timer counts from the next whole tick on.
    if (!load.ready()) throw std::runtime_error("the polling clients did not connect");
    load.tell('g');
    const long with_pollers = resident_kib();
    // A count begun now, on a chain whose start the clock notes: its ticks are due at whole
    // seconds from there.
    chain.restart();
    timer.next_event(timer.index == 0 ? 1 : -1);
    std::vector<Clock::time_point> stamps;
    std::map<std::string, long long> tick_at;  // time text -> when the tick wrote it
    std::string stamp = interp.create_command([&](const std::vector<std::string>&) {
      stamps.push_back(Clock::now());
      tick_at[TimerScreenOne::time_str->get()] = now_ns();
      return std::string();
    });
    interp.call({"trace", "add", "variable", TimerScreenOne::time_str->name(), "write", stamp});
    while (static_cast<int>(stamps.size()) < seconds) interp.do_one_event(true);
    interp.after(300, [] {});  // the last tick's state reaches the stream
    interp.do_one_event(true);
    const long after_load = resident_kib();
    timer.end_loop();
    const std::string counts = load.finish();
    // Lateness against the tick's ideal second, counted from the chain's start.
    std::vector<double> late;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
      late.push_back(
          std::chrono::duration<double, std::milli>(stamps[i] - (chain.start() + std::chrono::seconds(i + 1))).count());
    }
    long reads = 0, failures = 0;
    std::istringstream read_back(counts);
    read_back >> reads >> failures;
    std::vector<double> to_stream;
    std::string time;
    long long arrived = 0;
    while (read_back >> time >> arrived) {
      if (auto found = tick_at.find(time); found != tick_at.end()) {
        to_stream.push_back(static_cast<double>(arrived - found->second) / 1e6);
      }
    }
    std::printf("%d pollers at 10/s for %d s: %ld reads answered (of about %d), %ld failed\n", pollers, seconds, reads,
                pollers * 10 * seconds, failures);
    std::printf("ticks late under the load: p50 %7.3f  p99 %7.3f  max %7.3f  (ms)\n", percentile(late, 0.5),
                percentile(late, 0.99), percentile(late, 1.0));
    std::printf("tick to the event stream (%zu of %zu): p50 %7.3f  p99 %7.3f  max %7.3f  (ms)\n", to_stream.size(),
                tick_at.size(), percentile(to_stream, 0.5), percentile(to_stream, 0.99), percentile(to_stream, 1.0));
    std::printf("server memory: %ld KiB before listening, %ld KiB with the pollers connected, %ld KiB after %d s\n",
                before_server, with_pollers, after_load, seconds);
    timer.timer_destroy();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "api_bench: %s\n", e.what());
    status = 1;
  }
  return status;
}
