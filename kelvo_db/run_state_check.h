// What a stored run can hold: the checks a run read back from the store passes before it is
// offered or continued (a run written by another program, or by a faulty version, can hold
// anything the table's columns take).
#pragma once

#include <cstdint>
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
// mode, a schedule name and an event id, and no instant after now. Whether the schedule and the
// event are still in the store is the caller's to ask.
KELVO_DB_EXPORT std::string run_state_problem(const RunState& state, std::int64_t now);

}  // namespace kelvo
