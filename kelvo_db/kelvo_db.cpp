#include "kelvo_db/kelvo_db.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>

#include "kelvo_db/event_limits.h"

namespace kelvo {

namespace {

using Bound = std::initializer_list<std::reference_wrapper<const Value>>;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out: clang before 17 (and so clang-tidy) does not deduce an aggregate's template arguments.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void bind_value(SQLite::Statement& statement, int index, const Value& value) {
  std::visit(Overloaded{
                 [&](Null) { statement.bind(index); },
                 [&](std::int64_t v) { statement.bind(index, v); },
                 [&](double v) { statement.bind(index, v); },
                 [&](const std::string& v) { statement.bind(index, v); },
             },
             value.storage());
}

// Copies the column out at once: SQLite's buffer dies with the next step.
Value column_value(const SQLite::Column& column) {
  const int type = column.getType();
  if (type == SQLite::INTEGER) return Value(column.getInt64());
  if (type == SQLite::FLOAT) return Value(column.getDouble());
  if (type == SQLite::Null) return Value();
  // Text, and a blob read as its bytes.
  return Value(column.getString());
}

template <class Record>
constexpr std::size_t field_count = 0;
template <>
constexpr std::size_t field_count<EventRecord> = 4;
template <>
constexpr std::size_t field_count<AnalysisRecord> = 6;
template <>
constexpr std::size_t field_count<SettingRecord> = 3;
template <>
constexpr std::size_t field_count<CategoryRecord> = 1;
template <>
constexpr std::size_t field_count<DateRecord> = 1;

template <class Record, std::size_t... I>
Record read_record(const SQLite::Statement& statement, std::index_sequence<I...>) {
  // A braced list evaluates left to right: columns are read in table order.
  return Record{column_value(statement.getColumn(static_cast<int>(I)))...};
}

std::ostream& print_fields(std::ostream& out, const char* type,
                           std::initializer_list<std::pair<const char*, const Value*>> fields) {
  out << type << '{';
  const char* separator = "";
  for (const auto& [name, value] : fields) {
    out << separator << name << '=' << *value;
    separator = ", ";
  }
  return out << '}';
}

}  // namespace

// Runs one statement with its bound values and, for a read, fetches every row at once.
class KelvoDb::Cursor {
 public:
  explicit Cursor(SQLite::Database& connection) : conn(connection) {}

  void execute(const char* sql, Bound values = {}) {
    SQLite::Statement statement = prepare(sql, values);
    statement.exec();
  }

  // One write: in its own transaction, committed before it returns or rolled back by the
  // transaction's destructor when the statement or the commit fails, so a failure changes
  // nothing; inside in_one_commit, part of the transaction that opened.
  // Returns how many rows the statement changed.
  int write(const char* sql, Bound values = {}) {
    if (batching) {
      execute(sql, values);
      return conn.getChanges();
    }
    SQLite::Transaction transaction(conn);
    execute(sql, values);
    const int changed = conn.getChanges();
    transaction.commit();
    return changed;
  }

  bool batching = false;  // in_one_commit's transaction is open

  template <class Record>
  std::vector<Record> fetchall(const char* sql, Bound values = {}) {
    SQLite::Statement statement = prepare(sql, values);
    std::vector<Record> rows;
    while (statement.executeStep()) {
      rows.push_back(read_record<Record>(statement, std::make_index_sequence<field_count<Record>>{}));
    }
    return rows;
  }

 private:
  SQLite::Statement prepare(const char* sql, Bound values) {
    SQLite::Statement statement(conn, sql);
    int index = 1;
    for (const Value& value : values) bind_value(statement, index++, value);
    return statement;
  }

  SQLite::Database& conn;
};

namespace {

std::unique_ptr<SQLite::Database> open(const std::string& path) {
  // Long enough for a brief lock held by a backup or a viewer, short enough not to freeze the window.
  auto conn =
      std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, KelvoDb::busy_timeout_ms);
  // The journal mode belongs to the file. A file made here gets a rollback journal, which keeps
  // the store a single file that can be read from a read-only folder; a file another program put
  // in WAL mode stays so (changing it back needs the file to itself, and takes the other
  // program's choice away). A file that cannot be read here fails at the first statement below,
  // with SQLite's own reason, not at this pragma.
  try {
    if (conn->execAndGet("PRAGMA page_count").getInt() == 0) conn->exec("PRAGMA journal_mode=DELETE");
  } catch (const SQLite::Exception&) {
    // The mode stays as the file has it; a real fault shows in the statements that follow.
  }
  // FULL syncs the journal and the file at every commit, so a commit survives a crash.
  conn->exec("PRAGMA synchronous=FULL");
  // The page cache at most 128 KiB (SQLite's default is 2 MiB): the window reads each page of the
  // records once, at start, and a cache filled then stays written memory of the process for good.
  conn->exec("PRAGMA cache_size=-128");
  return conn;
}

