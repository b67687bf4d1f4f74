// The schedule store: events, analysis records and settings in one SQLite file.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Every failure is SQLite's own SQLite::Exception, passed to the caller unchanged.
#include <SQLiteCpp/Exception.h>

#include "kelvo_db/value.h"

namespace SQLite {
class Database;
}

namespace kelvo {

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

// Printed as EventRecord{id=1, title="Intro", time=5, category="uncategorized"}.
std::ostream& operator<<(std::ostream& out, const EventRecord& record);
std::ostream& operator<<(std::ostream& out, const AnalysisRecord& record);
std::ostream& operator<<(std::ostream& out, const SettingRecord& record);
std::ostream& operator<<(std::ostream& out, const CategoryRecord& record);
std::ostream& operator<<(std::ostream& out, const DateRecord& record);

// Values are bound as the caller gives them; SQLite's column affinity decides how they are stored
// (the text "5" given for `time` is stored as the integer 5). Every write is committed, and synced
// to disk, before it returns (inside in_one_commit: when that returns). Used from the thread that
// constructed it only.

/// create db to handle event, event time and category stoarge as well as retrieval operations 
class KelvoDb {
 public:
  // Opens (or creates) "kelvodb.db" in the current working directory.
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
  void delete_category(const Value& category);
  void delete_(const Value& id);
  void update(const Value& id, const Value& title, const Value& time);
  void save(const Value& category, const Value& id);
  // Sorted in byte order ("Zeta" before "alpha").
  std::vector<CategoryRecord> load_categories();

  // Analysis records, filed under the date text the caller chooses.
  void deleteAll();
  void add_analysis(const Value& date, const Value& title, const Value& time_given,
                    const Value& time_used, const Value& extra_time);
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

 private:
  class Cursor;

  // Declared in this order so that the cursor goes before the connection it runs on.
  std::unique_ptr<SQLite::Database> conn;
  std::unique_ptr<Cursor> cur;
};

}  // namespace kelvo
