// Another program holding the store's file (the reliability_store_locker program) until
// release(): "exclusive" holds BEGIN EXCLUSIVE, "reader" a read transaction left open.
#pragma once

#include <filesystem>
#include <string>

#include "tests/platform/session_bus.h"

namespace kelvo::test {

class OtherProgramsLock {
 public:
  // Returns once the lock is held; throws std::runtime_error when it could not be taken.
  OtherProgramsLock(const std::filesystem::path& folder, const std::string& database, const std::string& mode);
  // Ends the holder, which commits on SIGTERM; 0 means it held the lock to the end and let go cleanly.
  int release();

 private:
  ChildProcess holder;
};

}  // namespace kelvo::test
