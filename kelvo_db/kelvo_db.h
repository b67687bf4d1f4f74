// The schedule store: events, analysis records and settings in one SQLite file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Every failure is SQLite's own SQLite::Exception, passed to the caller unchanged.
#include <SQLiteCpp/Exception.h>

#include "kelvo_db/value.h"
#include "kelvo_db_export.h"

namespace SQLite {
class Database;
}

namespace kelvo {

class PendingRecords;

// One row of the events table `kelvo`, fields in table order; `time` is in whole minutes.
struct EventRecord {
  Value id, title, time, category;
  friend bool operator==(const EventRecord&, const EventRecord&) = default;
};

// One row of the table `analysis`; the three times are in seconds.
struct AnalysisRecord {
  Value id, date, title, time_given, time_used, extra_time;
  friend bool operator==(const AnalysisRecord&, const AnalysisRecord&) = default;
};

// One row of the table `settings`: a name and its value, both the host's.
struct SettingRecord {
  Value id, settings, settings_val;
  friend bool operator==(const SettingRecord&, const SettingRecord&) = default;
};

// A table of the file lacks a column this version reads or writes (a file of another version,
// or one another program made). Thrown by the constructor before anything is written.
class KELVO_DB_EXPORT MissingColumn : public SQLite::Exception {
 public:
  MissingColumn(const std::string& table, const std::string& column);
  const std::string& table() const { return table_; }
  const std::string& column() const { return column_; }

 private:
  std::string table_, column_;
};

// One row of load_categories.
struct CategoryRecord {
  Value category;
  friend bool operator==(const CategoryRecord&, const CategoryRecord&) = default;
};

// One row of load_dates.
struct DateRecord {
  Value date;
  friend bool operator==(const DateRecord&, const DateRecord&) = default;
};

// The state of a schedule run, as the timer last stored it, so that a run ended by a crash (or
// closed before its last event) can go on where it was. The times are in seconds, as the timer
// counts them: `event_time` still to count (count-down) or the target (count-up), `time_given`
// the allowance with its adjustments, `time_used` and `count_up_time` counted so far, `overtime`
// the overtime seconds. One run is stored at a time.
struct RunState {
  Value schedule;             // the schedule's name
  Value event_id;             // the event's id in the table kelvo
  std::int64_t position = 0;  // the event's position in the schedule, from 0
  Value title;
  Value date;     // the date its records are filed under
  Value started;  // when the run began, local time "YYYY-MM-DD HH:MM:SS"
  Value mode;     // the count mode it runs in
  std::int64_t event_time = 0, time_given = 0, time_used = 0, count_up_time = 0, overtime = 0;
  bool in_overtime = false, paused = false;
  // The analysis record already written for the event (a run closed early, or ended when the
  // display went away): a resume takes it back, so the event's record is written once.
  std::optional<std::int64_t> recorded_id;
  std::optional<std::int64_t> closed_at;  // Unix time the run was closed before its end
  // Where the show stands across a resume: the Unix time the run's first event began, the
  // position of that event, and the seconds given to each event when it was last left
  // ("300,0,420"; 0 for one not left yet).
  std::optional<std::int64_t> run_start;
  std::int64_t first_position = 0;
  std::string finished_given;
  friend bool operator==(const RunState&, const RunState&) = default;
};

// Printed as EventRecord{id=1, title="Intro", time=5, category="uncategorized"}.
KELVO_DB_EXPORT std::ostream& operator<<(std::ostream& out, const EventRecord& record);
KELVO_DB_EXPORT std::ostream& operator<<(std::ostream& out, const AnalysisRecord& record);
KELVO_DB_EXPORT std::ostream& operator<<(std::ostream& out, const SettingRecord& record);
KELVO_DB_EXPORT std::ostream& operator<<(std::ostream& out, const CategoryRecord& record);
KELVO_DB_EXPORT std::ostream& operator<<(std::ostream& out, const DateRecord& record);

// Values are bound as the caller gives them; SQLite's column affinity decides how they are stored
// (the text "5" given for `time` is stored as the integer 5). Every write is committed, and synced
// to disk, before it returns (inside in_one_commit: when that returns). Used from the thread that
// constructed it only.

/// create db to handle event, event time and category stoarge as well as retrieval operations
class KELVO_DB_EXPORT KelvoDb {
 public:
  // Opens (or creates) "kelvodb.db" in the current working directory. A table that exists must
  // have every column of ours (MissingColumn otherwise); further columns are left alone, since
  // every statement names the columns it reads and writes.
  KelvoDb();
  explicit KelvoDb(const std::string& path);
  // Closes the connection; nothing is pending, since every write has committed.
  ~KelvoDb() noexcept;

