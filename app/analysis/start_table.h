// The Analysis tab's "Starts" page: for the chosen date, each run with each event's planned
// start, its actual start, the difference and what moved the run to it, from the start log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/analysis/tk_widgets.h"
#include "kelvo_db/start_log.h"
#include "tk/widget.h"

namespace kelvo::analysis {

// A local time of day with seconds, "09:02:05".
std::string clock_time_text(std::int64_t instant);
// Actual against planned: "on time", "2:05 late", "0:40 early"; a dash without a planned start.
std::string start_difference_text(const Value& planned, const Value& actual);

class StartTable {
 public:
  explicit StartTable(const tk::Widget& parent);
  tk::Frame& frame() { return page_; }
  const std::string& tree() const { return tree_.path(); }
  // One run a parent row ("Day · began 09:00:12"), its events below it in order.
  void show(const std::vector<StartLogRow>& rows);

 private:
  tk::Frame page_;
  AnyWidget note_;
  AnyWidget tree_;
};

}  // namespace kelvo::analysis
