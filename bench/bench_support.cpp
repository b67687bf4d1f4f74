/*
 * Gives timing programs their surroundings and their figures: setup happens in constructors and is
 * undone in destructors, except that the working folder stays changed. The clock hook is shared by
 * the whole process. A child process is driven over two pipes: ready() takes its first line,
 * tell() prompts it, and finish() collects the rest.
 */
#include "bench/bench_support.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "tk/second_chain.h"

namespace kelvo::bench {

BenchFolder::BenchFolder(const std::string& name) {
  if (chdir(KELVO_RESOURCE_DIR) != 0) {
    std::perror(KELVO_RESOURCE_DIR);
    return;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return;
  }
  // Set only once both steps have succeeded, so an empty folder marks failure and the destructor
  // then deletes nothing.
  folder = pattern;
}

BenchFolder::~BenchFolder() {
  if (folder.empty()) return;
  std::error_code ignored;  // a leftover temporary folder is no reason to fail
  std::filesystem::remove_all(folder, ignored);
}

void set_up_interp(tk::Interp& interp, int& status) {
  interp.set_background_error_handler([&status](const std::string& message, const std::string& info) {
    std::fprintf(stderr, "background error: %s\n%s\n", message.c_str(), info.c_str());
    status = 1;
  });
  interp.call({"wm", "withdraw", "."});
}

ChainClock::ChainClock() {
  // The hook holds this object's address, so the destructor must replace it before the object
  // goes.
  tk::SecondChain::set_default_clock([this] {
    Clock::time_point now = Clock::now();
    if (!first) first = now;
    return now;
  });
}

ChainClock::~ChainClock() { tk::SecondChain::set_default_clock({}); }

long long ChainClock::start_ns() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(start().time_since_epoch()).count();
}

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Adding 0.5 before the cut rounds to the nearest index: four values at p 0.5 give 0.5 * 3 + 0.5
  // = 2, the third value.
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

share::ServerOptions server_options() {
  share::ServerOptions o;
  o.view_token = view_token;
  o.control_token = control_token;
  o.pages = std::string(KELVO_RESOURCE_DIR) + "/share";
  return o;
}

std::unique_ptr<test::WsClient> connect_page(int port, const std::string& token) {
  return std::make_unique<test::WsClient>(port, "/ws?token=" + token, "http://127.0.0.1:" + std::to_string(port));
}

ChildPages::ChildPages(const std::function<int(int out)>& run) {
  int to[2], from[2];
  if (pipe(to) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  if (pipe(from) != 0) {
    // Saved first, since close() may overwrite errno.
    const int error = errno;
    close(to[0]);
    close(to[1]);
    throw std::system_error(error, std::generic_category(), "pipe");
  }
  child = fork();
  if (child < 0) {
    const int error = errno;
    for (int fd : {to[0], to[1], from[0], from[1]}) close(fd);
    throw std::system_error(error, std::generic_category(), "fork");
  }
  if (child == 0) {
    // If the child kept this write end, its standard input would never reach end of file when the
    // parent closes its own.
    close(to[1]);
    close(from[0]);
    dup2(to[0], STDIN_FILENO);
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(run(from[1]));
  }
  close(to[0]);
  close(from[1]);
  to_child = to[1];
  from_child = from[0];
}

ChildPages::~ChildPages() {
  if (child > 0) finish();
  if (from_child >= 0) close(from_child);
}

bool ChildPages::ready() {
  char line[6] = {};
  return read(from_child, line, sizeof line) == sizeof line;
}

void ChildPages::tell(char byte) { (void)!write(to_child, &byte, 1); }

bool ChildPages::has_written() const {
  pollfd p{from_child, POLLIN, 0};
  // A zero timeout makes this a check without waiting; a hang-up counts as well as data.
  return poll(&p, 1, 0) == 1;
}

std::string ChildPages::finish() {
  // Closing comes first so that a child reading to end of file can stop. Reading precedes waitpid
  // because a child blocked on a full pipe would never exit.
  if (to_child >= 0) close(to_child);
  to_child = -1;
  std::string written;
  char chunk[65536];
  ssize_t n;
  while ((n = read(from_child, chunk, sizeof chunk)) > 0) written.append(chunk, static_cast<std::size_t>(n));
  int ignored = 0;  // what it wrote is the result; its exit status adds nothing
  if (child > 0) waitpid(child, &ignored, 0);
  child = -1;
  return written;
}

}  // namespace kelvo::bench
