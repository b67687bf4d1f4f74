#include "tk/wall_clock_watch.h"

#include <sys/timerfd.h>
#include <tcl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "tk/interp.h"

namespace kelvo::tk {

namespace {

std::vector<WallClockWatch*>& live_watches() {
  static std::vector<WallClockWatch*> watches;
  return watches;
}

}  // namespace

WallClockWatch::WallClockWatch(Set set) : WallClockWatch(std::move(set), Interp::current()) {}

WallClockWatch::WallClockWatch(Set set, Interp& interp) : set_(std::move(set)), interp_(&interp) {
  live_watches().push_back(this);
  fd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd_ < 0) return;  // an old kernel: the ticks still read the clock, a second late at most
  Tcl_CreateFileHandler(fd_, TCL_READABLE, &WallClockWatch::readable, this);
  arm();
}

WallClockWatch::~WallClockWatch() {
  std::vector<WallClockWatch*>& watches = live_watches();
  watches.erase(std::remove(watches.begin(), watches.end(), this), watches.end());
  let_go();
}

void WallClockWatch::let_go() noexcept {
  if (fd_ < 0) return;
  Tcl_DeleteFileHandler(fd_);
  ::close(fd_);  // a close that fails leaves nothing to undo
  fd_ = -1;
}

// An expiry no clock reaches: the timer exists only to be cancelled when the clock is set. It is
// armed again after each notice, which ends with the read that reported it.
void WallClockWatch::arm() {
  itimerspec never{};
  never.it_value.tv_sec = std::numeric_limits<std::time_t>::max();
  if (::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never, nullptr) != 0) {
    let_go();  // it cannot be armed: go on without the notice
  }
}

void WallClockWatch::readable(void* data, int) {
  auto* self = static_cast<WallClockWatch*>(data);
  std::uint64_t expiries = 0;
  const bool set = ::read(self->fd_, &expiries, sizeof expiries) < 0 && errno == ECANCELED;
  self->arm();
  if (set) self->tell();  // last: the callback may end this watch
}

void WallClockWatch::tell() noexcept {
  try {
    if (set_) set_();
  } catch (const std::exception& e) {
    // Reported as any failing Tk callback is; the next step of the clock is still told.
    Tcl_SetObjResult(interp_->raw(), Tcl_NewStringObj(e.what(), -1));
    Tcl_BackgroundException(interp_->raw(), TCL_ERROR);
  }
}

void tell_wall_clock_set() {
  // A callback may end another watch: each is told only while it still lives.
  const std::vector<WallClockWatch*> told = live_watches();
  for (WallClockWatch* watch : told) {
    const std::vector<WallClockWatch*>& watches = live_watches();
    if (std::find(watches.begin(), watches.end(), watch) != watches.end()) watch->tell();
  }
}

}  // namespace kelvo::tk
