/*
 * Keeps two stacks of steps, newest at the back, each step holding the contents of its schedules
 * before and after a change. Undo and redo write one of those states back through take() and move
 * the step to the other stack.
 */
#include "app/undo_history.h"

#include <algorithm>
#include <utility>

namespace kelvo::app {

namespace {

// Takes the newest step of `from` back to its `to_side`, and on success puts it on `onto`.
UndoHistory::Result take(KelvoDb& store, std::vector<UndoHistory::Step>& from, std::vector<UndoHistory::Step>& onto,
                         bool undoing) {
  UndoHistory::Result result;
  if (from.empty()) return result;
  UndoHistory::Step& step = from.back();
  // The first state is the one the step expects to replace, the second the one to put in its
  // place. If this throws, the step is still on its stack.
  Replaced replaced =
      undoing ? replace_schedules(store, step.after, step.before) : replace_schedules(store, step.before, step.after);
  // Moved out before pop_back() ends the life of what step refers to. A refused step is not put
  // back on either stack.
  result.step = std::move(step);
  from.pop_back();
  if (!replaced.done) {
    result.outcome = UndoHistory::Outcome::changed_elsewhere;
    result.changed = replaced.changed;
    return result;
  }
  result.outcome = UndoHistory::Outcome::done;
  onto.push_back(result.step);
  return result;
}

}  // namespace

UndoHistory::Step* UndoHistory::record(KelvoDb& store, std::string what, std::vector<std::string> schedules,
                                       const std::function<void()>& change) {
  // unique() drops only neighbouring duplicates, so the names are sorted first: B, A, B becomes A,
  // B.
  std::sort(schedules.begin(), schedules.end());
  schedules.erase(std::unique(schedules.begin(), schedules.end()), schedules.end());
  Step step;
  step.what = std::move(what);
  store.in_one_commit([&] {
    step.before = read_schedules(store, schedules);
    change();
    step.after = read_schedules(store, schedules);
  });
  // A change without effect leaves the redo steps alone. The pointer returned below points into
  // undo_ and holds only until the history next changes.
  if (step.before == step.after) return nullptr;
  push_undo(std::move(step));
  return &undo_.back();
}

void UndoHistory::record_made(KelvoDb& store, std::string what, const std::string& schedule) {
  Step step;
  step.what = std::move(what);
  // The schedule is already made by now, so its earlier state is written out as empty.
  step.before = {{schedule, {}}};
  step.after = read_schedules(store, {schedule});
  if (step.before != step.after) push_undo(std::move(step));
}

UndoHistory::Result UndoHistory::undo(KelvoDb& store) { return take(store, undo_, redo_, true); }

UndoHistory::Result UndoHistory::redo(KelvoDb& store) {
  Result result = take(store, redo_, undo_, false);
  // push_undo() would clear the redo steps still waiting, so take() adds to undo_ directly and the
  // limit is applied here.
  if (undo_.size() > depth) undo_.erase(undo_.begin());
  return result;
}

void UndoHistory::clear() {
  undo_.clear();
  redo_.clear();
}

void UndoHistory::push_undo(Step step) {
  redo_.clear();
  undo_.push_back(std::move(step));
  if (undo_.size() > depth) undo_.erase(undo_.begin());
}

}  // namespace kelvo::app
