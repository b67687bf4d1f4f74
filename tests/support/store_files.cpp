/*
 * Gives store tests temporary folders, raw file access and a forked child that runs a body without
 * root's rights. The child tells how the body ended by its exit code, and sends an SQLite error's
 * code and message through a pipe. The parent drains the pipe, reaps the child and combines both
 * into a ChildOutcome.
 */
#include "tests/support/store_files.h"

#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace kelvo::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvo_db_test.XXXXXX").string();
  // mkdtemp replaces the X's inside the string itself, so pattern holds the real folder name
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  dir = pattern;
}

TempDir::~TempDir() {
  // A test may have made the folder read-only; errors are ignored since a leftover temp folder
  // must not fail a test that passed.
  std::error_code ignored;
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(dir, ignored);
}

std::optional<std::string> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // Flushed here because the stream's destructor would drop a write error silently.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

namespace {

// How the child ends; an SQLite error's code and message travel through the pipe.
constexpr int exit_no_error = 250;
constexpr int exit_other_error = 251;
constexpr int exit_cannot_drop = 252;
constexpr int exit_sqlite_error = 253;

constexpr uid_t nobody = 65534;

void write_all(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    // write may accept only part of the text, so the loop carries on from where it stopped.
    ssize_t n = write(fd, data, left);
    if (n <= 0) return;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

[[noreturn]] void child(int fd, const std::function<void()>& body) {
  // The groups go before the user: once the user ID is no longer root, the process may not change
  // its groups. A process that is not root skips all three calls.
  if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                         setresuid(nobody, nobody, nobody) != 0)) {
    // _exit, here and below, skips the exit handlers and stdio buffers copied from the test
    // process, which would otherwise run or be written twice.
    _exit(exit_cannot_drop);
  }
  try {
    body();
  } catch (const SQLite::Exception& e) {
    write_all(fd, std::to_string(e.getErrorCode()) + "\n" + e.what());
    _exit(exit_sqlite_error);
  } catch (...) {
    _exit(exit_other_error);
  }
  _exit(exit_no_error);
}

}  // namespace

ChildOutcome run_as_unprivileged_child(const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    close(fds[0]);
    child(fds[1], body);
  }
  // With the parent's write end still open, the read loop would never see the end of the pipe.
  close(fds[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  // Reaped after reading: a child blocked on a full pipe could not exit while the parent waited
  // for it.
  waitpid(pid, &status, 0);

  if (!WIFEXITED(status)) return {ChildOutcome::crashed, 0, {}};
  switch (WEXITSTATUS(status)) {
    case exit_no_error: return {ChildOutcome::no_error, 0, {}};
    case exit_cannot_drop: return {ChildOutcome::cannot_drop_privileges, 0, {}};
    case exit_sqlite_error: {
      // The first newline splits the report: "5\ndatabase is locked" gives code 5 and the rest as
      // the message, which may hold newlines itself.
      const std::size_t newline = report.find('\n');
      return {ChildOutcome::sqlite_error, std::atoi(report.substr(0, newline).c_str()), report.substr(newline + 1)};
    }
    default: return {ChildOutcome::other_error, 0, {}};
  }
}

}  // namespace kelvo::test
