#include "tests/app/app_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/tk_environment.h"

extern char** environ;

namespace kelvo::test {

std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

namespace {

std::string xdotool_output(const std::vector<std::string>& words, const std::filesystem::path& scratch) {
  std::vector<std::string> argv{"sh", "-c", "exec \"$@\" >\"$0\"", scratch.string(), "xdotool"};
  argv.insert(argv.end(), words.begin(), words.end());
  if (run_program(argv) != 0) return {};
  return read_bytes(scratch);
}

std::string leftmost_window(const std::string& title, const std::filesystem::path& scratch) {
  std::istringstream ids(xdotool_output({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}, scratch));
  std::string best;
  long best_x = 0;
  for (std::string id; std::getline(ids, id);) {
    std::istringstream shell(xdotool_output({"getwindowgeometry", "--shell", id}, scratch));
    for (std::string line; std::getline(shell, line);) {
      if (line.rfind("X=", 0) != 0) continue;
      long x = std::stol(line.substr(2));
      if (best.empty() || x < best_x) {
        best = id;
        best_x = x;
      }
    }
  }
  return best;
}

}  // namespace

void press_keys_in_leftmost_window(const std::string& title, const std::vector<std::string>& keys,
                                   const std::filesystem::path& scratch) {
  std::string id = leftmost_window(title, scratch);
  ASSERT_FALSE(id.empty()) << "no window " << title;
  std::vector<std::string> argv{"xdotool", "windowactivate", "--sync", id, "key", "--delay", "30"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  ASSERT_EQ(run_program(argv), 0) << "xdotool could not reach the window " << title;
}

void click_in_leftmost_window(const std::string& title, int x, int y, const std::filesystem::path& scratch) {
  std::string id = leftmost_window(title, scratch);
  ASSERT_FALSE(id.empty()) << "no window " << title;
  ASSERT_EQ(run_program({"xdotool", "windowactivate", "--sync", id, "mousemove", "--window", id, std::to_string(x),
                         std::to_string(y), "click", "1"}),
            0);
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::filesystem::path& stderr_file) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& change : environment) {
      if (entry.compare(0, change.find('=') + 1, change, 0, change.find('=') + 1) == 0) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const std::string& change : environment) {
    if (change.back() != '=') env.push_back(change);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int failed = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child() {
  if (running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
}

bool Child::running() {
  if (pid_ < 0) return false;
  int status = 0;
  pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  if (done == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  pid_ = -1;
  return false;
}

int Child::wait(std::chrono::milliseconds timeout) {
  bool exited = pump_until([this] { return !running(); }, timeout);
  return exited ? status_ : -1;
}

}  // namespace kelvo::test
