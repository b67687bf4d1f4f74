/*
 * Turns analysis records and schedules into CSV text, and CSV text into a new schedule. An import
 * goes through csv_read, then checked_event for each row, then clock_of for the rows together, and
 * writes to the database only after all of these have passed. Bad input is reported as CsvError,
 * with the line of the row at fault or 0 when the name or the whole file is meant. The file
 * functions at the end work on raw bytes and report failures as runtime_error.
 */
#include "app/analysis/store_csv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/analysis/history.h"
#include "app/analysis/record_values.h"
#include "kelvo_db/clock_plan.h"
#include "kelvo_db/schedule_clocks.h"

namespace kelvo::analysis {

namespace {

// Integers as they are; NULL as an empty field rather than the word NULL; a text a spreadsheet
// would run as a formula behind an apostrophe.
std::string field_of(const Value& value) { return spreadsheet_cell(text_of(value)); }

// Strips spaces and tabs only; a line break inside a quoted field stays.
std::string trimmed(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

// Changes ASCII letters only, so the bytes of other UTF-8 characters pass through untouched.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Case and surrounding blanks do not matter, so "Title, Minutes" counts. With three columns the
// third must be "start"; otherwise the row is taken for an event.
bool is_header(const CsvRecord& record) {
  const std::size_t size = record.fields.size();
  return (size == 2 || size == 3) && lower(trimmed(record.fields[0])) == "title" &&
         lower(trimmed(record.fields[1])) == "minutes" && (size == 2 || lower(trimmed(record.fields[2])) == "start");
}

// A start field: empty, or a time of day; a spreadsheet that took it for a time writes its
// seconds too ("09:30:00"), which are taken when they are zero.
std::optional<std::optional<TimeOfDay>> start_field(const std::string& field) {
  std::string text = trimmed(from_spreadsheet_cell(field));
  // The two levels of optional keep two cases apart: an outer value with nothing inside means an
  // empty field, which is allowed, while an outer none means text that is not a time of day.
  if (text.empty()) return std::optional<TimeOfDay>();
  // Needs both colons as well as the ending: "09:30:00" becomes "09:30", but "09:00" also ends in
  // ":00" and would be cut to "09" without the count.
  if (text.size() > 3 && text.compare(text.size() - 3, 3, ":00") == 0 &&
      std::count(text.begin(), text.end(), ':') == 2) {
    text.resize(text.size() - 3);
  }
  if (std::optional<TimeOfDay> at = parse_time_of_day(text)) return at;
  return std::nullopt;
}

// Matches how csv_read reports an empty line. A line of spaces is not blank in this sense and is
// refused by checked_event for its single field.
bool is_blank_line(const CsvRecord& record) { return record.fields.size() == 1 && record.fields[0].empty(); }

std::string in_quotes(std::string_view text) { return "\"" + one_line(std::string(text)) + "\""; }

struct Event {
  std::string title;
  long long minutes;
  std::optional<TimeOfDay> start;
  // Kept so that clock_of, which runs after all rows are read, can still name the row at fault.
  std::size_t line;
};

// with_start: the header names the column start.
Event checked_event(const CsvRecord& record, bool with_start) {
  // Starts as "allowed, but no start", so a row of two fields passes the checks below.
  std::optional<std::optional<TimeOfDay>> start = std::optional<TimeOfDay>();
  if (record.fields.size() == 3) start = start_field(record.fields[2]);
  // A third field that is no time means different things: under a start column it is a mistyped
  // start, and without one it is more likely a title split at an unquoted comma, which the message
  // further down hints at.
  if (record.fields.size() == 3 && !start && with_start) {
    throw CsvError(record.line, "the start must be a time of day, " + std::string(time_of_day_forms) +
                                    ", or empty for an event that follows on; found " + in_quotes(record.fields[2]));
  }
  if (record.fields.size() < 2 || record.fields.size() > 3 || !start) {
    std::string message =
        "expected 2 fields (title,minutes) or 3 (title,minutes,start), found " + std::to_string(record.fields.size());
    if (record.fields.size() > 2) message += " (a title with a comma must be in double quotes)";
    throw CsvError(record.line, message);
  }
  // Undoes the apostrophe that field_of adds on export, so "'=Sum" comes back as "=Sum" and an
  // exported title survives the round trip.
  const std::string title = from_spreadsheet_cell(record.fields[0]);
  const std::string minutes_field = from_spreadsheet_cell(record.fields[1]);
  if (!is_utf8(title) || !is_utf8(minutes_field)) {
    throw CsvError(record.line, "the text is not UTF-8 (save the file as UTF-8)");
  }
  // Blanks are looked for only to refuse an empty title; a title with spaces around it is stored
  // with them.
  if (title.find_first_not_of(" \t\r\n") == std::string::npos) throw CsvError(record.line, "the title is empty");
  const WholeMinutes read = read_minutes(Value(minutes_field));
  if (read.problem == WholeMinutes::Problem::too_long) {
    throw CsvError(record.line, "the minutes " + trimmed(minutes_field) +
                                    " are more than the timers can count (at most " +
                                    std::to_string(max_import_minutes) + ")");
  }
  if (!read.minutes) {
    throw CsvError(record.line, "the minutes must be a whole number from 0 up, found " + in_quotes(minutes_field));
  }
  const long long minutes = *read.minutes;
  // The outer optional is known to hold a value here, as the checks above throw otherwise; the
  // inner one may still be empty.
  return {title, minutes, *start, record.line};
}

// The schedule on the clock the start column gives: the first event's start is the schedule's,
// the others' their hard starts. Throws for a start without the schedule's, or out of order.
ScheduleClock clock_of(const std::vector<Event>& events) {
  // Needs at least one event because of front(); import_schedule_csv refuses an empty list before
  // it calls this.
  ScheduleClock clock;
  clock.start = events.front().start;
  std::vector<int> allowances;
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Minutes become seconds, 5 giving 300. The first event is included before the loop skips on,
    // as the plan needs its length too.
    allowances.push_back(static_cast<int>(events[i].minutes) * 60);
    if (i == 0) continue;
    if (events[i].start && !clock.start) {
      throw CsvError(events[i].line, "a start needs the schedule's own start, in the first event's row");
    }
    // Slots are numbered like the events, and slot 0 stays empty because the first start is held
    // in clock.start. Starts of 09:00, none, 10:00, none fill the slots with none, none, 10:00,
    // none; the loop below then drops the empty tail and leaves three.
    clock.hard_starts.resize(i + 1);
    clock.hard_starts[i] = events[i].start;
  }
  while (!clock.hard_starts.empty() && !clock.hard_starts.back()) clock.hard_starts.pop_back();
  // Without a schedule start no other row can have one, as that threw above, so there is no order
  // to check.
  if (!clock.start) return clock;
  // Planned on today's date only to find starts that are out of order; the date does not go into
  // the returned clock.
  const ClockPlan plan =
      plan_on_the_clock(local_instant(local_date(std::time(nullptr)), *clock.start), allowances, clock.hard_starts);
  if (plan.out_of_order) {
    const auto [late, ahead] = *plan.out_of_order;
    const Event& event = events[static_cast<std::size_t>(late)];
    // A negative ahead is mapped to the first event, whose row holds the schedule's own start, so
    // the index stays valid.
    const Event& before = events[static_cast<std::size_t>(std::max(ahead, 0))];
    throw CsvError(event.line, "the start " + format_time_of_day(*event.start) + " of " + in_quotes(event.title) +
                                   " comes before " + format_time_of_day(*before.start) + " of " +
                                   in_quotes(before.title) + " ahead of it");
  }
  return clock;
}

}  // namespace

// Without a date the rows come from all_analysis_records, which leaves out records whose date is
// NULL. The header row is written even when there are no records.
std::string export_analysis_csv(KelvoDb& db, const std::optional<Value>& date) {
  std::vector<std::vector<std::string>> rows{{"date", "title", "time_given", "time_used", "extra_time"}};
  std::vector<AnalysisRecord> records =
      date ? db.view_analysis(*date) : all_analysis_records(db, DateOrder::oldest_first);
  for (const AnalysisRecord& r : records) {
    rows.push_back(
        {field_of(r.date), field_of(r.title), field_of(r.time_given), field_of(r.time_used), field_of(r.extra_time)});
  }
  return csv_write(rows);
}

std::string export_schedule_csv(KelvoDb& db, const Value& schedule) {
  const ScheduleClock clock = schedule.is_text() ? schedule_clock(db, schedule.text()) : ScheduleClock{};
  // A schedule off the clock gets two columns, so its file has no start column that would be empty
  // throughout.
  if (!clock.on_the_clock()) {
    std::vector<std::vector<std::string>> rows{{"title", "minutes"}};
    for (const EventRecord& e : db.view(schedule)) rows.push_back({field_of(e.title), field_of(e.time)});
    return csv_write(rows);
  }
  std::vector<std::vector<std::string>> rows{{"title", "minutes", "start"}};
  const std::vector<EventRecord> events = db.view(schedule);
  for (std::size_t i = 0; i < events.size(); ++i) {
    // hard_starts can be shorter than the event list, as clock_of drops empty slots at its end;
    // events past it have no start. The first row then takes the schedule's own start instead.
    std::optional<TimeOfDay> start = i < clock.hard_starts.size() ? clock.hard_starts[i] : std::nullopt;
    if (i == 0) start = clock.start;
    rows.push_back({field_of(events[i].title), field_of(events[i].time), start ? format_time_of_day(*start) : ""});
  }
  return csv_write(rows);
}

// Returns the number of events added. The name is checked first, then the text is parsed and
// checked as a whole, so a refused file leaves the database as it was.
std::size_t import_schedule_csv(KelvoDb& db, const std::string& new_schedule, std::string_view csv) {
  if (new_schedule.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw CsvError(0, "the new schedule needs a name");
  }
  for (const CategoryRecord& c : db.load_categories()) {
    if (c.category == Value(new_schedule)) {
      throw CsvError(0, "a schedule named " + in_quotes(new_schedule) + " already exists");
    }
  }
  std::vector<CsvRecord> records = csv_read(csv, csv_separator(csv));
  std::vector<Event> events;
  // Only the first record can be the header; the same words further down are read as an event.
  const bool with_start = !records.empty() && is_header(records[0]) && records[0].fields.size() == 3;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (is_blank_line(records[i]) || (i == 0 && is_header(records[i]))) continue;
    events.push_back(checked_event(records[i], with_start));
  }
  if (events.empty()) throw CsvError(0, "the file holds no events");
  // Runs before the commit below because it can still throw for a start without the schedule's own
  // or out of order.
  const ScheduleClock clock = clock_of(events);
  // One commit: a failure or a crash halfway leaves no part of the schedule.
  db.in_one_commit([&] {
    for (const Event& e : events) db.add(e.title, e.minutes, new_schedule);
    if (clock.on_the_clock()) set_schedule_clock(db, new_schedule, clock);
  });
  return events.size();
}

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(errno));
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of reading the file.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(errno));
  return text;
}

void write_text_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closed before the last check because close flushes the buffered bytes, and a full disk may
  // show up only then.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
}

// Works byte by byte: "Sunday 10:30" becomes "Sunday-10-30", and a letter that takes two bytes in
// UTF-8 becomes two dashes. Different texts can therefore give the same name.
std::string file_name_part(std::string_view text) {
  std::string out;
  for (char c : text) {
    bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    out += keep ? c : '-';
  }
  return out;
}

}  // namespace kelvo::analysis
