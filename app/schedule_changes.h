// Changes to a whole schedule, each in one commit: a failure or a crash halfway leaves all of
// its events as they were.
#pragma once

#include <cstddef>
#include <string>

#include "kelvo_db/kelvo_db.h"

namespace kelvo::app {

// Moves every event of the schedule `from` into `to`; returns how many moved, 0 when there is
// no schedule `from` (any longer).
std::size_t rename_schedule(KelvoDb& store, const std::string& from, const std::string& to);

}  // namespace kelvo::app
