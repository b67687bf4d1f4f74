// How the events of one title went over every recorded date, for planning the next run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kelvo_db/kelvo_db.h"

namespace kelvo::analysis {

struct TitleHistory {
  std::string title;
  int runs = 0;        // records with a time used
  int times_over = 0;  // of those, the runs with overtime
  // The median overtime of the runs that went over (seconds, halves rounded up); none when
  // no run went over.
  std::optional<std::int64_t> median_overrun_seconds;
  // The median time used, rounded up to whole minutes; none without runs.
  std::optional<std::int64_t> suggested_minutes;
  friend bool operator==(const TitleHistory&, const TitleHistory&) = default;
};

// Printed as TitleHistory{title="Talk", runs=3, times_over=2, median_overrun_seconds=55, suggested_minutes=31}.
std::ostream& operator<<(std::ostream& out, const TitleHistory& history);

// The overtime of one record in seconds: the recorded extra time, or, when that is not a
// number, the time used beyond the time given. None when neither can be read.
std::optional<std::int64_t> overtime_seconds(const AnalysisRecord& record);

// One entry per title (exact text), sorted by title in byte order. Records whose time used is
// not a number of seconds from 0 up are left out.
std::vector<TitleHistory> title_histories(const std::vector<AnalysisRecord>& records);
// Every title's history over every record filed under a date, in one scan of the table.
std::vector<TitleHistory> title_histories(KelvoDb& db);
// The same, looked up by title (for showing the history beside a schedule's events).
std::map<std::string, TitleHistory, std::less<>> history_by_title(const std::vector<AnalysisRecord>& records);

// "ran over 2 of 5 times, by 01:10 (median); suggested 7 min", or "no runs recorded".
std::string history_summary(const TitleHistory& history);

// After a read over many records: gives back what SQLite kept of the pages and what the
// allocator kept of the records, so a long history does not stay in memory once shown.
void release_read_memory(KelvoDb& db);

enum class DateOrder { newest_first, oldest_first };

// Dates as load_dates gives them, sorted: dates written YYYY-MM-DD by their day, then any
// other text in byte order, then NULL.
std::vector<Value> sorted_dates(KelvoDb& db, DateOrder order);
// Every analysis record of every date, date by date in that order, each date's records in the
// order they were recorded.
std::vector<AnalysisRecord> all_analysis_records(KelvoDb& db, DateOrder order = DateOrder::oldest_first);

}  // namespace kelvo::analysis
