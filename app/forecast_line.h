// Below a schedule's total, when it will probably end by its history: "likely 11:41
// (11:34–11:52)", and the titles without history on a line of their own.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ttk.h"
#include "kelvo_db/event_limits.h"
#include "kelvo_db/forecast.h"
#include "kelvo_db/kelvo_db.h"
#include "tk/variable.h"

namespace kelvo::app {

// "likely 11:41 (11:34–11:52) by past runs" for a schedule started at `start`: the likely end,
// then the low and high ends, each the local clock time (to the minute) of start plus the figure,
// the range left out where both ends fall in one minute; "" when none of its events has past runs.
std::string likely_end_text(const forecast::ScheduleForecast& figures, std::time_t start);
// "No past runs: Questions" or "No past runs for 3 titles: A, B, C"; "" when every title has some;
// a line of its own when none has.
std::string no_history_text(const forecast::ScheduleForecast& figures);

// An event's limit as the event dialog shows it: "fixed", or the shortest it may be cut to in
// minutes ("1" by default).
std::string limit_text(const EventLimit& limit);
// What the operator typed there: "fixed" (any case), a whole number of minutes from 1, or nothing
// for the default; none for anything else.
std::optional<EventLimit> parse_limit(std::string_view text);
inline const char* const limit_problem = "Shortest when catching up: whole minutes from 1, or “fixed”.";

class ForecastLine {
 public:
  // Two labels in the rows `row` and `row + 1` of parent's grid, spanning `columns` columns.
  ForecastLine(const tk::Widget& parent, int row, int columns);

  // Reads the figures of the events' titles (a query per distinct title). Store failures pass
  // to the caller, leaving the line empty.
  void read(KelvoDb& store, const std::vector<EventRecord>& events);
  // Nothing to show (no schedule, a search, history not read yet).
  void clear();
  // The texts for a start now: the clock moves, the figures do not.
  void show(std::time_t now);

  std::string likely() const { return likely_->get(); }
  std::string missing() const { return missing_->get(); }

 private:
  std::unique_ptr<tk::StringVar> likely_;
  std::unique_ptr<tk::StringVar> missing_;
  std::optional<forecast::ScheduleForecast> figures_;
};

}  // namespace kelvo::app
