/*
 * Stores a shortening limit per event in an SQLite table and matches it to the current events when
 * read. event_limits runs the one query, and event_limit picks a single id from its result.
 * set_event_limit writes through in_one_commit, so it commits by itself or joins a batch already
 * open. The table can be absent, so reading and removing check for it first.
 */
#include "kelvo_db/event_limits.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace kelvo {

namespace {

bool has_limits_table(SQLite::Database& conn) { return conn.tableExists("event_limits"); }

// A value that is none of the three types binds as NULL, and "id=NULL" matches no row.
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

}  // namespace

void add_limits_table(SQLite::Database& conn) {
  conn.exec("SAVEPOINT limits");
  try {
    conn.exec(
        "CREATE TABLE IF NOT EXISTS event_limits(event_id INTEGER PRIMARY KEY,title TEXT,floor_minutes INTEGER,"
        "fixed INTEGER)");
  } catch (const SQLite::Exception&) {
    // An error that ended the whole transaction (a full disk, an I/O error) ends construction.
    if (sqlite3_get_autocommit(conn.getHandle()) != 0) throw;
    conn.exec("ROLLBACK TO limits");
  }
  // ROLLBACK TO undoes the work but leaves the savepoint open, so both paths must release it.
  conn.exec("RELEASE limits");
}

std::map<std::int64_t, EventLimit> event_limits(KelvoDb& store) {
  std::map<std::int64_t, EventLimit> limits;
  SQLite::Database& conn = store.connection();
  if (!has_limits_table(conn)) return limits;
  // IS lets an event with a NULL title match its limit; with = the row would be dropped.
  SQLite::Statement query(conn,
                          "SELECT l.event_id,l.floor_minutes,l.fixed FROM event_limits l JOIN kelvo k ON "
                          "k.id=l.event_id AND k.title IS l.title");
  while (query.executeStep()) {
    EventLimit limit;
    // A floor that is not an integer falls back to one minute.
    limit.floor_minutes = query.getColumn(1).isInteger() ? query.getColumn(1).getInt() : 1;
    limit.fixed = query.getColumn(2).getInt() != 0;
    limits[query.getColumn(0).getInt64()] = limit;
  }
  return limits;
}

EventLimit event_limit(KelvoDb& store, const Value& event_id) {
  if (!event_id.is_integer()) return {};
  std::map<std::int64_t, EventLimit> limits = event_limits(store);
  auto found = limits.find(event_id.integer());
  return found == limits.end() ? EventLimit{} : found->second;
}

void set_event_limit(KelvoDb& store, const Value& event_id, const EventLimit& limit) {
  SQLite::Database& conn = store.connection();
  store.in_one_commit([&] {
    // The default is stored as the absence of a row.
    if (limit == EventLimit{}) {
      if (!has_limits_table(conn)) return;
      SQLite::Statement remove(conn, "DELETE FROM event_limits WHERE event_id=?");
      bind(remove, 1, event_id);
      remove.exec();
      return;
    }
    // Selecting from kelvo copies the event's present title and inserts nothing for an unknown id.
    // event_id is the primary key, so an earlier limit is replaced.
    SQLite::Statement set(conn,
                          "INSERT OR REPLACE INTO event_limits(event_id,title,floor_minutes,fixed) "
                          "SELECT id,title,?,? FROM kelvo WHERE id=?");
    set.bind(1, limit.floor_minutes);
    set.bind(2, limit.fixed ? 1 : 0);
    bind(set, 3, event_id);
    set.exec();
  });
}

}  // namespace kelvo
