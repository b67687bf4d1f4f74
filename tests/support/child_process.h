// Programs a test starts: always from an argument vector, never through a shell line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

namespace kelvo::test {

// A program started with extra environment entries ("NAME=value"; "NAME=" removes NAME) and,
// when a file is given, its standard output or standard error sent there.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
        const std::filesystem::path& stderr_file = {}, const std::filesystem::path& stdout_file = {});
  ~Child();  // kills the program if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return started_; }
  bool running();
  // Waits for the exit, running between_checks (an event loop's turn, say) while it waits;
  // the exit status (128 + the signal when killed), or -1 on timeout or when it never started.
  int wait(std::chrono::milliseconds timeout, const std::function<void()>& between_checks = {});
  // Sends the signal and waits for the end.
  void stop(int signal);

 private:
  bool started_ = false;
  pid_t pid_ = -1;
  int status_ = -1;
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
