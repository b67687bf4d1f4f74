// One analysis record on its way to the store: what the queue of records waiting holds and what
// the journal keeps across a quit.
#pragma once

#include <ostream>

#include "kelvo_db/value.h"
#include "kelvo_db_export.h"

namespace kelvo {

// One analysis record, the arguments of add_analysis in their order; the times in seconds.
struct PendingRecord {
  Value date, title, time_given, time_used, extra_time;
  friend bool operator==(const PendingRecord&, const PendingRecord&) = default;
};

KELVO_DB_EXPORT std::ostream& operator<<(std::ostream& out, const PendingRecord& record);

}  // namespace kelvo
