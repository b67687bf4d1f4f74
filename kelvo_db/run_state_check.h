// What a stored run can hold: the checks a run read back from the store passes before it is
// offered or continued (a run written by another program, or by a faulty version, can hold
// anything the table's columns take).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kelvo_db/kelvo_db.h"
#include "kelvo_db_export.h"

namespace kelvo {

// The most seconds an event can be given: the largest allowance the store takes, in seconds.
inline constexpr std::int64_t max_allowance_seconds = max_minutes * 60;

// "" when every value is one a run can hold at `now` (Unix time, seconds); else what is wrong,
// as a phrase for a message: "its time used (-5 seconds) is outside what a run can hold (0 to
// 2147483640 seconds)". Counters from 0 to max_allowance_seconds (counted and overtime seconds
// together too), positions from 0, a first position not after the event's own, a known count
// mode, a schedule name and an event id, no instant after now, the anchors of this version (a
// state an older version stored has none), and pauses of no negative length nor longer than
// the event has been on. Whether the schedule and the
// event are still in the store is the caller's to ask.
KELVO_DB_EXPORT std::string run_state_problem(const RunState& state, std::int64_t now);

}  // namespace kelvo

namespace kelvo {

// How long ago a run stopped, for the Resume offer: "stopped less than a minute ago", "stopped
// 1 minute ago", "stopped 4 minutes ago", "stopped 2 hours ago", "stopped 3 days ago".
KELVO_DB_EXPORT std::string stopped_ago(std::int64_t seconds);

// When a stored run last went on (Unix milliseconds): its last sign of life, else when it was
// closed; none for a state that holds neither.
KELVO_DB_EXPORT std::optional<std::int64_t> last_alive_ms(const RunState& state);

}  // namespace kelvo
