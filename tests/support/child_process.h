// Programs a test starts: always from an argument vector, never through a shell line.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvo::test {

// A started program. It is killed when the process that started it dies (a test ended by its
// timeout leaves no daemon behind), and ended with SIGTERM, then SIGKILL, when this object dies.
class Child {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;  // names set to values

  // Both outputs appended to the log file, when one is given.
  explicit Child(const std::vector<std::string>& argv, const Environment& environment = {},
                 const std::filesystem::path& log = {});
  // Extra environment entries "NAME=value" ("NAME=" removes NAME); standard error and output
  // go to the files given, or stay the test's own where a path is empty.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
        const std::filesystem::path& stderr_file, const std::filesystem::path& stdout_file);
  // Standard output and error onto these descriptors (-1 leaves one as the test's own).
  Child(const std::vector<std::string>& argv, int stdout_fd, int stderr_fd);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return started_; }
  bool running();
  // How it ended, once running() has returned false: the exit code, or 128 + the signal; -1 before.
  int exit_status() const noexcept { return status_; }
  // Waits for the exit, running between_checks (an event loop's turn, say) while it waits;
  // the exit status, or -1 on timeout or when it never started.
  int wait(std::chrono::milliseconds timeout, const std::function<void()>& between_checks = {});
  // Sends a signal and does not wait.
  void signal(int number) noexcept;
  // Ends the program and waits for it (SIGTERM, then SIGKILL after a few seconds).
  void stop() noexcept;
  // What the program wrote to its log so far, for failure messages.
  std::string log_text() const;

 private:
  void start(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int out_fd, int err_fd);
  void ended(int wait_status) noexcept;

  bool started_ = false;
  pid_t pid_ = -1;
  int status_ = -1;
  std::filesystem::path log_;
};

// Runs the program to its end; its exit status, or -1 when it could not start or was killed.
int run_and_wait(const std::vector<std::string>& argv, const std::function<void()>& between_checks = {});

// What the program writes on its standard output (its standard error is dropped).
std::string program_output(const std::vector<std::string>& argv);

// Programs run one after another on a thread of their own, while the test's thread is busy
// (inside a modal dialog's event loop, for instance). Stops at the first that fails.
class ProgramSequence {
 public:
  explicit ProgramSequence(std::vector<std::vector<std::string>> steps);
  ~ProgramSequence();  // waits for the sequence to end
  bool done() const;
  // The index of the step that failed, or -1 when every step exited 0; only once done().
  int failed_step() const { return failed_; }

 private:
  std::vector<std::vector<std::string>> steps_;
  std::atomic<bool> done_{false};
  int failed_ = -1;
  std::thread thread_;
};

}  // namespace kelvo::test
