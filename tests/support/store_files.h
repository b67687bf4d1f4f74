// Real store files in throwaway folders, and the processes the store tests need.
#pragma once

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace kelvo::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return dir; }

 private:
  std::filesystem::path dir;
};

// Every byte of the file, or nothing when it does not exist.
std::optional<std::string> file_bytes(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// What a body run in a child process threw.
struct ChildOutcome {
  enum Kind { sqlite_error, no_error, other_error, cannot_drop_privileges, crashed } kind;
  int code = 0;         // the error code, for sqlite_error
  std::string message;  // what(), for sqlite_error
};

// Runs body in a forked child that, when this process is root, first drops to the user and group
// nobody (65534), so that file modes apply. The parent must hold no connection to the files the
// body uses: SQLite connections do not survive a fork.
ChildOutcome run_as_unprivileged_child(const std::function<void()>& body);

// Each store test gets its own folder, so tests can run in parallel.
class StoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = (dir.path() / "kelvodb.db").string();
};

// Fails unless f throws SQLite's own exception with this result code and message.
template <class F>
void expect_sqlite_error(F&& f, int code, const std::string& message) {
  try {
    std::forward<F>(f)();
    ADD_FAILURE() << "expected SQLite::Exception " << code << " (" << message << "), nothing was thrown";
  } catch (const SQLite::Exception& e) {
    EXPECT_EQ(e.getErrorCode(), code) << e.what();
    EXPECT_EQ(std::string(e.what()), message);
  }
}

}  // namespace kelvo::test
