// The forecast of a 200-event schedule on years of history: the figures of each of its titles
// (one query per distinct title over the title index) and their sums.
//
// Usage: forecast_bench FILE   FILE written by `scale_bench write` (100,000 records); bench/scale.sh
//                              runs it on that store. Target: 20 ms for the whole forecast.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "kelvo_db/forecast.h"
#include "kelvo_db/kelvo_db.h"

int main(int argc, char** argv) {
  using namespace kelvo;
  using Clock = std::chrono::steady_clock;
  if (argc != 2) {
    std::fprintf(stderr, "usage: forecast_bench FILE (a store written by scale_bench write)\n");
    return 2;
  }
  KelvoDb store(argv[1]);
  // Ten schedules of twenty events one after another: a long day of 200 events.
  std::vector<forecast::PlannedEvent> schedule;
  for (const CategoryRecord& c : store.load_categories()) {
    for (const EventRecord& e : store.view(c.category)) {
      schedule.push_back({e.title.display(), e.time.is_integer() ? static_cast<int>(e.time.integer()) : 0});
    }
    if (schedule.size() >= 200) break;
  }
  schedule.resize(std::min<std::size_t>(schedule.size(), 200));
  std::vector<std::string> titles;
  for (const forecast::PlannedEvent& e : schedule) titles.push_back(e.title);
  std::set<std::string> distinct(titles.begin(), titles.end());

  std::vector<double> ms;
  forecast::ScheduleForecast result;
  for (int run = 0; run < 41; ++run) {
    auto start = Clock::now();
    result = forecast::schedule_forecast(schedule, forecast::titles_figures(store, titles));
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const double first = ms.front();
  std::sort(ms.begin(), ms.end());
  std::printf("forecast of %zu events (%zu titles) on %zu records\n", schedule.size(), distinct.size(),
              store.view_all_analysis().size());
  std::printf("%-52s median %8.3f ms  slowest %8.3f ms  first %8.3f ms  target 20 ms: %s\n", "the whole forecast",
              ms[ms.size() / 2], ms.back(), first, ms[ms.size() / 2] <= 20 ? "met" : "MISSED");
  std::printf("planned %.0f min, likely %.0f min (%.0f–%.0f), %zu titles without history\n", result.planned / 60,
              result.likely / 60, result.low / 60, result.high / 60, result.without_history.size());
  return 0;
}
