/*
 * Starts the store locker as a child process, waits until its log reports the lock, and stops it
 * on release().
 */
#include "tests/reliability/other_programs_lock.h"

#include <stdexcept>

namespace kelvo::test {

OtherProgramsLock::OtherProgramsLock(const std::filesystem::path& folder, const std::string& database,
                                     const std::string& mode)
    : holder({KELVO_STORE_LOCKER, database, mode}, {}, folder / ("store_locker-" + mode + ".log")) {
  // An early exit ends the wait too, so running() is asked again below to tell it from success.
  const bool locked =
      poll_until([this] { return !holder.running() || holder.log_text().find("locked") != std::string::npos; });
  if (!locked || !holder.running()) throw std::runtime_error("the store locker did not lock: " + holder.log_text());
}

int OtherProgramsLock::release() {
  holder.stop();
  return holder.exit_status();
}

}  // namespace kelvo::test
