// The main window's editing of whole schedules: the order of their events, copies, and undoing
// and redoing its own changes.
#include "app/main_window.h"

#include "app/input_checks.h"
#include "app/main_window_parts.h"
#include "app/schedule_changes.h"

#include "app/analysis/schedule_csv_dialogs.h"

namespace kelvo::app {

// Moves the selected event up or down, copies the shown schedule, and undoes or redoes recorded
// changes. The writes run inside store_write, and a false return from it ends the operation before
// the lists are touched. A move is recorded as it is made, through history_, while a copy is named
// beforehand with record_next. undo and redo both end in show_history_result, which works out from
// the step's contents before and after the change which schedule and row to show. The table
// selection, shown_events_ and schedule_names_ are shared with the schedules tab, so a change is
// followed by a reload and only then by selecting a row.
void MainWindow::reorder_event(int step) {
  if (dialog_ || closed_) return;
  if (searching_) {
    show_status("Found events keep the order of their schedules: Esc ends the search, then Alt+Up/Down.", true);
    return;
  }
  std::optional<EventRecord> chosen = selected_event();
  if (!chosen) return;
  const std::string schedule = chosen->category.display();
  const std::string title = chosen->title.display();
  std::optional<std::size_t> position;
  std::optional<std::size_t> was;
  if (!store_write("move the event", [&] {
        UndoHistory::Step* done =
            history_.record(store_, "moving " + quoted(title) + (step < 0 ? " up" : " down"), {schedule}, [&] {
              // Read from the store ahead of the move, so that was is the event's place in the
              // schedule as stored and not its row in a table that may be older.
              std::vector<EventRecord> now = store_.view(schedule);
              for (std::size_t i = 0; i < now.size(); ++i) {
                if (now[i].id == chosen->id) was = i;
              }
              position = move_within(store_, schedule, chosen->id, step);
            });
        // Undone or redone, the selection is on the event moved.
        if (done != nullptr) {
          done->row_before = was;
          done->row_after = position;
        }
      })) {
    return;
  }
  // The write went through but moved nothing: the event was no longer in that schedule.
  if (!position) {
    gone_elsewhere("The event " + quoted(title));
    return;
  }
  guarded([&] { show_events(); });
  select_position(*position);
  event_table_->focus();
  if (was == position) {
    show_status(quoted(title) + (step < 0 ? " is first already." : " is last already."));
  } else {
    show_status("Moved " + quoted(title) + (step < 0 ? " up" : " down") + " to place " + std::to_string(*position + 1) +
                ".");
  }
}

void MainWindow::duplicate_schedule() {
  if (current_schedule_.empty() || searching_) return;
  const std::string from = current_schedule_;
  std::string suggested = from;
  guarded([&] { suggested = analysis::unused_schedule_name(store_, from); });
  // A filter only detaches rows and leaves shown_events_ whole, so the count covers the events it
  // hides too.
  const std::size_t count = shown_events_.size();
  open_dialog(
      "Duplicate schedule",
      "A new schedule with the " + std::to_string(count) + (count == 1 ? " event of " : " events of ") + quoted(from) +
          ", in the same order.",
      {{"Name of the copy", suggested}}, "Duplicate", [this, from](const std::vector<std::string>& v) -> std::string {
        std::string name = trimmed(v[0]);
        if (std::string problem = schedule_name_problem(name); !problem.empty()) return problem;
        // A first check against the names last loaded. A name taken in the store since then shows
        // up below as a copy of 0 events.
        for (const std::string& existing : schedule_names_) {
          if (existing == name) return "There is a schedule named " + quoted(name) + " already.";
        }
        std::size_t copied = 0;  // all events in one commit, or none
        // Reached only once the name has passed the checks, so a refused name leaves no step
        // waiting.
        record_next("duplicating " + quoted(from) + " as " + quoted(name), {name});
        if (!store_write("duplicate the schedule", [&] { copied = app::duplicate_schedule(store_, from, name); })) {
          return "Not copied: the schedule store refused the change.";
        }
        if (copied == 0) {
          // Made under that name, or the original deleted, in another window since.
          if (schedule_exists(name)) {
            guarded([&] { reload_schedules(from); });
            return "There is a schedule named " + quoted(name) + " already.";
          }
          gone_elsewhere("The schedule " + quoted(from));
          return {};
        }
        guarded([&] { reload_schedules(name); });
        show_status("Schedule " + quoted(from) + " copied as " + quoted(name) + ".");
        event_table_->focus();
        return {};
      });
}

void MainWindow::record_next(std::string what, std::vector<std::string> schedules) {
  next_step_ = NextStep{std::move(what), std::move(schedules)};
}

// While several schedules are shown at once, the event's own record tells its schedule; for an id
// not among the rows, the current schedule stands in.
std::string MainWindow::schedule_of(const Value& id) const {
  for (const EventRecord& e : shown_events_) {
    if (e.id == id) return e.category.display();
  }
  return current_schedule_;
}

void MainWindow::undo() {
  if (dialog_ || closed_) return;
  UndoHistory::Result result;
  if (!store_write("undo the change", [&] { result = history_.undo(store_); })) return;
  show_history_result(result, true);
}

void MainWindow::redo() {
  if (dialog_ || closed_) return;
  UndoHistory::Result result;
  if (!store_write("redo the change", [&] { result = history_.redo(store_); })) return;
  show_history_result(result, false);
}

void MainWindow::show_history_result(const UndoHistory::Result& result, bool undoing) {
  if (result.outcome == UndoHistory::Outcome::nothing) {
    show_status(undoing ? "Nothing to undo." : "Nothing to redo.");
    return;
  }
  if (result.outcome == UndoHistory::Outcome::changed_elsewhere) {
    guarded([this] {
      // The version is taken before the rows are read: a commit landing between the two leaves
      // seen_version_ behind the store, not ahead of it.
      seen_version_ = store_.data_version();
      reload_schedules(current_schedule_);
    });
    notices_.error("Kelvo",
                   std::string(undoing ? "Nothing was undone" : "Nothing was redone") + ": the schedule " +
                       quoted(result.changed) + " was changed elsewhere since " + result.step.what + ".",
                   "The list now shows the file as it is; that change can no longer be " +
                       std::string(undoing ? "undone." : "redone.") + "\nDatabase: " + database_);
    return;
  }
  // Shown: the schedule that gained events (a move to it, a deletion undone), else one that
  // changed, at its first event that changed.
  const std::vector<ScheduleContent>& was = undoing ? result.step.after : result.step.before;
  // An undo reads the step backwards. Both lists are walked with one index, so they must hold the
  // same schedules in the same order.
  const std::vector<ScheduleContent>& now = undoing ? result.step.before : result.step.after;
  std::string show;
  std::size_t position = 0;
  // The first pass takes only a schedule that grew, the second any that still has events. With an
  // event moved from A (3 to 2) to B (1 to 2), A is passed over and B shown.
  for (bool gained : {true, false}) {
    for (std::size_t i = 0; i < now.size() && show.empty(); ++i) {
      if (now[i].events.empty() || (gained && now[i].events.size() <= was[i].events.size())) continue;
      show = now[i].name;
      // Stops at the first difference: a, b, c turned into a, c, b gives position 1.
      while (position < now[i].events.size() && position < was[i].events.size() &&
             now[i].events[position] == was[i].events[position]) {
        ++position;
      }
    }
  }
  if (show.empty() && !now.empty()) {
    // Every schedule of the change is gone now (a copy or a new schedule undone, a deletion
    // redone): for an undo the schedule shown when the change was made, else the one before
    // the first gone in the list, as a deletion leaves it.
    if (undoing && !result.step.shown_before.empty() && schedule_exists(result.step.shown_before)) {
      show = result.step.shown_before;
    } else {
      const std::string& gone = now.front().name;
      // Walks the names as last loaded: with A, B, C and B gone, show ends as A. With A gone it
      // stays empty, and the loop below takes B.
      for (std::size_t i = 0; i < schedule_names_.size() && schedule_names_[i] != gone; ++i) show = schedule_names_[i];
      if (show.empty()) {
        for (const std::string& name : schedule_names_) {
          if (name != gone && show.empty()) show = name;
        }
      }
    }
  }
  // A row recorded with the step, as for a move, goes before the one worked out by comparison.
  if (std::optional<std::size_t> row = undoing ? result.step.row_before : result.step.row_after) position = *row;
  guarded([&] { reload_schedules(show); });
  // A name not found makes the reload show the first schedule instead, where this position would
  // mean nothing. A last event removed leaves the position one past the end, hence the clamp.
  if (!show.empty() && current_schedule_ == show && !shown_events_.empty()) {
    select_position(std::min(position, shown_events_.size() - 1));
  }
  show_status(std::string(undoing ? "Undone: " : "Redone: ") + result.step.what + ".");
}

}  // namespace kelvo::app
