#include "app/analysis/history.h"

#include <malloc.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "app/analysis/record_values.h"

namespace kelvo::analysis {

namespace {

// Twice the median, so that the middle of an even count stays exact.
std::int64_t twice_median(std::vector<std::int64_t> values) {
  std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  if (values.size() % 2 == 1) return 2 * values[mid];
  // The largest of the lower half is the other middle value.
  return *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid)) + values[mid];
}

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return a / b + (a % b > 0 ? 1 : 0); }

bool is_iso_day(const std::string& text) {
  if (text.size() < 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// Rank of a date for the newest-first order: lower comes first.
int date_group(const Value& date) {
  if (date.is_null()) return 2;
  return date.is_text() && is_iso_day(date.text()) ? 0 : 1;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const TitleHistory& h) {
  auto optional = [&](const std::optional<std::int64_t>& v) -> std::ostream& { return v ? out << *v : out << "none"; };
  out << "TitleHistory{title=" << Value(h.title).repr() << ", runs=" << h.runs << ", times_over=" << h.times_over
      << ", median_overrun_seconds=";
  optional(h.median_overrun_seconds) << ", suggested_minutes=";
  return optional(h.suggested_minutes) << "}";
}

std::optional<std::int64_t> overtime_seconds(const AnalysisRecord& record) {
  if (auto extra = seconds_of(record.extra_time)) return std::max<std::int64_t>(*extra, 0);
  auto given = seconds_of(record.time_given);
  auto used = seconds_of(record.time_used);
  if (!given || !used) return std::nullopt;
  return std::max<std::int64_t>(*used - *given, 0);
}

std::vector<TitleHistory> title_histories(const std::vector<AnalysisRecord>& records) {
  struct Runs {
    std::vector<std::int64_t> used, overruns;
  };
  // Looked up by the title's own text, without a copy per record: years of records have few titles.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, Runs, Hash, std::equal_to<>> by_title;
  std::string other;  // a title that is not text (NULL, a number), as text
  for (const AnalysisRecord& r : records) {
    auto used = seconds_of(r.time_used);
    if (!used || *used < 0) continue;
    std::string_view title = r.title.is_text() ? std::string_view(r.title.text()) : (other = text_of(r.title));
    auto found = by_title.find(title);
    if (found == by_title.end()) found = by_title.emplace(std::string(title), Runs{}).first;
    Runs& runs = found->second;
    runs.used.push_back(*used);
    if (auto over = overtime_seconds(r); over && *over > 0) runs.overruns.push_back(*over);
  }
  std::vector<TitleHistory> out;
  out.reserve(by_title.size());
  for (auto& [title, runs] : by_title) {
    TitleHistory h{title, static_cast<int>(runs.used.size()), static_cast<int>(runs.overruns.size()), {}, {}};
    if (!runs.overruns.empty()) h.median_overrun_seconds = ceil_div(twice_median(std::move(runs.overruns)), 2);
    h.suggested_minutes = ceil_div(twice_median(std::move(runs.used)), 120);
    out.push_back(std::move(h));
  }
  // Byte order, as std::string compares.
  std::sort(out.begin(), out.end(), [](const TitleHistory& a, const TitleHistory& b) { return a.title < b.title; });
  return out;
}

std::vector<TitleHistory> title_histories(KelvoDb& db) {
  std::vector<AnalysisRecord> records = db.view_all_analysis();
  // As everywhere in the history: a record without a date belongs to no listed date.
  std::erase_if(records, [](const AnalysisRecord& r) { return r.date.is_null(); });
  return title_histories(records);
}

std::map<std::string, TitleHistory, std::less<>> history_by_title(const std::vector<AnalysisRecord>& records) {
  std::map<std::string, TitleHistory, std::less<>> out;
  for (TitleHistory& h : title_histories(records)) {
    std::string key = h.title;
    out.emplace(std::move(key), std::move(h));
  }
  return out;
}

std::string history_summary(const TitleHistory& h) {
  if (h.runs == 0) return "no runs recorded";
  std::string out;
  if (h.times_over == 0) {
    out = h.runs == 1 ? "on time in its one run" : "on time in all " + std::to_string(h.runs) + " runs";
  } else {
    out = "ran over " + std::to_string(h.times_over) + " of " + std::to_string(h.runs) +
          (h.runs == 1 ? " time" : " times");
    if (h.median_overrun_seconds) out += ", by " + duration_text(*h.median_overrun_seconds) + " (median)";
  }
  if (h.suggested_minutes) out += "; suggested " + std::to_string(*h.suggested_minutes) + " min";
  return out;
}

void release_read_memory(KelvoDb& db) {
  db.release_memory();
  malloc_trim(0);  // freed memory stays with the allocator unless asked for
}

std::vector<Value> sorted_dates(KelvoDb& db, DateOrder order) {
  std::vector<Value> dates;
  for (const DateRecord& d : db.load_dates()) dates.push_back(d.date);
  auto newest_first = [](const Value& a, const Value& b) {
    int ga = date_group(a), gb = date_group(b);
    if (ga != gb) return ga < gb;
    if (ga == 2) return false;
    // Texts only here: the date column has text affinity, and NULL is its own group.
    std::string ta = text_of(a), tb = text_of(b);
    return ga == 0 ? ta > tb : ta < tb;
  };
  std::stable_sort(dates.begin(), dates.end(), newest_first);
  if (order == DateOrder::oldest_first) {
    // Oldest first among the days; other texts and NULL stay at the end.
    auto days_end = std::find_if(dates.begin(), dates.end(), [](const Value& d) { return date_group(d) != 0; });
    std::reverse(dates.begin(), days_end);
  }
  return dates;
}

std::vector<AnalysisRecord> all_analysis_records(KelvoDb& db, DateOrder order) {
  // One scan of the table, then date by date in the order asked for; within a date the records
  // keep the order they were added. A NULL date is left out, as no date=? lookup can find it.
  std::unordered_map<std::string, std::size_t> rank;
  std::vector<Value> dates = sorted_dates(db, order);
  for (std::size_t i = 0; i < dates.size(); ++i) rank.emplace(dates[i].repr(), i);
  std::vector<std::pair<std::size_t, AnalysisRecord>> ranked;
  for (AnalysisRecord& record : db.view_all_analysis()) {
    if (record.date.is_null()) continue;
    auto found = rank.find(record.date.repr());
    ranked.emplace_back(found == rank.end() ? dates.size() : found->second, std::move(record));
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<AnalysisRecord> out;
  out.reserve(ranked.size());
  for (auto& [position, record] : ranked) out.push_back(std::move(record));
  return out;
}

}  // namespace kelvo::analysis
