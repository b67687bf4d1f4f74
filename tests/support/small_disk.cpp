#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace kelvo::test {

namespace fs = std::filesystem;

SmallDisk::SmallDisk(const fs::path& where) : mount_point(where) {
  fs::create_directory(where);
  if (mount("kelvo-small-disk", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0) {
    problem = std::string("mount: ") + std::strerror(errno);
  }
}

SmallDisk::~SmallDisk() {
  // Lazily: should a file still be open, the mount goes once it is closed.
  if (problem.empty()) umount2(mount_point.c_str(), MNT_DETACH);
}

void SmallDisk::fill() {
  const int fd = open((mount_point / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, "f", 1) > 0) {  // the last partial page
  }
  const int error = errno;
  close(fd);
  EXPECT_EQ(error, ENOSPC) << std::strerror(error);
}

void SmallDisk::leave_one_page() {
  const fs::path filler = mount_point / "filler";
  const auto size = static_cast<std::uintmax_t>(fs::file_size(filler));
  // A partial last page is a whole page of the tmpfs.
  const std::uintmax_t pages = (size + 4095) / 4096;
  ASSERT_GT(pages, 0u);
  fs::resize_file(filler, (pages - 1) * 4096);
}

void SmallDisk::clear() { fs::remove(mount_point / "filler"); }

}  // namespace kelvo::test
