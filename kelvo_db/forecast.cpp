#include "kelvo_db/forecast.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace kelvo::forecast {

namespace {

// The latest records of the title with both times whole numbers (some records have no time
// used), through the index on analysis(title): its entries of one title are in the order of id,
// so the latest come without a sort.
std::string latest_runs_query(const std::string& where) {
  // The condition goes into the SQL as it stands, so it must be fixed text; titles are bound as
  // parameters. Column 0 is the time used and column 1 the overrun, the order read_runs expects.
  return "SELECT time_used, time_used - time_given FROM analysis WHERE " + where +
         " AND typeof(time_used) = 'integer' AND typeof(time_given) = 'integer' ORDER BY id DESC LIMIT " +
         std::to_string(recent_runs);
}

const std::string& titled_query() {
  static const std::string query = latest_runs_query("title = ?1");
  return query;
}

TitleFigures read_runs(SQLite::Statement& query) {
  std::vector<double> used, overrun;
  used.reserve(recent_runs);
  overrun.reserve(recent_runs);
  while (query.executeStep()) {
    used.push_back(static_cast<double>(query.getColumn(0).getInt64()));
    overrun.push_back(static_cast<double>(query.getColumn(1).getInt64()));
  }
  return figures_of_runs(std::move(used), std::move(overrun));
}

}  // namespace

double percentile(const std::vector<double>& sorted, int p) {
  if (sorted.empty()) return 0;
  // h = (n − 1)·p/100 in whole numbers: its integer part and its fraction in hundredths.
  const std::size_t scaled = (sorted.size() - 1) * static_cast<std::size_t>(p);
  // For 0, 10, 20, 30 and p = 20, scaled is 3 · 20 = 60, so low is 0, the fraction 0.6 and the
  // result 6.
  const std::size_t low = scaled / 100;
  const double fraction = static_cast<double>(scaled % 100) / 100.0;
  // At p = 100, or with a single value, there is no higher neighbour to read.
  if (low + 1 >= sorted.size()) return sorted[low];
  return sorted[low] + fraction * (sorted[low + 1] - sorted[low]);
}

TitleFigures figures_of_runs(std::vector<double> used, std::vector<double> overrun) {
  TitleFigures figures;
  figures.runs = static_cast<int>(used.size());
  if (used.empty()) return figures;
  // Each list is sorted on its own, which breaks the pairing by run; the percentiles do not need
  // it.
  std::sort(used.begin(), used.end());
  std::sort(overrun.begin(), overrun.end());
  figures.median_used = percentile(used, 50);
  figures.overrun_low = percentile(overrun, 20);
  figures.overrun_high = percentile(overrun, 80);
  return figures;
}

TitleFigures title_figures(KelvoDb& store, const std::string& title) {
  if (title.empty()) {
    // History takes records without a title as records of the empty title.
    static const std::string untitled = latest_runs_query("(title = '' OR title IS NULL)");
    SQLite::Statement query(store.connection(), untitled);
    return read_runs(query);
  }
  SQLite::Statement query(store.connection(), titled_query());
  query.bind(1, title);
  return read_runs(query);
}

std::map<std::string, TitleFigures> titles_figures(KelvoDb& store, const std::vector<std::string>& titles) {
  std::map<std::string, TitleFigures> figures;
  std::optional<SQLite::Statement> titled;  // prepared once, run for each title
  for (const std::string& title : titles) {
    // A repeated title costs no second query.
    if (figures.contains(title)) continue;
    if (title.empty()) {
      figures.emplace(title, title_figures(store, title));
      continue;
    }
    if (!titled) titled.emplace(store.connection(), titled_query());
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    titled->reset();
    titled->bind(1, title);
    figures.emplace(title, read_runs(*titled));
  }
  return figures;
}