  // Not movable: the timers hold a reference to the store, and a moved-from store would be a
  // third state besides open and closed.
  KelvoDb(const KelvoDb&) = delete;
  KelvoDb& operator=(const KelvoDb&) = delete;

  // Events and schedules (a schedule is the set of events carrying its name as category).
  void add(const Value& title = "", const Value& time = "", const Value& category = "uncategorized");
  /// returns all events in db with the given category
  std::vector<EventRecord> view(const Value& category = "uncategorized");
  std::vector<EventRecord> search(const Value& title = "", const Value& time = "");
  // The number of events removed: 0 when there is no such schedule (any longer).
  int delete_category(const Value& category);
  // These three return how many rows they changed: 0 when no event has that id (any longer).
  int delete_(const Value& id);
  int update(const Value& id, const Value& title, const Value& time);
  int save(const Value& category, const Value& id);
  // Gives the event the id after the largest in the table, so that view lists it after every
  // other event of its schedule; its other columns stay as they are. Returns the rows changed.
  int move_to_end(const Value& id);
  // Sorted in byte order ("Zeta" before "alpha").
  std::vector<CategoryRecord> load_categories();

  // Analysis records, filed under the date text the caller chooses.
  void deleteAll();
  void add_analysis(const Value& date, const Value& title, const Value& time_given, const Value& time_used,
                    const Value& extra_time);
  void delete_analysis(const Value& date);
  /// returns records in analysis table for the given date
  std::vector<AnalysisRecord> view_analysis(const Value& date);
  // Every analysis record in one scan, in the order they were added (for history and export
  // over all dates, which one view_analysis per date would make a scan per date).
  std::vector<AnalysisRecord> view_all_analysis();
  // The records of one title (NULL finds the records without one), in the order they were added.
  std::vector<AnalysisRecord> view_analysis_of_title(const Value& title);
  std::vector<DateRecord> load_dates();

  // Settings: name and value pairs; names are not unique.
  void add_settings(const Value& settings, const Value& value);
  /// returns records in settings table
  std::vector<SettingRecord> view_settings();
  // Changes the value of every row of that name; creates no row.
  void update_settings(const Value& settings, const Value& value);

  // Gives back the memory SQLite keeps for pages it has read (after a read over years of records).
  void release_memory();

  // Runs the writes `writes` makes as one transaction, committed and synced once when it returns
  // (each sync costs milliseconds). When `writes` throws, a failed write's exception included, none
  // of them is stored and the exception passes on. A call inside `writes` joins the same commit.
  void in_one_commit(const std::function<void()>& writes);

  // Milliseconds a statement waits for another program's lock before it fails with
  // SQLITE_BUSY; busy_timeout_ms unless set.
  void set_busy_timeout(int milliseconds);
  static constexpr int busy_timeout_ms = 250;

  // The analysis records waiting for this store, shared by everyone who writes them; made on
  // first use. Defined with the queue (kelvo_db/pending_record.h, which callers include): the
  // queue writes through the store, and the store knows it by name only.
  PendingRecords& pending_records();

  // The stored run: written as one row of the table run_state, which is made here when the file
  // has none yet (a file of an older version, or one that was read-only when opened). Inside
  // in_one_commit they join its commit. load_run_state: none when nothing is stored or the file
  // has no such table; clear_run_state removes it (a file without the table is left alone).
  void save_run_state(const RunState& state);
  std::optional<RunState> load_run_state();
  void clear_run_state();
  // Removes the analysis record of that id; the number of rows removed.
  int delete_analysis_record(std::int64_t id);
  // The rowid of the last row this connection inserted (SQLite's last_insert_rowid).
  std::int64_t last_insert_id();

  // SQLite's PRAGMA data_version: it changes when another connection (another window on the
  // same file) has committed since it was last read; this store's own writes leave it as it is.
  std::int64_t data_version();

  // The connection, for the store's own modules that run reads of their own (the forecast).
  SQLite::Database& connection() { return *conn; }

 private:
  class Cursor;

  // Declared in this order so that the cursor goes before the connection it runs on.
  std::unique_ptr<SQLite::Database> conn;
  std::unique_ptr<Cursor> cur;
  // Made when first asked for; a shared_ptr, since it carries its own deleter from where the
  // queue's type is whole.
  std::shared_ptr<PendingRecords> pending;
  bool run_state_table = false;  // the file has the table run_state
};

}  // namespace kelvo
