// How far the plan to get back on time may shorten an event: a floor in whole minutes, or a
// "fixed" mark for an event that must not be cut. Kept in a table of its own, event_limits,
// beside the store's three tables, by the event's id and its title when the limit was set: a
// limit applies while the event of that id still has that title, so an id that SQLite hands out
// again to a new event does not inherit an old event's limit.
#pragma once

#include <cstdint>
#include <map>

#include "kelvo_db/kelvo_db.h"
#include "kelvo_db_export.h"

namespace SQLite {
class Database;
}

namespace kelvo {

struct EventLimit {
  int floor_minutes = 1;
  bool fixed = false;
  friend bool operator==(const EventLimit&, const EventLimit&) = default;
};

// Creates the table if it is missing, inside the transaction the store's constructor has open;
// a file that cannot be written opens without it (and then has no limits).
void add_limits_table(SQLite::Database& conn);

// The limits set, by event id; an event without one has the default (a floor of one minute).
KELVO_DB_EXPORT std::map<std::int64_t, EventLimit> event_limits(KelvoDb& store);
KELVO_DB_EXPORT EventLimit event_limit(KelvoDb& store, const Value& event_id);
// Sets the limit of the event with that id (the default removes it); committed when it returns.
// Does nothing when no event has that id. Store failures pass to the caller.
KELVO_DB_EXPORT void set_event_limit(KelvoDb& store, const Value& event_id, const EventLimit& limit);

}  // namespace kelvo
