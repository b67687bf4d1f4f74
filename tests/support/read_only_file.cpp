/*
 * Takes write access to a file away for the lifetime of an object and tests the result. The
 * constructor saves the old mode, sets the immutable flag when the effective user is 0 or changes
 * the mode otherwise, then tries to open the file for writing. A step that fails leaves its reason
 * in problem, while immutable and chmodded tell the destructor which change to undo.
 */
#include "tests/support/read_only_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace kelvo::test {

namespace fs = std::filesystem;

namespace {

// Sets or clears the immutable attribute (chattr +i / -i); false with errno when refused.
bool set_immutable(const fs::path& file, bool on) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // FS_IOC_SETFLAGS replaces the whole set, so the file's other attributes are read first and
    // written back with it.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  // close() may change errno, from which the constructor builds its message.
  const int error = errno;
  close(fd);
  errno = error;
  return done;
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(fs::path file) : path(std::move(file)) {
  std::error_code error;
  mode = fs::status(path, error).permissions();
  if (error) {
    problem = path.string() + ": " + error.message();
    return;
  }
  if (geteuid() == 0) {
    immutable = set_immutable(path, true);
    if (!immutable) {
      problem = std::string(
                    "the immutable attribute was refused (it needs CAP_LINUX_IMMUTABLE and a file system "
                    "that has it): ") +
                std::strerror(errno);
      return;
    }
  } else {
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, error);
    if (error) {
      problem = "chmod 0444: " + error.message();
      return;
    }
    chmodded = true;
  }
  // Without O_TRUNC the attempt leaves the content intact even if it succeeds.
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    close(fd);
    problem = "the file can still be opened for writing";
  }
}

ReadOnlyFile::~ReadOnlyFile() {
  // Failures are ignored: the folder around the file is removed with the test's other files.
  if (immutable) set_immutable(path, false);
  std::error_code ignored;
  if (chmodded) fs::permissions(path, mode, ignored);
}

}  // namespace kelvo::test
