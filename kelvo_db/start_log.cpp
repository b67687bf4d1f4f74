/*
 * Writes, reads and deletes the rows of start_log, which tell when each event of a run began. The
 * table is created with the store or, failing that, by the first add_start_log; until then reading
 * gives no rows and deleting does nothing. Values pass in and out through two converters that keep
 * SQLite's own kinds, and writes go through in_one_commit.
 */
#include "kelvo_db/start_log.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "kelvo_db/kelvo_db.h"

namespace kelvo {

namespace {

constexpr const char* table_sql =
    "CREATE TABLE IF NOT EXISTS start_log(id INTEGER PRIMARY KEY,record_id INTEGER,date TEXT,title TEXT,run "
    "INTEGER,schedule TEXT,position INTEGER,planned_start INTEGER,actual_start INTEGER,cause TEXT)";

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

// The order of tests matters little, but the last line takes what is left: text, and a blob read
// as text.
Value column_value(const SQLite::Column& column) {
  if (column.isInteger()) return Value(static_cast<long long>(column.getInt64()));
  if (column.isFloat()) return Value(column.getDouble());
  if (column.isNull()) return Value();
  return Value(column.getString());
}

}  // namespace

void add_start_log_table(SQLite::Database& conn) {
  // Lets a failed CREATE be undone alone, leaving the constructor's transaction usable.
  conn.exec("SAVEPOINT start_log");
  try {
    conn.exec(table_sql);
  } catch (const SQLite::Exception&) {
    // An error that ended the whole transaction (a full disk, an I/O error) ends construction.
    if (sqlite3_get_autocommit(conn.getHandle()) != 0) throw;
    conn.exec("ROLLBACK TO start_log");
  }
  conn.exec("RELEASE start_log");
}

void add_start_log(KelvoDb& store, const Value& date, const Value& title, const StartLogEntry& entry,
                   const Value& record_id) {
  SQLite::Database& conn = store.connection();
  // Read before the insert below replaces it with the log row's own id.
  const sqlite3_int64 last = sqlite3_last_insert_rowid(conn.getHandle());
  store.in_one_commit([&] {
    if (!conn.tableExists("start_log")) conn.exec(table_sql);  // a file opened read-only before
    SQLite::Statement insert(conn,
                             "INSERT INTO start_log(record_id,date,title,run,schedule,position,planned_start,"
                             "actual_start,cause) VALUES(?,?,?,?,?,?,?,?,?)");
    // The order must match the column list above, since the values are bound by position; SQLite
    // counts parameters from 1.
    const Value* values[] = {&record_id,      &date,          &title,        &entry.run,  &entry.schedule,
                             &entry.position, &entry.planned, &entry.actual, &entry.cause};
    int index = 1;
    for (const Value* value : values) bind(insert, index++, *value);
    insert.exec();
  });
  // The record's id stays the last inserted, for the run state that names it.
  sqlite3_set_last_insert_rowid(conn.getHandle(), last);
}

std::vector<StartLogRow> start_log_of_date(KelvoDb& store, const Value& date) {
  std::vector<StartLogRow> rows;
  SQLite::Database& conn = store.connection();
  if (!conn.tableExists("start_log")) return rows;
  // run is the time a run's first event began, so earlier runs come first; id then gives the order
  // of writing.
  SQLite::Statement query(conn,
                          "SELECT id,record_id,date,title,run,schedule,position,planned_start,actual_start,cause "
                          "FROM start_log WHERE date=? ORDER BY run,id");
  bind(query, 1, date);
  while (query.executeStep()) {
    StartLogRow row;
    // Pointers into row, in the order of the SELECT's columns: a column added there needs its
    // field at the same place here.
    Value* fields[] = {&row.id,           &row.record_id,      &row.date,           &row.title,
                       &row.start.run,    &row.start.schedule, &row.start.position, &row.start.planned,
                       &row.start.actual, &row.start.cause};
    int index = 0;
    for (Value* field : fields) *field = column_value(query.getColumn(index++));
    rows.push_back(std::move(row));
  }
  return rows;
}

void delete_start_log(KelvoDb& store, const std::optional<Value>& date) {
  SQLite::Database& conn = store.connection();
  if (!conn.tableExists("start_log")) return;
  store.in_one_commit([&] {
    // Only an absent date empties the table. A date that is present but holds NULL matches no row,
    // because = is not true for NULL.
    if (!date) {
      conn.exec("DELETE FROM start_log");
      return;
    }
    SQLite::Statement remove(conn, "DELETE FROM start_log WHERE date=?");
    bind(remove, 1, *date);
    remove.exec();
  });
}

}  // namespace kelvo