// Lookups by date and by title stay fast over years of records. An index changes no table, so a
// program that reads the file knowing only the tables is not affected. A file that cannot be
// written (read-only, or another program is writing to it) opens without them: the savepoint
// takes back only this part of the surrounding transaction.
void add_indexes(SQLite::Database& conn) {
  conn.exec("SAVEPOINT indexes");
  try {
    conn.exec("CREATE INDEX IF NOT EXISTS analysis_date ON analysis(date)");
    conn.exec("CREATE INDEX IF NOT EXISTS analysis_title ON analysis(title)");
  } catch (const SQLite::Exception&) {
    // An error that ended the whole transaction (a full disk, an I/O error) ends construction.
    if (sqlite3_get_autocommit(conn.getHandle()) != 0) throw;
    conn.exec("ROLLBACK TO indexes");
  }
  conn.exec("RELEASE indexes");
}

constexpr const char* run_state_table_sql =
    "CREATE TABLE IF NOT EXISTS run_state(id INTEGER PRIMARY KEY,schedule TEXT,event_id INTEGER,position INTEGER,"
    "title TEXT,date TEXT,started TEXT,mode TEXT,event_time INTEGER,time_given INTEGER,time_used INTEGER,"
    "count_up_time INTEGER,overtime INTEGER,in_overtime INTEGER,paused INTEGER,recorded_id INTEGER,closed_at "
    "INTEGER,run_start INTEGER,first_position INTEGER,finished_given TEXT)";

// The stored run has a table of its own beside the three, which are left as they are: a file
// of an older version gets it here. Like the indexes, a file that cannot be written opens
// without it (it is made at the first state stored then). True when the table exists.
bool add_run_state_table(SQLite::Database& conn) {
  conn.exec("SAVEPOINT run_state");
  bool made = true;
  try {
    conn.exec(run_state_table_sql);
  } catch (const SQLite::Exception&) {
    if (sqlite3_get_autocommit(conn.getHandle()) != 0) throw;
    conn.exec("ROLLBACK TO run_state");
    made = false;
  }
  conn.exec("RELEASE run_state");
  return made;
}

bool has_table(SQLite::Database& conn, const char* name) {
  SQLite::Statement query(conn, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?");
  query.bind(1, name);
  return query.executeStep() && query.getColumn(0).getInt() > 0;
}

// The columns this version reads and writes, per table. Read only: a refused file is left as it was.
void check_columns(SQLite::Database& conn) {
  const std::pair<const char*, std::vector<const char*>> tables[] = {
      {"kelvo", {"id", "title", "time", "category"}},
      {"analysis", {"id", "date", "title", "time_given", "time_used", "extra_time"}},
      {"settings", {"id", "settings", "settings_val"}},
  };
  for (const auto& [table, columns] : tables) {
    SQLite::Statement info(conn, "SELECT name FROM pragma_table_info(?)");
    info.bind(1, table);
    std::vector<std::string> found;  // in lower case: SQL names are not case-sensitive
    while (info.executeStep()) {
      std::string name = info.getColumn(0).getString();
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      found.push_back(name);
    }
    if (found.empty()) continue;  // no such table yet: made below
    for (const char* column : columns) {
      if (std::find(found.begin(), found.end(), column) == found.end()) throw MissingColumn(table, column);
    }
  }
}

}  // namespace

MissingColumn::MissingColumn(const std::string& table, const std::string& column)
    : SQLite::Exception("the table " + table + " has no column " + column, SQLITE_ERROR),
      table_(table),
      column_(column) {}

KelvoDb::KelvoDb() : KelvoDb("kelvodb.db") {}

KelvoDb::KelvoDb(const std::string& path) : conn(open(path)), cur(std::make_unique<Cursor>(*conn)) {
  check_columns(*conn);
  // One transaction: a new file gets all three tables or none.
  SQLite::Transaction transaction(*conn);
  cur->execute(
      "CREATE TABLE IF NOT EXISTS kelvo(id INTEGER PRIMARY KEY,title TEXT,time INTEGER,category TEXT "
      "DEFAULT 'uncategorized')");
  cur->execute(
      "CREATE TABLE IF NOT EXISTS analysis(id INTEGER PRIMARY KEY,date TEXT,title TEXT,time_given "
      "INTEGER,time_used INTEGER,extra_time INTEGER)");
  cur->execute("CREATE TABLE IF NOT EXISTS settings(id INTEGER PRIMARY KEY,settings TEXT,settings_val TEXT)");
  add_indexes(*conn);
  run_state_table = add_run_state_table(*conn);
  add_limits_table(*conn);
  transaction.commit();
}

