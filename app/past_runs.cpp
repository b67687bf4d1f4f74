#include "app/past_runs.h"

#include <iterator>
#include <vector>

namespace kelvo::app {

const std::optional<analysis::TitleHistory>& PastRuns::history(const Value& title) {
  // History groups records by their title as text, NULL as the empty text.
  std::string key = title.display();
  if (auto found = known_.find(key); found != known_.end()) return found->second;
  std::vector<AnalysisRecord> records = store_.view_analysis_of_title(Value(key));
  if (key.empty()) {
    std::vector<AnalysisRecord> untitled = store_.view_analysis_of_title(Value());
    records.insert(records.end(), std::make_move_iterator(untitled.begin()), std::make_move_iterator(untitled.end()));
  }
  records_read_ += records.size();
  // As in the Analysis tab's history: a record without a date belongs to no listed date.
  std::erase_if(records, [](const AnalysisRecord& r) { return r.date.is_null(); });
  std::vector<analysis::TitleHistory> histories = analysis::title_histories(records);
  std::optional<analysis::TitleHistory> history;
  if (!histories.empty()) history = std::move(histories.front());
  return known_.emplace(std::move(key), std::move(history)).first->second;
}

void PastRuns::release_memory() {
  // A few hundred records cost little; the titles of every schedule run thousands of times.
  if (records_read_ < 5000) return;
  records_read_ = 0;
  analysis::release_read_memory(store_);
}

std::string PastRuns::text(const Value& title) {
  const std::optional<analysis::TitleHistory>& found = history(title);
  return found ? analysis::history_summary(*found) : std::string();
}

}  // namespace kelvo::app
