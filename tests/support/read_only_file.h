// A file this process cannot write, whoever it runs as: mode 0444 for a user, and for root (who
// ignores modes) the immutable attribute, which stops root too. Both are undone at the end.
#pragma once

#include <filesystem>
#include <string>

namespace kelvo::test {

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(std::filesystem::path file);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // "" once the file is read-only (opening it for writing was tried and refused); else why not.
  const std::string& unavailable() const { return problem; }

 private:
  std::filesystem::path path;
  std::string problem;
  bool immutable = false;
  bool chmodded = false;
  std::filesystem::perms mode = std::filesystem::perms::none;
};

}  // namespace kelvo::test
