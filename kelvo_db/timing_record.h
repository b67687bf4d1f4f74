// One analysis record on its way to the store, with the start logged with it: what the queue of
// records waiting holds and what the journal keeps across a quit.
#pragma once

#include <optional>
#include <ostream>
#include <utility>

#include "kelvo_db/start_log.h"
#include "kelvo_db/value.h"
#include "kelvo_db_export.h"

namespace kelvo {

// One analysis record, the arguments of add_analysis in their order; the times in seconds.
struct PendingRecord {
  PendingRecord() = default;
  // Parameters are named apart from the fields they fill.
  PendingRecord(Value on, Value named, Value given, Value used, Value extra,
                std::optional<StartLogEntry> began = std::nullopt, bool with_times = true)
      : date(std::move(on)),
        title(std::move(named)),
        time_given(std::move(given)),
        time_used(std::move(used)),
        extra_time(std::move(extra)),
        start(std::move(began)),
        timed(with_times) {}
  Value date, title, time_given, time_used, extra_time;
  // Where the event began, logged in the same commit as the record (start_log.h).
  std::optional<StartLogEntry> start;
  // False: no timing record, only the start (an event left after ten seconds or less).
  bool timed = true;
  friend bool operator==(const PendingRecord&, const PendingRecord&) = default;
};

KELVO_DB_EXPORT std::ostream& operator<<(std::ostream& out, const PendingRecord& record);

}  // namespace kelvo
