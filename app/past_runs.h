// The "Past runs" figures beside a schedule's events: how each event title went over every
// recorded date. Only the titles asked for are read, each through the store's title index, so
// the cost follows the schedule shown, not the years of records.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/analysis/history.h"
#include "kelvo_db/kelvo_db.h"

namespace kelvo::app {

class PastRuns {
 public:
  explicit PastRuns(KelvoDb& store) : store_(store) {}

  // The history of the records filed under that event title as the events table shows it (an
  // empty title also finds the records without one); none when no record has a time used.
  // Read once and kept until forget(). Store failures pass to the caller.
  const std::optional<analysis::TitleHistory>& history(const Value& title);
  // The history as the column shows it, or an empty text when there is none.
  std::string text(const Value& title);
  // After records were added or deleted: every title is read again when next asked for.
  void forget() { known_.clear(); }
  // Once the titles shown are read: gives back the memory that reading many records took.
  void release_memory();

 private:
  KelvoDb& store_;
  std::map<std::string, std::optional<analysis::TitleHistory>, std::less<>> known_;
  std::size_t records_read_ = 0;  // since the memory was last given back
};

}  // namespace kelvo::app
