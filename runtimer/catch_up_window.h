// The plan to get back on time, offered on the control window: which events still to come to
// shorten, by whole minutes, to end at the planned time. A small window over the control window,
// keyboard first (Return accepts, Escape cancels); the count goes on meanwhile.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelvo_db/forecast.h"
#include "kelvo_db/kelvo_db.h"
#include "kelvo_db/value.h"
#include "runtimer_export.h"
#include "tk/toplevel.h"
#include "tk/variable.h"
#include "tk/widget.h"

namespace kelvo {

using ScheduleEntry = std::vector<Value>;  // as the timer's header has it

// The events of a run from position `from` on, as the plan sees them: their allowances now
// (position 3), their limits and the history of their titles from the store. The store is asked
// with a wait of a few milliseconds at most for another program's lock; when it does not
// answer, the events come without limits and history (history_read false).
struct RemainingRun {
  std::vector<forecast::RemainingEvent> events;
  std::vector<std::size_t> positions;  // in the schedule, one per event
  bool history_read = true;
  // What the cuts are for: "" for ending on time, else "start Lunch at 12:30" (the run on the
  // clock aims at its next hard start, and the events are those before it).
  std::string aim;
};
RUNTIMER_EXPORT RemainingRun remaining_run(const std::vector<ScheduleEntry>& schedule, std::size_t from,
                                           KelvoDb& store);

// The plan's cuts made in the run's own copy of the schedule: each event's allowance at position
// 3 becomes its minutes less the cut. The store's schedule is not touched.
// The events before the hard start at position `hard_start` only, aimed at it.
RUNTIMER_EXPORT void aim_at_hard_start(RemainingRun& run, std::size_t hard_start, const std::string& title,
                                       const std::string& time_of_day);

RUNTIMER_EXPORT void apply_plan(std::vector<ScheduleEntry>& schedule, const RemainingRun& run,
                                const forecast::CatchUpPlan& plan);

class RUNTIMER_EXPORT CatchUpWindow {
 public:
  // accept runs on Accept (Return); closed runs once the window is gone, either way.
  CatchUpWindow(const tk::Toplevel& owner, int behind_seconds, const RemainingRun& run,
                const forecast::CatchUpPlan& plan, std::function<void()> accept, std::function<void()> closed);
  ~CatchUpWindow();
  CatchUpWindow(const CatchUpWindow&) = delete;
  CatchUpWindow& operator=(const CatchUpWindow&) = delete;

  void accept();
  void cancel();
  // Closes it without running accept or closed (the timer closing).
  void dismiss() noexcept;
  bool is_open() const { return open_; }
  // The texts shown, line by line, for tests.
  std::vector<std::string> lines() const { return lines_; }
  tk::Toplevel& window() { return window_; }

 private:
  void close();

  tk::Toplevel window_;
  std::vector<std::string> lines_;
  std::function<void()> accept_;
  std::function<void()> closed_;
  bool offers_plan_ = false;
  bool open_ = true;
};

// "12 min behind" style texts of the window, for its lines and for tests.
RUNTIMER_EXPORT std::vector<std::string> plan_lines(int behind_seconds, const RemainingRun& run,
                                                    const forecast::CatchUpPlan& plan);

}  // namespace kelvo