ScheduleForecast schedule_forecast(const std::vector<PlannedEvent>& events,
                                   const std::map<std::string, TitleFigures>& figures) {
  ScheduleForecast result;
  std::set<std::string> named;
  for (const PlannedEvent& e : events) {
    const double planned = 60.0 * e.minutes;
    result.planned += planned;
    auto found = figures.find(e.title);
    if (found == figures.end() || found->second.runs == 0) {
      result.likely += planned;
      result.low += planned;
      result.high += planned;
      if (named.insert(e.title).second) result.without_history.push_back(e.title);
      continue;
    }
    ++result.events_with_history;
    result.likely += found->second.median_used;
    result.low += planned + found->second.overrun_low;
    result.high += planned + found->second.overrun_high;
  }
  // The likely length comes from the times used, the range from the allowances now: where they
  // differ from those the history was given, the range is widened to take the likely end in.
  result.low = std::min(result.low, result.likely);
  result.high = std::max(result.high, result.likely);
  return result;
}

namespace {

double likely_length(const RemainingEvent& e) { return e.history.runs > 0 ? e.history.median_used : 60.0 * e.minutes; }

}  // namespace

double likely_rest(const RemainingEvent& running, int used_so_far, const std::vector<RemainingEvent>& to_come) {
  // An event already past its usual length counts as 0, so its excess does not shorten the events
  // to come.
  double rest = std::max(0.0, likely_length(running) - used_so_far);
  for (const RemainingEvent& e : to_come) rest += likely_length(e);
  return rest;
}

CatchUpPlan catch_up_plan(const std::vector<RemainingEvent>& events, int behind_seconds) {
  CatchUpPlan plan;
  // Rounds up from a full minute on: 59 seconds need 0, 60 need 1, 61 need 2.
  plan.needed = behind_seconds >= 60 ? (behind_seconds + 59) / 60 : 0;
  plan.cuts.assign(events.size(), 0);
  std::vector<int> room(events.size()), slack(events.size()), overrun(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const RemainingEvent& e = events[i];
    room[i] = e.fixed ? 0 : std::max(0, e.minutes - std::max(e.floor_minutes, 1));
    if (e.history.runs > 0) {
      // Both roundings are cautious. For 30 minutes, a median of 1590 s leaves 3.5 spare and a
      // slack of 3; a median of 1890 s gives −1.5, so no slack and an overrun of 2.
      const double spare = (60.0 * e.minutes - e.history.median_used) / 60.0;
      slack[i] = std::max(0, static_cast<int>(std::floor(spare)));
      overrun[i] = std::max(0, static_cast<int>(std::ceil(-spare)));
    }
  }
  std::vector<std::size_t> by_slack(events.size());
  std::iota(by_slack.begin(), by_slack.end(), std::size_t{0});
  // The stable sort keeps events of equal slack in schedule order, which settles the ties in both
  // passes.
  std::stable_sort(by_slack.begin(), by_slack.end(), [&](std::size_t a, std::size_t b) { return slack[a] > slack[b]; });
  int missing = plan.needed;
  for (std::size_t i : by_slack) {
    const int take = std::min({slack[i], room[i], missing});
    plan.cuts[i] += take;
    missing -= take;
  }
  // An event that usually runs over counts that much less room.
  auto priority = [&](std::size_t i) { return room[i] - plan.cuts[i] - overrun[i]; };
  // With rooms of 5 and 3, no overruns and 4 minutes missing, the first event gives two, wins the
  // tie at 3 and gives a third, then the second gives one.
  while (missing > 0) {
    std::size_t best = events.size();
    for (std::size_t i : by_slack) {  // most slack first, then the earlier event
      if (room[i] - plan.cuts[i] <= 0) continue;
      // The strict comparison leaves a tie with the event met first.
      if (best == events.size() || priority(i) > priority(best)) best = i;
    }
    if (best == events.size()) break;
    ++plan.cuts[best];
    --missing;
  }
  // Above zero only when the room ran out: 10 minutes needed against a total room of 8 leaves 2.
  plan.short_by = missing;
  return plan;
}

}  // namespace kelvo::forecast