// The connection's deleter ignores a failed close: there is nobody to report it to here, and every
// write has already committed.
KelvoDb::~KelvoDb() noexcept = default;

void KelvoDb::in_one_commit(const std::function<void()>& writes) {
  if (cur->batching) {
    writes();
    return;
  }
  SQLite::Transaction transaction(*conn);  // rolls back unless committed below
  // The writes join this transaction while it is open, whichever way `writes` ends.
  struct Batch {
    Cursor& cursor;
    explicit Batch(Cursor& c) : cursor(c) { cursor.batching = true; }
    ~Batch() { cursor.batching = false; }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
  };
  {
    const Batch batch(*cur);
    writes();
  }
  transaction.commit();
}

void KelvoDb::set_busy_timeout(int milliseconds) { conn->setBusyTimeout(milliseconds); }

void KelvoDb::save_run_state(const RunState& s) {
  if (!run_state_table) {
    cur->write(run_state_table_sql);
    run_state_table = true;
  }
  auto optional = [](const std::optional<std::int64_t>& v) { return v ? Value(static_cast<long long>(*v)) : Value(); };
  auto integer = [](std::int64_t v) { return Value(static_cast<long long>(v)); };
  const Value position = integer(s.position), event_time = integer(s.event_time), time_given = integer(s.time_given),
              time_used = integer(s.time_used), count_up_time = integer(s.count_up_time),
              overtime = integer(s.overtime), in_overtime = integer(s.in_overtime ? 1 : 0),
              paused = integer(s.paused ? 1 : 0), recorded_id = optional(s.recorded_id),
              closed_at = optional(s.closed_at), run_start = optional(s.run_start),
              first_position = integer(s.first_position), finished_given = Value(s.finished_given);
  cur->write(
      "INSERT OR REPLACE INTO run_state(id,schedule,event_id,position,title,date,started,mode,event_time,time_given,"
      "time_used,count_up_time,overtime,in_overtime,paused,recorded_id,closed_at,run_start,first_position,"
      "finished_given) VALUES(1,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
      {s.schedule, s.event_id, position, s.title, s.date, s.started, s.mode, event_time, time_given, time_used,
       count_up_time, overtime, in_overtime, paused, recorded_id, closed_at, run_start, first_position,
       finished_given});
}

std::optional<RunState> KelvoDb::load_run_state() {
  if (!run_state_table && !has_table(*conn, "run_state")) return std::nullopt;
  SQLite::Statement query(*conn,
                          "SELECT schedule,event_id,position,title,date,started,mode,event_time,time_given,time_used,"
                          "count_up_time,overtime,in_overtime,paused,recorded_id,closed_at,run_start,first_position,"
                          "finished_given FROM run_state WHERE id=1");
  if (!query.executeStep()) return std::nullopt;
  auto optional = [&](int column) {
    const SQLite::Column c = query.getColumn(column);
    return c.isNull() ? std::nullopt : std::optional<std::int64_t>(c.getInt64());
  };
  RunState s;
  s.schedule = column_value(query.getColumn(0));
  s.event_id = column_value(query.getColumn(1));
  s.position = query.getColumn(2).getInt64();
  s.title = column_value(query.getColumn(3));
  s.date = column_value(query.getColumn(4));
  s.started = column_value(query.getColumn(5));
  s.mode = column_value(query.getColumn(6));
  s.event_time = query.getColumn(7).getInt64();
  s.time_given = query.getColumn(8).getInt64();
  s.time_used = query.getColumn(9).getInt64();
  s.count_up_time = query.getColumn(10).getInt64();
  s.overtime = query.getColumn(11).getInt64();
  s.in_overtime = query.getColumn(12).getInt64() != 0;
  s.paused = query.getColumn(13).getInt64() != 0;
  s.recorded_id = optional(14);
  s.closed_at = optional(15);
  s.run_start = optional(16);
  s.first_position = query.getColumn(17).getInt64();
  s.finished_given = query.getColumn(18).getString();
  return s;
}

void KelvoDb::clear_run_state() {
  if (!run_state_table && !has_table(*conn, "run_state")) return;
  cur->write("DELETE FROM run_state");
}

int KelvoDb::delete_analysis_record(std::int64_t id) {
  const Value row(static_cast<long long>(id));
  return cur->write("DELETE FROM analysis WHERE id=?", {row});
}

std::int64_t KelvoDb::last_insert_id() { return conn->getLastInsertRowid(); }

std::int64_t KelvoDb::data_version() { return conn->execAndGet("PRAGMA data_version").getInt64(); }

void KelvoDb::add(const Value& title, const Value& time, const Value& category) {
  cur->write("INSERT INTO kelvo(title,time,category) VALUES(?,?,?)", {title, time, category});
}

