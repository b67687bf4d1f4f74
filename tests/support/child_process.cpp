/*
 * Runs other programs by fork and exec, with chosen environment and output descriptors. The
 * constructors go through start, which records the pid. The first poll by running that finds the
 * child over reaps it, keeps its status and clears the pid, so that a later signal cannot hit a
 * reused number. wait and stop loop around that poll, and the free functions and the step sequence
 * build on wait.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace kelvo::test {

namespace {

// The test's environment with the changes "NAME=value" ("NAME=" removes NAME).
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& change : changes) {
      // The compared prefix includes the '=': "PATH=/bin" compares five characters and so leaves
      // "PATHEXT=x" in place.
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

int open_for_writing(const std::filesystem::path& file, int flags) {
  // The child keeps only the dup2 copies, which do not inherit close-on-exec. For an empty path,
  // -1 tells start to leave that stream as inherited.
  return file.empty() ? -1 : open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::filesystem::path& stderr_file, const std::filesystem::path& stdout_file) {
  int err_fd = open_for_writing(stderr_file, O_TRUNC);
  int out_fd = open_for_writing(stdout_file, O_TRUNC);
  start(argv, environment, out_fd, err_fd);
  if (err_fd >= 0) close(err_fd);
  if (out_fd >= 0) close(out_fd);
}

Child::Child(const std::vector<std::string>& argv, const Environment& environment, const std::filesystem::path& log)
    : log_(log) {
  std::vector<std::string> changes;
  for (const auto& [name, value] : environment) changes.push_back(name + "=" + value);
  // Appending keeps what an earlier child wrote to the same log.
  int log_fd = open_for_writing(log, O_APPEND);
  start(argv, changes, log_fd, log_fd);
  if (log_fd >= 0) close(log_fd);
}

Child::Child(const std::vector<std::string>& argv, int stdout_fd, int stderr_fd) {
  start(argv, {}, stdout_fd, stderr_fd);
}

void Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int out_fd,
                  int err_fd) {
  // Built before the fork, since allocating in the child could hang on a lock another thread held.
  // env must outlive envp, which points into its strings.
  std::vector<std::string> env = environment_with(environment);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  // The death signal follows the forking thread, not the whole process: a child started on a
  // short-lived thread is killed when that thread ends.
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls until exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect sends no signal; the changed parent pid reveals
    // it.
    if (getppid() != parent) _exit(127);
    if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
    if (err_fd >= 0) dup2(err_fd, STDERR_FILENO);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  started_ = pid_ > 0;
}

Child::~Child() { stop(); }

bool Child::running() {
  if (pid_ <= 0) return false;
  int wait_status = 0;
  pid_t done = waitpid(pid_, &wait_status, WNOHANG);
  if (done == 0) return true;
  if (done == pid_) ended(wait_status);
  pid_ = -1;
  return false;
}

void Child::ended(int wait_status) noexcept {
  // Exit code 3 stays 3; death by SIGKILL (9) becomes 128 + 9 = 137.
  status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// On a timeout this returns -1 and leaves the child running. between_checks replaces the sleep, so
// it sets the polling pace.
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

void Child::signal(int number) noexcept {
  if (pid_ > 0) kill(pid_, number);
}

void Child::stop() noexcept {
  if (!running()) return;
  kill(pid_, SIGTERM);
  // SIGKILL ends even a stopped or stuck process.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (running()) {
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid_, SIGKILL);
      int wait_status = 0;
      if (waitpid(pid_, &wait_status, 0) == pid_) ended(wait_status);
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string Child::log_text() const {
  std::ifstream in(log_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int run_and_wait(const std::vector<std::string>& argv, const std::function<void()>& between_checks) {
  Child child(argv);
  int status = child.wait(std::chrono::hours(1), between_checks);
  // Death by a signal, or an exit code from 128 up, comes back as -1; a failed exec shows as 127.
  return status >= 128 ? -1 : status;
}

std::string program_output(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::string out;
  {
    Child child(argv, fds[1], null_fd);
    // While this write end stayed open, read would never report the end of the output.
    close(fds[1]);
    if (null_fd >= 0) close(null_fd);
    char buffer[512];
    // Reading comes before waiting, because a child that fills the pipe blocks until someone
    // drains it.
    for (ssize_t n; child.started() && (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
      out.append(buffer, static_cast<std::size_t>(n));
    }
    child.wait(std::chrono::seconds(30));
  }
  close(fds[0]);
  return out;
}

ProgramSequence::ProgramSequence(std::vector<std::vector<std::string>> steps) : steps_(std::move(steps)) {
  thread_ = std::thread([this] {
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      // If the second of three steps fails, failed_ becomes 1 and the third never runs.
      if (run_and_wait(steps_[i]) != 0) {
        failed_ = static_cast<int>(i);
        break;
      }
    }
    done_ = true;
  });
}

ProgramSequence::~ProgramSequence() {
  // The thread uses the members through this, so they must outlast it; the join blocks until the
  // running sequence ends.
  if (thread_.joinable()) thread_.join();
}

bool ProgramSequence::done() const { return done_; }

}  // namespace kelvo::test
