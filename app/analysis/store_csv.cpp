/*
 * Carries analysis records and schedules between the store and CSV text, and that text to and from
 * disk. An export collects rows under a header, passes stored values through field_of and hands
 * the rows to csv_write. An import first turns every record into a checked Event and only then
 * adds the batch to the store. The file functions stand apart, so export and import work on
 * strings alone.
 */
#include "app/analysis/store_csv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/analysis/history.h"
#include "app/analysis/record_values.h"

namespace kelvo::analysis {

namespace {

// Integers as they are; NULL as an empty field rather than the word NULL; a text a spreadsheet
// would run as a formula behind an apostrophe.
std::string field_of(const Value& value) { return spreadsheet_cell(text_of(value)); }

std::string trimmed(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

// Changes ASCII letters only, so the bytes of other UTF-8 letters pass through whatever the
// locale.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool is_header(const CsvRecord& record) {
  return record.fields.size() == 2 && lower(trimmed(record.fields[0])) == "title" &&
         lower(trimmed(record.fields[1])) == "minutes";
}

// A line of spaces is not blank in this sense: it goes on to checked_event and fails the field
// count.
bool is_blank_line(const CsvRecord& record) { return record.fields.size() == 1 && record.fields[0].empty(); }

// Line breaks become spaces so that a multi-line cell cannot break up the error message.
std::string in_quotes(std::string_view text) { return "\"" + one_line(std::string(text)) + "\""; }

struct Event {
  std::string title;
  long long minutes;
};

Event checked_event(const CsvRecord& record) {
  if (record.fields.size() != 2) {
    std::string message = "expected 2 fields (title,minutes), found " + std::to_string(record.fields.size());
    if (record.fields.size() > 2) message += " (a title with a comma must be in double quotes)";
    throw CsvError(record.line, message);
  }
  // The export's apostrophe goes before any check, so a cell '+5 reaches read_minutes as +5.
  const std::string title = from_spreadsheet_cell(record.fields[0]);
  const std::string minutes_field = from_spreadsheet_cell(record.fields[1]);
  // Comes before the messages below, which repeat the minutes text to the user.
  if (!is_utf8(title) || !is_utf8(minutes_field)) {
    throw CsvError(record.line, "the text is not UTF-8 (save the file as UTF-8)");
  }
  // Only a test: the title is stored with its surrounding spaces.
  if (title.find_first_not_of(" \t\r\n") == std::string::npos) throw CsvError(record.line, "the title is empty");
  const WholeMinutes read = read_minutes(Value(minutes_field));
  // Tested ahead of the missing number so that a value over the limit gets a message naming that
  // limit.
  if (read.problem == WholeMinutes::Problem::too_long) {
    throw CsvError(record.line, "the minutes " + trimmed(minutes_field) +
                                    " are more than the timers can count (at most " +
                                    std::to_string(max_import_minutes) + ")");
  }
  if (!read.minutes) {
    throw CsvError(record.line, "the minutes must be a whole number from 0 up, found " + in_quotes(minutes_field));
  }
  const long long minutes = *read.minutes;
  return {title, minutes};
}

}  // namespace

std::string export_analysis_csv(KelvoDb& db, const std::optional<Value>& date) {
  std::vector<std::vector<std::string>> rows{{"date", "title", "time_given", "time_used", "extra_time"}};
  // Without a date, records whose date is NULL are left out, because all_analysis_records skips
  // them.
  std::vector<AnalysisRecord> records =
      date ? db.view_analysis(*date) : all_analysis_records(db, DateOrder::oldest_first);
  for (const AnalysisRecord& r : records) {
    rows.push_back(
        {field_of(r.date), field_of(r.title), field_of(r.time_given), field_of(r.time_used), field_of(r.extra_time)});
  }
  return csv_write(rows);
}

std::string export_schedule_csv(KelvoDb& db, const Value& schedule) {
  std::vector<std::vector<std::string>> rows{{"title", "minutes"}};
  for (const EventRecord& e : db.view(schedule)) rows.push_back({field_of(e.title), field_of(e.time)});
  return csv_write(rows);
}

std::size_t import_schedule_csv(KelvoDb& db, const std::string& new_schedule, std::string_view csv) {
  if (new_schedule.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw CsvError(0, "the new schedule needs a name");
  }
  for (const CategoryRecord& c : db.load_categories()) {
    if (c.category == Value(new_schedule)) {
      throw CsvError(0, "a schedule named " + in_quotes(new_schedule) + " already exists");
    }
  }
  // The separator is chosen once for the whole text: one comma outside quotes makes it a comma,
  // and a row such as Talk;30 then counts as a single field.
  std::vector<CsvRecord> records = csv_read(csv, csv_separator(csv));
  std::vector<Event> events;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Only the first record can be the header; a later title,minutes row is checked as an event.
    if (is_blank_line(records[i]) || (i == 0 && is_header(records[i]))) continue;
    events.push_back(checked_event(records[i]));
  }
  if (events.empty()) throw CsvError(0, "the file holds no events");
  // One commit: a failure or a crash halfway leaves no part of the schedule.
  db.in_one_commit([&] {
    for (const Event& e : events) db.add(e.title, e.minutes, new_schedule);
  });
  return events.size();
}

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(errno));
  return text;
}

void write_text_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing writes out the last buffered bytes, so the stream is tested after it; a full disk may
  // show up only here.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
}

std::string file_name_part(std::string_view text) {
  std::string out;
  for (char c : text) {
    bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    // Works byte by byte: "May 14/24" gives "May-14-24", and a letter of two UTF-8 bytes gives two
    // dashes.
    out += keep ? c : '-';
  }
  return out;
}

}  // namespace kelvo::analysis
