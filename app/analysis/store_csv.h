// Analysis records and schedules to and from CSV files.
//
// Analysis: header "date,title,time_given,time_used,extra_time", the times in seconds; one
// date's records in the order they were recorded, or every date, oldest first.
// Schedule: header "title,minutes", the events in their schedule order; for a schedule on the
// clock "title,minutes,start", the start HH:MM: the schedule's planned start in the first event's
// row, an event's hard start in its own, empty for one that follows on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/analysis/csv.h"
#include "kelvo_db/kelvo_db.h"

namespace kelvo::analysis {

// The largest allowance an import takes: the timers' own (read_minutes).
inline constexpr long long max_import_minutes = max_minutes;

// The records of one date, or of every date when none is given. Store failures are
// SQLite::Exception, unchanged. A cell a spreadsheet would run as a formula is written behind an
// apostrophe (spreadsheet_cell).
std::string export_analysis_csv(KelvoDb& db, const std::optional<Value>& date);
std::string export_schedule_csv(KelvoDb& db, const Value& schedule);

// Adds the events of a CSV text as the new schedule new_schedule and returns how many there were.
// The header line "title,minutes" (any letter case) is optional; empty lines are skipped; the
// fields are separated by commas, or by semicolons in a file without commas (csv_separator).
// The apostrophe of an exported formula-like cell is taken away (from_spreadsheet_cell). Every
// row is checked before anything is stored: two fields, or three with a start (a time of day,
// "09:30:00" taken too, or empty) as the export writes it, a title that is not blank, minutes as
// read_minutes reads them, from 0 to max_import_minutes, UTF-8 text; starts after the first only
// with one in the first row, and in order.
// A bad row, a file without events, an empty name or a name that is already a schedule throw
// CsvError and store nothing; the events are stored in one commit, so a store failure or a
// crash halfway leaves none of them.
std::size_t import_schedule_csv(KelvoDb& db, const std::string& new_schedule, std::string_view csv);

// Whole files. Failures throw std::runtime_error naming the file and the system's reason.
std::string read_text_file(const std::filesystem::path& path);
void write_text_file(const std::filesystem::path& path, std::string_view text);

// A file name part made of the date's letters, digits, '-', '_' and '.' ("2024-05-14").
std::string file_name_part(std::string_view text);

}  // namespace kelvo::analysis
