// TimerScreenOne's log of where each event began, handed to the store with the event's record.
#include <chrono>

#include "runtimer/schedule_entries.h"
#include "runtimer/timer_screen_one.h"

namespace kelvo {

void TimerScreenOne::note_start(runtimer::StartCause cause) {
  event_starts.started(index, std::chrono::system_clock::to_time_t(core.wall_now()), cause);
}

std::optional<PendingRecord> TimerScreenOne::with_start(PendingRecord record) {
  const std::int64_t run = core.run_start ? std::chrono::system_clock::to_time_t(*core.run_start) : 0;
  return event_starts.with_start(std::move(record), runtimer::optional_field(start_event, 4), run);
}

}  // namespace kelvo
