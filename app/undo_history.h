// The main window's changes to its schedules, to be undone and redone. A step keeps what the
// schedules it changed held before and after it (titles and minutes in order), not the ids of
// their rows, which a reorder gives anew and an undone deletion makes again. A step is undone
// (or redone) only while the file holds what the step left; when another program has changed
// those schedules since, nothing is written and the step is dropped.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/schedule_changes.h"
#include "kelvo_db/kelvo_db.h"

namespace kelvo::app {

class UndoHistory {
 public:
  static constexpr std::size_t depth = 30;  // steps kept to undo; the oldest go first

  struct Step {
    std::string what;  // "deleting the event “Beta”"
    std::vector<ScheduleContent> before, after;
    // The row of the schedule shown to select once the step is undone (before) or redone
    // (after); without them, the first row that changed.
    std::optional<std::size_t> row_before, row_after;
    // The schedule the window showed when the change was made: shown again when undoing the
    // change takes away every schedule it touched (a copy or a new schedule undone).
    std::string shown_before;
  };
  enum class Outcome {
    nothing,           // no step to undo or redo
    done,              // one commit made the schedules what the step says
    changed_elsewhere  // they hold something else: nothing written, the step dropped
  };
  struct Result {
    Outcome outcome = Outcome::nothing;
    Step step;
    std::string changed;  // changed_elsewhere: the first schedule that differs
  };

  // Runs change in one commit between reading the schedules before and after it. A change that
  // changed them is the newest step to undo, and what was undone can no longer be redone.
  // Returns that step, null when nothing changed.
  Step* record(KelvoDb& store, std::string what, std::vector<std::string> schedules,
               const std::function<void()>& change);
  // A schedule just made by a commit of its own (an import): before it there was none.
  void record_made(KelvoDb& store, std::string what, const std::string& schedule);

  // Each one commit. A store failure passes on and leaves the step where it was.
  Result undo(KelvoDb& store);
  Result redo(KelvoDb& store);

  std::size_t undo_count() const { return undo_.size(); }
  std::size_t redo_count() const { return redo_.size(); }
  void clear();

 private:
  void push_undo(Step step);
  std::vector<Step> undo_, redo_;  // the newest last
};

}  // namespace kelvo::app
