// Schedules on the clock in the store. Two tables of their own beside the store's three, which
// stay as they are (a program that knows only those opens the file and ignores these):
// schedule_clocks holds a schedule's planned start (a time of day in minutes, a date or none) by
// the schedule's name, and hard_starts an event's "starts at" time by the event's id and its
// title when it was set, so that an id SQLite hands out again to a new event inherits nothing.
// The store's own writes keep both in step: deleting events or a whole schedule removes their
// rows, moving an event to the end of its schedule (a new id) takes its hard start along, a
// title changed in place keeps it, and a name no event carries any longer loses its start.
#pragma once

#include <string>
#include <vector>

#include "kelvo_db/clock_plan.h"
#include "kelvo_db/kelvo_db.h"
#include "kelvo_db_export.h"

namespace SQLite {
class Database;
}

namespace kelvo {

// Creates both tables if they are missing, inside the transaction the store's constructor has
// open; a file that cannot be written opens without them (and then has no planned times).
void add_clock_tables(SQLite::Database& conn);

// Kept in step by the store's writes, inside the transaction of the write they go with; each
// does nothing on a file without the tables.
// Before the event `id` is deleted / before the events of `category` are.
void forget_hard_start(SQLite::Database& conn, const Value& id);
void forget_hard_starts_of(SQLite::Database& conn, const Value& category);
// After the event `from` took the id `to`.
void move_hard_start(SQLite::Database& conn, const Value& from, const Value& to);
// Before the event `id` takes the title `title`.
void retitle_hard_start(SQLite::Database& conn, const Value& id, const Value& title);
// After events were deleted or moved to another schedule: a name without events loses its start.
void forget_empty_schedules(SQLite::Database& conn);

// The schedule's planned start and its events' hard starts, by their position in store.view
// (trailing events without one left off). Nothing for a schedule that is not on the clock, one
// without events, or a file without the tables.
KELVO_DB_EXPORT ScheduleClock schedule_clock(KelvoDb& store, const std::string& schedule);

// Stores `clock` for the schedule, replacing what it had: the start and date (none removes
// them), and the hard start of each event by its position now (an event past the end of
// clock.hard_starts has none). Committed, and synced, when it returns; joins in_one_commit. Does
// nothing when the schedule has no events. Store failures pass to the caller.
KELVO_DB_EXPORT void set_schedule_clock(KelvoDb& store, const std::string& schedule, const ScheduleClock& clock);

// The plan of a schedule with `clock` and these events (each one's allowance by read_minutes,
// none where that reads nothing), for a run on `today`: plan_on_the_clock from planned_start.
// The editor's Starts column and a run before any change read this one.
KELVO_DB_EXPORT ClockPlan schedule_plan(const ScheduleClock& clock, const std::vector<EventRecord>& events,
                                        CalendarDate today);

// Gives the start of the schedule `from` to `to` (before its events move there), replacing any
// `to` had. Joins in_one_commit.
KELVO_DB_EXPORT void rename_schedule_clock(KelvoDb& store, const std::string& from, const std::string& to);

}  // namespace kelvo