std::vector<EventRecord> KelvoDb::view(const Value& category) {
  return cur->fetchall<EventRecord>("SELECT id,title,time,category FROM kelvo WHERE category=?", {category});
}

std::vector<EventRecord> KelvoDb::search(const Value& title, const Value& time) {
  return cur->fetchall<EventRecord>("SELECT id,title,time,category FROM kelvo WHERE title=? OR time=?", {title, time});
}

int KelvoDb::delete_category(const Value& category) {
  return cur->write("DELETE FROM kelvo WHERE category=?", {category});
}

int KelvoDb::delete_(const Value& id) { return cur->write("DELETE FROM kelvo WHERE id=?", {id}); }

int KelvoDb::update(const Value& id, const Value& title, const Value& time) {
  return cur->write("UPDATE kelvo SET title=?, time=? WHERE id=?", {title, time, id});
}

int KelvoDb::save(const Value& category, const Value& id) {
  return cur->write("UPDATE kelvo SET category=? WHERE id=?", {category, id});
}

int KelvoDb::move_to_end(const Value& id) {
  return cur->write("UPDATE kelvo SET id=(SELECT max(id)+1 FROM kelvo) WHERE id=?", {id});
}

std::vector<CategoryRecord> KelvoDb::load_categories() {
  return cur->fetchall<CategoryRecord>("SELECT DISTINCT category FROM kelvo ORDER BY category");
}

void KelvoDb::deleteAll() { cur->write("DELETE FROM analysis"); }

void KelvoDb::add_analysis(const Value& date, const Value& title, const Value& time_given, const Value& time_used,
                           const Value& extra_time) {
  cur->write("INSERT INTO analysis(date,title,time_given,time_used,extra_time) VALUES(?,?,?,?,?)",
             {date, title, time_given, time_used, extra_time});
}

void KelvoDb::delete_analysis(const Value& date) { cur->write("DELETE FROM analysis WHERE date=?", {date}); }

std::vector<AnalysisRecord> KelvoDb::view_analysis(const Value& date) {
  return cur->fetchall<AnalysisRecord>(
      "SELECT id,date,title,time_given,time_used,extra_time FROM analysis WHERE date=?", {date});
}

std::vector<AnalysisRecord> KelvoDb::view_all_analysis() {
  return cur->fetchall<AnalysisRecord>("SELECT id,date,title,time_given,time_used,extra_time FROM analysis");
}

std::vector<AnalysisRecord> KelvoDb::view_analysis_of_title(const Value& title) {
  return cur->fetchall<AnalysisRecord>(
      "SELECT id,date,title,time_given,time_used,extra_time FROM analysis WHERE title IS ?", {title});
}

void KelvoDb::release_memory() { conn->exec("PRAGMA shrink_memory"); }

std::vector<DateRecord> KelvoDb::load_dates() {
  return cur->fetchall<DateRecord>("SELECT DISTINCT date FROM analysis");
}

void KelvoDb::add_settings(const Value& settings, const Value& value) {
  cur->write("INSERT INTO settings(settings,settings_val) VALUES(?,?)", {settings, value});
}

std::vector<SettingRecord> KelvoDb::view_settings() {
  return cur->fetchall<SettingRecord>("SELECT id,settings,settings_val FROM settings");
}

void KelvoDb::update_settings(const Value& settings, const Value& value) {
  // The new value fills the first placeholder, the name the second.
  cur->write("UPDATE settings SET settings_val=? WHERE settings=?", {value, settings});
}

std::ostream& operator<<(std::ostream& out, const EventRecord& r) {
  return print_fields(out, "EventRecord",
                      {{"id", &r.id}, {"title", &r.title}, {"time", &r.time}, {"category", &r.category}});
}

std::ostream& operator<<(std::ostream& out, const AnalysisRecord& r) {
  return print_fields(out, "AnalysisRecord",
                      {{"id", &r.id},
                       {"date", &r.date},
                       {"title", &r.title},
                       {"time_given", &r.time_given},
                       {"time_used", &r.time_used},
                       {"extra_time", &r.extra_time}});
}

std::ostream& operator<<(std::ostream& out, const SettingRecord& r) {
  return print_fields(out, "SettingRecord",
                      {{"id", &r.id}, {"settings", &r.settings}, {"settings_val", &r.settings_val}});
}

std::ostream& operator<<(std::ostream& out, const CategoryRecord& r) {
  return print_fields(out, "CategoryRecord", {{"category", &r.category}});
}

std::ostream& operator<<(std::ostream& out, const DateRecord& r) {
  return print_fields(out, "DateRecord", {{"date", &r.date}});
}

}  // namespace kelvo
