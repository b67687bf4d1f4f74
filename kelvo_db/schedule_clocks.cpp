/*
 * Keeps a schedule's planned start and its events' hard starts in SQLite tables beside the event
 * table kelvo, and turns them into a plan. set_schedule_clock and schedule_clock write and read a
 * whole ScheduleClock, pairing hard starts with events by position in store.view, while the rows
 * are keyed by event id. The smaller functions make those rows follow changes to kelvo, so their
 * order relative to the change matters. schedule_plan touches no table and computes from what it
 * is given.
 */
#include "kelvo_db/schedule_clocks.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>

namespace kelvo {

namespace {

constexpr const char* schedule_table_sql =
    "CREATE TABLE IF NOT EXISTS schedule_clocks(id INTEGER PRIMARY KEY,schedule TEXT,start INTEGER,date TEXT)";
constexpr const char* hard_start_table_sql =
    "CREATE TABLE IF NOT EXISTS hard_starts(event_id INTEGER PRIMARY KEY,title TEXT,start INTEGER)";

// One table answers for both: add_clock_tables creates hard_starts last and rolls the two back
// together.
bool has_clock_tables(SQLite::Database& conn) { return conn.tableExists("hard_starts"); }

void bind(SQLite::Statement& statement, int index, const Value& value) {
  if (value.is_integer()) {
    statement.bind(index, value.integer());
  } else if (value.is_text()) {
    statement.bind(index, value.text());
  } else if (value.is_real()) {
    statement.bind(index, value.real());
  } else {
    statement.bind(index);
  }
}

// A stored minute of the day; none for anything else (a file another program wrote).
std::optional<TimeOfDay> stored_minute(const SQLite::Column& column) {
  if (!column.isInteger()) return std::nullopt;
  const std::int64_t minute = column.getInt64();
  // 1439 (23:59) is the last minute accepted; 1440 reads as none.
  if (minute < 0 || minute >= 24 * 60) return std::nullopt;
  return static_cast<TimeOfDay>(minute);
}

}  // namespace

void add_clock_tables(SQLite::Database& conn) {
  // The savepoint nests in the transaction already open, so a failure here undoes these two
  // statements and nothing done before them.
  conn.exec("SAVEPOINT clocks");
  try {
    conn.exec(schedule_table_sql);
    conn.exec(hard_start_table_sql);
  } catch (const SQLite::Exception&) {
    // An error that ended the whole transaction (a full disk, an I/O error) ends construction.
    if (sqlite3_get_autocommit(conn.getHandle()) != 0) throw;
    // ROLLBACK TO leaves the savepoint itself open, so the RELEASE below is needed on this path
    // too.
    conn.exec("ROLLBACK TO clocks");
  }
  conn.exec("RELEASE clocks");
}

void forget_hard_start(SQLite::Database& conn, const Value& id) {
  if (!has_clock_tables(conn)) return;
  SQLite::Statement remove(conn, "DELETE FROM hard_starts WHERE event_id=?");
  bind(remove, 1, id);
  remove.exec();
}

void forget_hard_starts_of(SQLite::Database& conn, const Value& category) {
  if (!has_clock_tables(conn)) return;
  // The ids come from kelvo: once the events are deleted the subquery finds none, and their hard
  // starts would stay behind.
  SQLite::Statement remove(conn, "DELETE FROM hard_starts WHERE event_id IN (SELECT id FROM kelvo WHERE category=?)");
  bind(remove, 1, category);
  remove.exec();
}

void move_hard_start(SQLite::Database& conn, const Value& from, const Value& to) {
  if (!has_clock_tables(conn)) return;
  // event_id is the primary key, so a row left under the new id would make the update below fail.
  SQLite::Statement clear(conn, "DELETE FROM hard_starts WHERE event_id=?");
  bind(clear, 1, to);
  clear.exec();
  SQLite::Statement move(conn, "UPDATE hard_starts SET event_id=? WHERE event_id=?");
  bind(move, 1, to);
  bind(move, 2, from);
  move.exec();
}

void retitle_hard_start(SQLite::Database& conn, const Value& id, const Value& title) {
  if (!has_clock_tables(conn)) return;
  // Only a row that matches the event's present title takes the new one, so a leftover from an
  // earlier event with this id is not revived. IS also matches NULL with NULL, which = would not.
  SQLite::Statement retitle(conn,
                            "UPDATE hard_starts SET title=?1 WHERE event_id=?2 AND title IS (SELECT title FROM kelvo "
                            "WHERE id=?2)");
  bind(retitle, 1, title);
  bind(retitle, 2, id);
  retitle.exec();
}

void forget_empty_schedules(SQLite::Database& conn) {
  if (!has_clock_tables(conn)) return;
  conn.exec(
      "DELETE FROM schedule_clocks WHERE NOT EXISTS (SELECT 1 FROM kelvo WHERE kelvo.category=schedule_clocks."
      "schedule)");
}

ScheduleClock schedule_clock(KelvoDb& store, const std::string& schedule) {
  ScheduleClock clock;
  SQLite::Database& conn = store.connection();
  if (!has_clock_tables(conn)) return clock;
  const std::vector<EventRecord> events = store.view(schedule);
  if (events.empty()) return clock;
  // The table does not keep schedule names unique, so the row with the highest id counts.
  SQLite::Statement start(conn, "SELECT start,date FROM schedule_clocks WHERE schedule=? ORDER BY id DESC LIMIT 1");
  start.bind(1, schedule);
  if (start.executeStep()) {
    clock.start = stored_minute(start.getColumn(0));
    if (start.getColumn(1).isText()) clock.date = parse_date(start.getColumn(1).getString());
  }
  std::map<std::int64_t, TimeOfDay> hard;
  SQLite::Statement starts(conn,
                           "SELECT h.event_id,h.start FROM hard_starts h JOIN kelvo k ON k.id=h.event_id AND k.title "
                           "IS h.title WHERE k.category=?");
  starts.bind(1, schedule);
  while (starts.executeStep()) {
    if (const auto minute = stored_minute(starts.getColumn(1))) hard[starts.getColumn(0).getInt64()] = *minute;
  }
  // One entry per event keeps positions aligned. With ids 4, 7 and 9 and a hard start of 600
  // (10:00) for 7 alone, the list is none, 600, none, and the loop below cuts it to none, 600.
  for (const EventRecord& event : events) {
    const auto found = event.id.is_integer() ? hard.find(event.id.integer()) : hard.end();
    clock.hard_starts.push_back(found == hard.end() ? std::nullopt : std::optional<TimeOfDay>(found->second));
  }
  while (!clock.hard_starts.empty() && !clock.hard_starts.back()) clock.hard_starts.pop_back();
  return clock;
}

void set_schedule_clock(KelvoDb& store, const std::string& schedule, const ScheduleClock& clock) {
  SQLite::Database& conn = store.connection();
  store.in_one_commit([&] {
    const std::vector<EventRecord> events = store.view(schedule);
    if (events.empty()) return;
    // A file opened read-only at first (or by an older version since) gets the tables now.
    conn.exec(schedule_table_sql);
    conn.exec(hard_start_table_sql);
    SQLite::Statement remove(conn, "DELETE FROM schedule_clocks WHERE schedule=?");
    remove.bind(1, schedule);
    remove.exec();
    if (clock.start || clock.date) {
      SQLite::Statement set(conn, "INSERT INTO schedule_clocks(schedule,start,date) VALUES(?,?,?)");
      set.bind(1, schedule);
      // A parameter left unbound is NULL, so a clock with only a date stores no start, and the
      // other way round.
      if (clock.start) set.bind(2, *clock.start);
      if (clock.date) set.bind(3, format_date(*clock.date));
      set.exec();
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
      // The old row goes even when the event gets no new start; otherwise a removed hard start
      // would come back at the next read.
      forget_hard_start(conn, events[i].id);
      if (i >= clock.hard_starts.size() || !clock.hard_starts[i]) continue;
      SQLite::Statement set(conn, "INSERT INTO hard_starts(event_id,title,start) VALUES(?,?,?)");
      bind(set, 1, events[i].id);
      bind(set, 2, events[i].title);
      set.bind(3, *clock.hard_starts[i]);
      set.exec();
    }
  });
}

ClockPlan schedule_plan(const ScheduleClock& clock, const std::vector<EventRecord>& events, CalendarDate today) {
  std::vector<int> allowances;
  allowances.reserve(events.size());
  // read_minutes allows at most 35791394 minutes, which is 2147483640 seconds and still fits an
  // int.
  for (const EventRecord& event : events) allowances.push_back(read_minutes(event.time).minutes.value_or(0) * 60);
  return plan_on_the_clock(planned_start(clock, today), allowances, clock.hard_starts);
}

void rename_schedule_clock(KelvoDb& store, const std::string& from, const std::string& to) {
  SQLite::Database& conn = store.connection();
  store.in_one_commit([&] {
    // With equal names the delete below would remove the very row that is to be renamed.
    if (!has_clock_tables(conn) || from == to) return;
    SQLite::Statement clear(conn, "DELETE FROM schedule_clocks WHERE schedule=?");
    clear.bind(1, to);
    clear.exec();
    SQLite::Statement rename(conn, "UPDATE schedule_clocks SET schedule=? WHERE schedule=?");
    rename.bind(1, to);
    rename.bind(2, from);
    rename.exec();
  });
}

}  // namespace kelvo
