// A tmpfs of 256 KiB of its own, where the store runs out of space once a filler takes the rest.
// Mounting needs the right to (root); unavailable() says why when it failed.
#pragma once

#include <filesystem>
#include <string>

namespace kelvo::test {

class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& where);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::string& unavailable() const { return problem; }
  const std::filesystem::path& path() const { return mount_point; }

  // Takes every byte left.
  void fill();
  // Then gives back one page of 4 KiB: room for a small new file, not for a SQLite journal
  // (its header and one page of the database need two).
  void leave_one_page();
  void clear();

 private:
  std::filesystem::path mount_point;
  std::string problem;
};

}  // namespace kelvo::test
