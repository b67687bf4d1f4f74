// What RUN hands the schedule timer, built from the store and the operator's selection.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "kelvo_db/clock_plan.h"
#include "kelvo_db/kelvo_db.h"
#include "runtimer/timer_screen_one.h"

namespace kelvo::app {

struct RunArguments {
  ScheduleEntry selected_row;           // {position, id, title, time, category}
  std::vector<ScheduleEntry> schedule;  // one entry per event, in the store's order
  int screen_width = 0;                 // the main display, pixels
  int screen_height = 0;
  DisplaySettings settings;
  Value date;  // YYYY-MM-DD
  // The schedule's planned start and hard starts as stored (schedule_clock); the timer plans the
  // run from it (runtimer::clock_run), and its start log reads that plan.
  ScheduleClock clock;
};

// A planned start given on the command line (--schedule NAME --start HH:MM [--date YYYY-MM-DD]).
struct PlannedStartArgument {
  std::string schedule;
  TimeOfDay start = 0;
  std::optional<CalendarDate> date;
};

// Stores it as the schedule's planned start, its hard starts kept, in one commit. The message to
// show when it cannot be (no such schedule, its hard starts out of order from that start), and
// nothing stored then; empty when done. Store failures pass to the caller.
std::string store_planned_start(KelvoDb& store, const PlannedStartArgument& plan);

// Entries {position, id, title, time, category} for the events as the store lists them.
std::vector<ScheduleEntry> schedule_entries(const std::vector<EventRecord>& events);

// The run of schedule_name from the event with selected_id (or from the first when none is
// given or it is not in the schedule); none when the schedule has no events.
std::optional<RunArguments> build_run_arguments(KelvoDb& store, const std::string& schedule_name,
                                                const std::optional<Value>& selected_id, int screen_width,
                                                int screen_height, const DisplaySettings& settings,
                                                const std::string& date);

}  // namespace kelvo::app
