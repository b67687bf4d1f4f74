#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvo::test {

namespace {

std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& change : changes) {
      std::size_t name_end = change.find('=') + 1;
      if (entry.compare(0, name_end, change, 0, name_end) == 0) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const std::string& change : changes) {
    if (change.back() != '=') env.push_back(change);
  }
  return env;
}

int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::filesystem::path& stderr_file, const std::filesystem::path& stdout_file) {
  std::vector<std::string> env = environment_with(environment);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stderr_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (!stdout_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  started_ = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started_) pid_ = -1;
}

Child::~Child() {
  if (running()) stop(SIGKILL);
}

bool Child::running() {
  if (pid_ < 0) return false;
  int status = 0;
  pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  if (done == pid_) status_ = exit_status(status);
  pid_ = -1;
  return false;
}

int Child::wait(std::chrono::milliseconds timeout, const std::function<void()>& between_checks) {
  if (!started_) return -1;
  auto until = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() >= until) return -1;
    if (between_checks) {
      between_checks();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return status_;
}

void Child::stop(int signal) {
  if (pid_ < 0) return;
  kill(pid_, signal);
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_) status_ = exit_status(status);
  pid_ = -1;
}

int run_and_wait(const std::vector<std::string>& argv, const std::function<void()>& between_checks) {
  Child child(argv);
  int status = child.wait(std::chrono::hours(1), between_checks);
  return status >= 128 ? -1 : status;
}

std::string program_output(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  bool started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; started && (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  if (started) waitpid(pid, nullptr, 0);
  return out;
}

ProgramSequence::ProgramSequence(std::vector<std::vector<std::string>> steps) : steps_(std::move(steps)) {
  thread_ = std::thread([this] {
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      if (run_and_wait(steps_[i]) != 0) {
        failed_ = static_cast<int>(i);
        break;
      }
    }
    done_ = true;
  });
}

ProgramSequence::~ProgramSequence() {
  if (thread_.joinable()) thread_.join();
}

bool ProgramSequence::done() const { return done_; }

}  // namespace kelvo::test
