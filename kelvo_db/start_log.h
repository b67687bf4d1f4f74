// Where each event of a run began: its planned start (a schedule on the clock), its actual
// start and what started it. Kept in a table of its own, start_log, beside the store's three
// tables, one row an event started, linked to the event's timing record when it left one. An
// older Kelvo does not know the table and leaves it alone; a file without it has no entries.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kelvo_db/value.h"
#include "kelvo_db_export.h"

namespace SQLite {
class Database;
}

namespace kelvo {

class KelvoDb;

// One event's start, as the timer logs it with the event's record (the record's date and
// title go with it). Times are Unix seconds.
struct StartLogEntry {
  Value run;       // integer: when the run's first event began, naming the run
  Value schedule;  // the schedule's name
  Value position;  // integer: the event's position in the schedule, from 0
  Value planned;   // integer: the planned start; NULL for a schedule not on the clock
  Value actual;    // integer: when it began
  Value cause;     // what moved the run to it: "key", "page", "osc", "http" or "auto"
  friend bool operator==(const StartLogEntry&, const StartLogEntry&) = default;
};

// One row of start_log.
struct StartLogRow {
  Value id, record_id;  // record_id: the timing record's id in analysis, NULL for none
  Value date, title;
  StartLogEntry start;
  friend bool operator==(const StartLogRow&, const StartLogRow&) = default;
};

// Creates the table if it is missing, inside the transaction the store's constructor has open;
// a file that cannot be written opens without it (it is made at the first entry written then).
void add_start_log_table(SQLite::Database& conn);

// Writes one entry (inside in_one_commit: joins its commit). The connection's last insert id
// stays as it was before, so a caller that reads it after a record's insert reads the record's.
// Store failures pass to the caller.
KELVO_DB_EXPORT void add_start_log(KelvoDb& store, const Value& date, const Value& title, const StartLogEntry& entry,
                                   const Value& record_id = {});
// The entries filed under that date, by run and then in the order they were written.
KELVO_DB_EXPORT std::vector<StartLogRow> start_log_of_date(KelvoDb& store, const Value& date);
// Removes the entries of that date (with the date's records); all of them when date is none.
KELVO_DB_EXPORT void delete_start_log(KelvoDb& store, const std::optional<Value>& date);

}  // namespace kelvo
