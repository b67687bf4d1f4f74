// The forecast of a schedule from its history: when it will probably end, and which of the
// remaining events to shorten to end on time.
//
// Figures of one title come from its latest analysis records (seconds; recent_runs of them): the
// time used, and the overrun, which is time used − time given (negative when the event finished
// early). Only records with both times as whole numbers count. Percentiles are taken by linear interpolation between
// the closest ranks: for the n values sorted ascending, x[0] … x[n−1], the p-th percentile lies at h = (n−1)·p/100, and
// is x[⌊h⌋] + (h − ⌊h⌋)·(x[⌊h⌋+1] − x[⌊h⌋]); the median is the 50th, so of an even number of values it is the mean of
// the two middle ones.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kelvo_db/kelvo_db.h"
#include "kelvo_db_export.h"

namespace kelvo::forecast {

// The figures of a title are those of its latest runs: how the event goes now, rather than years
// ago, and a cost that does not grow with the years of records.
inline constexpr int recent_runs = 100;

// The history of one title, in seconds. runs is 0 when the title has no usable record.
struct TitleFigures {
  int runs = 0;
  double median_used = 0;
  double overrun_low = 0;   // the 20th percentile of the overrun
  double overrun_high = 0;  // the 80th percentile of the overrun
};

// The p-th percentile (0 to 100) of values sorted ascending, by the interpolation above; 0 of none.
KELVO_DB_EXPORT double percentile(const std::vector<double>& sorted, int p);
// The figures of runs given as their times used and overruns (seconds), in any order.
KELVO_DB_EXPORT TitleFigures figures_of_runs(std::vector<double> used, std::vector<double> overrun);

// The figures of one title, by one query over the store's title index (an empty title also
// finds the records without one). Store failures pass to the caller.
KELVO_DB_EXPORT TitleFigures title_figures(KelvoDb& store, const std::string& title);
// The figures of each distinct title of the list, one query per title.
KELVO_DB_EXPORT std::map<std::string, TitleFigures> titles_figures(KelvoDb& store,
                                                                   const std::vector<std::string>& titles);

// One event of a schedule as planned.
struct PlannedEvent {
  std::string title;
  int minutes = 0;
};

// How long a schedule will take, in seconds from its start:
//   planned = Σ minutes·60
//   likely  = Σ (the median time used of its title; minutes·60 for a title without history)
//   low     = planned + Σ (the 20th percentile overrun of its title; 0 without history)
//   high    = planned + Σ (the 80th percentile overrun of its title; 0 without history)
// The likely length is what the events took; the range is this schedule's allowances moved by
// how far events of those titles ran over, widened to hold the likely length where an allowance
// now differs from those of the history (low ≤ likely ≤ high). without_history names each title without history
// once, in the order of the schedule.
struct ScheduleForecast {
  double planned = 0, likely = 0, low = 0, high = 0;
  std::vector<std::string> without_history;
  int events_with_history = 0;
};

KELVO_DB_EXPORT ScheduleForecast schedule_forecast(const std::vector<PlannedEvent>& events,
                                                   const std::map<std::string, TitleFigures>& figures);

// An event still to come, as the plan to get back on time sees it.
struct RemainingEvent {
  std::string title;
  int minutes = 0;        // its allowance now
  int floor_minutes = 1;  // never shortened below this (nor below one minute)
  bool fixed = false;     // never shortened
  TitleFigures history;   // of its title
};

// Seconds a run will probably still take, by history: the running event's median time used
// less the seconds it has used so far (its allowance less them, without history; never below
// 0), and the median time used of each event to come (its allowance, without history).
KELVO_DB_EXPORT double likely_rest(const RemainingEvent& running, int used_so_far,
                                   const std::vector<RemainingEvent>& to_come);

// Which events to shorten, by whole minutes, to make up `behind_seconds`.
//   Needed: ⌈behind_seconds / 60⌉ minutes from a minute behind on; none less than a minute behind.
//   Room of an event: minutes − max(floor_minutes, 1), none when fixed.
//   Slack by history: minutes·60 − median time used, in whole minutes rounded down (0 without
//   history or when the event usually uses all of it).
//   First, in the order of most slack (then the earlier event), each event gives up its slack,
//   as far as its room and the minutes still needed allow: the minutes it usually leaves unused.
//   Then, one minute at a time, the event with the most room left gives one, room counted less
//   the minutes it usually runs over (median time used − minutes·60, rounded up; ties: most
//   slack, then the earlier event), until nothing is needed or no room is left.
// cuts[i] is the minutes taken from events[i]; short_by the minutes still missing.
struct CatchUpPlan {
  int needed = 0;
  std::vector<int> cuts;
  int short_by = 0;
};

KELVO_DB_EXPORT CatchUpPlan catch_up_plan(const std::vector<RemainingEvent>& events, int behind_seconds);

}  // namespace kelvo::forecast
