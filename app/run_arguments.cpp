/*
 * Turns stored events into the row format the timer takes, and sets a planned start on a schedule.
 * Both build_run_arguments and store_planned_start read the events first and stop when there are
 * none.
 */
#include "app/run_arguments.h"

#include <ctime>

#include "app/input_checks.h"
#include "kelvo_db/schedule_clocks.h"

namespace kelvo::app {

// The position counts from 0 in the order given, so the second event gets 1.
std::vector<ScheduleEntry> schedule_entries(const std::vector<EventRecord>& events) {
  std::vector<ScheduleEntry> entries;
  entries.reserve(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const EventRecord& e = events[i];
    entries.push_back({Value(static_cast<long long>(i)), e.id, e.title, e.time, e.category});
  }
  return entries;
}

std::string store_planned_start(KelvoDb& store, const PlannedStartArgument& plan) {
  std::string problem;
  // Reading, checking and writing share one commit, so the plan is checked against the events it
  // is stored with.
  store.in_one_commit([&] {
    const std::vector<EventRecord> events = store.view(plan.schedule);
    if (events.empty()) {
      problem = "There is no schedule named “" + plan.schedule + "” in the database.";
      return;
    }
    // Starts from the stored clock to keep the hard starts. The date is replaced too: a plan
    // without one clears the stored date.
    ScheduleClock clock = schedule_clock(store, plan.schedule);
    clock.start = plan.start;
    clock.date = plan.date;
    // Checked with the new start already in the clock, planned for today's local date, before
    // anything is written.
    problem = out_of_order_problem(schedule_plan(clock, events, local_date(std::time(nullptr))), clock, events);
    if (problem.empty()) set_schedule_clock(store, plan.schedule, clock);
  });
  return problem;
}

std::optional<RunArguments> build_run_arguments(KelvoDb& store, const std::string& schedule_name,
                                                const std::optional<Value>& selected_id, int screen_width,
                                                int screen_height, const DisplaySettings& settings,
                                                const std::string& date) {
  RunArguments run;
  run.schedule = schedule_entries(store.view(schedule_name));
  if (run.schedule.empty()) return std::nullopt;
  run.selected_row = run.schedule.front();
  if (selected_id) {
    for (const ScheduleEntry& entry : run.schedule) {
      // Index 1 is the event's id; without a match the first entry, set above, stays selected.
      if (entry[1] == *selected_id) run.selected_row = entry;
    }
  }
  run.screen_width = screen_width;
  run.screen_height = screen_height;
  run.settings = settings;
  run.date = Value(date);
  run.clock = schedule_clock(store, schedule_name);
  return run;
}

}  // namespace kelvo::app
