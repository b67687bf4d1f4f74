// The main window's commands on schedules and events: their dialogs and the changes they store.
#include "app/main_window.h"

#include "app/input_checks.h"
#include "app/main_window_parts.h"
#include "app/schedule_changes.h"
#include "app/title_filter.h"
#include "kelvo_db/schedule_clocks.h"

namespace kelvo::app {

// Shared entry of the form commands below. Accept gets the field texts in the order of fields and
// returns a problem to show, or an empty string once there is nothing left to object to. It runs
// long after the command that opened the form has returned, so accept callbacks capture their
// names and ids by value.
void MainWindow::open_dialog(const std::string& title, const std::string& intro, std::vector<FormField> fields,
                             const std::string& ok_text, FormDialog::Accept accept) {
  // One dialog at a time: a second request, or one after the window closed, is dropped silently.
  // The commands that open no form have to check dialog_ themselves.
  if (dialog_ || closed_) return;
  // The weak pointer lets the idle callback below tell whether this window still exists. Holding
  // alive_ itself would keep the count up and defeat the test.
  std::weak_ptr<int> alive = alive_;
  focus_after_dialog_.clear();
  dialog_ =
      std::make_unique<FormDialog>(window_, title, intro, std::move(fields), ok_text, std::move(accept), [this, alive] {
        // After the dialog gave the focus back: a change done moves it where the next key acts.
        if (!focus_after_dialog_.empty() && window_.interp().call({"winfo", "exists", focus_after_dialog_}) == "1") {
          // The widget is named by its path and tested with winfo exists first, because focus on a
          // path Tk no longer knows is an error.
          window_.interp().call({"focus", focus_after_dialog_});
        }
        focus_after_dialog_.clear();
        // Released once the dialog's own callback has returned.
        window_.interp().after_idle([this, alive] {
          // Until this idle callback runs, dialog_ is still set, so a command that checks it right
          // after the form closed still finds a dialog open.
          if (!alive.expired()) dialog_.reset();
        });
      });
}

// A schedule is made by storing its first event under the new name, which is why the form asks for
// both. Names are compared after trimming and exactly, so names differing only in case count as
// different.
void MainWindow::new_schedule() {
  open_dialog("New schedule", "A schedule starts with its first event; add more once it is made.",
              {{"Schedule name", ""}, {"First event", ""}, {"Minutes", "5", FormField::Kind::minutes}}, "Create",
              [this](const std::vector<std::string>& v) -> std::string {
                std::string name = trimmed(v[0]);
                if (std::string problem = schedule_name_problem(name); !problem.empty()) return problem;
                // Compares with the names as this window last read them, not with the file.
                for (const std::string& existing : schedule_names_) {
                  if (existing == name) return "There is a schedule named " + quoted(name) + " already.";
                }
                if (std::string problem = title_problem(v[1]); !problem.empty()) return problem;
                if (std::string problem = minutes_problem(v[2]); !problem.empty()) return problem;
                // record_next() describes the very next store_write(), so the two must stay
                // together with no other store change between them. The checks come first, so a
                // refused form leaves no pending step behind.
                record_next("making " + quoted(name), {name});
                // Dereferencing parse_minutes() relies on minutes_problem() having passed the same
                // text just above.
                if (!store_write("make the schedule", [&] { store_.add(trimmed(v[1]), *parse_minutes(v[2]), name); })) {
                  return "Not stored: the schedule store refused it.";
                }
                guarded([&] { reload_schedules(name); });
                land_after_dialog(*event_table_);  // its first event selected: Ins adds the next
                show_status("Schedule " + quoted(name) + " made.");
                return {};
              });
}

void MainWindow::rename_schedule() {
  // Off while a search or filter is shown, since the table may then hold rows of other schedules
  // than the current one.
  if (current_schedule_.empty() || searching_) return;
  std::string old_name = current_schedule_;
  open_dialog(
      "Rename schedule", "", {{"New name", old_name}}, "Rename",
      [this, old_name](const std::vector<std::string>& v) -> std::string {
        std::string name = trimmed(v[0]);
        if (std::string problem = schedule_name_problem(name); !problem.empty()) return problem;
        // Has to come before the loop below, which would find the schedule's own name in the list
        // and refuse an unchanged form.
        if (name == old_name) return {};
        for (const std::string& existing : schedule_names_) {
          if (existing == name) return "There is a schedule named " + quoted(name) + " already.";
        }
        std::size_t moved = 0;  // all events in one commit, or none
        // Both names belong to the step, because the events leave one schedule and appear in the
        // other. Undoing needs the state of each.
        record_next("renaming " + quoted(old_name) + " to " + quoted(name), {old_name, name});
        // The app:: prefix is needed: inside a member function the plain name finds
        // MainWindow::rename_schedule() and not the free function.
        if (!store_write("rename the schedule", [&] { moved = app::rename_schedule(store_, old_name, name); })) {
          return "Not renamed: the schedule store refused the change.";
        }
        // The write succeeded but touched no event, so the old name is no longer in the file. An
        // empty result still ends the form, as there is nothing left to correct in it.
        if (moved == 0) {
          gone_elsewhere("The schedule " + quoted(old_name));
          return {};
        }
        guarded([&] { reload_schedules(name); });
        land_after_dialog(*schedule_list_);
        show_status("Schedule renamed to " + quoted(name) + ".");
        return {};
      });
}

// Edits the planned start time and date of the current schedule. The clock read here only fills
// the fields; saving reads it again inside the commit, so that times set on events in the meantime
// are not overwritten with old ones.
void MainWindow::edit_schedule() {
  if (current_schedule_.empty() || searching_) return;
  const std::string name = current_schedule_;
  ScheduleClock shown;
  try {
    shown = schedule_clock(store_, name);
  } catch (const SQLite::Exception&) {
    // Shown empty; saving meets the same failure and reports it.
  }
  open_dialog("Edit schedule",
              "The planned start of " + quoted(name) +
                  ": the events follow on from it, and an event marked "
                  "with a time of its own starts then. Leave the time empty for a schedule that starts when it is run.",
              {{"Starts at (HH:MM)", shown.start ? format_time_of_day(*shown.start) : std::string()},
               {"Date (YYYY-MM-DD, empty: the day it runs)", shown.date ? format_date(*shown.date) : std::string()}},
              "Save", [this, name](const std::vector<std::string>& v) -> std::string {
                if (std::string problem = time_of_day_problem("Starts at", v[0]); !problem.empty()) return problem;
                if (std::string problem = date_problem("Date", v[1]); !problem.empty()) return problem;
                // An empty field gives no value, which clears the stored start or date. Malformed
                // text was already turned away by the two checks above.
                std::optional<TimeOfDay> start = parse_time_of_day(v[0]);
                std::optional<CalendarDate> date = parse_date(v[1]);
                // A date alone plans nothing: the three valid forms are neither, a time only, or a
                // time with a date.
                if (date && !start)
                  return "Give the schedule a time to start at on that date, or leave the date empty.";
                std::string problem;
                bool found = false;
                record_next("planning " + quoted(name), {name});
                if (!store_write("plan the schedule", [&] {
                      // Reading, checking and writing share one commit, so the plan that was
                      // checked is the plan that gets stored, even with another window on the same
                      // file.
                      store_.in_one_commit([&] {
                        std::vector<EventRecord> events = store_.view(name);
                        // A schedule exists only through its events, so no events means it is
                        // gone. found stays false, nothing is written, and the case is reported
                        // after the commit.
                        if (events.empty()) return;
                        found = true;
                        // Only start and date are replaced in the freshly read clock; the events'
                        // own start times in it are carried along unchanged.
                        ScheduleClock clock = schedule_clock(store_, name);
                        clock.start = start;
                        clock.date = date;
                        // Without a planned start there are no clock times to compare, so the
                        // order is not checked.
                        if (start) {
                          problem = out_of_order_problem(schedule_plan(clock, events, local_date(std::time(nullptr))),
                                                         clock, events);
                        }
                        if (problem.empty()) set_schedule_clock(store_, name, clock);
                      });
                    })) {
                  return "Not stored: the schedule store refused it.";
                }
                // A plan out of order is no store failure: store_write() returned true and the
                // text was carried out through problem. It is handed back here so the operator can
                // correct the form.
                if (!problem.empty()) return problem;
                if (!found) {
                  gone_elsewhere("The schedule " + quoted(name));
                  return {};
                }
                guarded([&] { show_events(); });
                land_after_dialog(*event_table_);
                show_status(start ? "Schedule " + quoted(name) + " planned to start at " + format_time_of_day(*start) +
                                        (date ? " on " + format_date(*date) : std::string()) + "."
                                  : "Schedule " + quoted(name) + " starts when it is run.");
                return {};
              });
}

void MainWindow::delete_schedule() {
  // Checks dialog_ itself because it opens no form: an open one may hold the name of the schedule
  // about to go.
  if (current_schedule_.empty() || searching_ || dialog_) return;
  std::string name = current_schedule_;
  // Counted from the rows shown, for the question only. What was really deleted is the number
  // delete_category() returns.
  std::size_t count = shown_events_.size();
  if (!notices_.confirm("Delete schedule", "Delete the schedule " + quoted(name) + " and its " + std::to_string(count) +
                                               (count == 1 ? " event?" : " events?"))) {
    return;
  }
  int removed = 0;
  record_next("deleting the schedule " + quoted(name), {name});
  if (!store_write("delete the schedule", [&] { removed = store_.delete_category(name); })) return;
  if (removed == 0) {
    gone_elsewhere("The schedule " + quoted(name));
    return;
  }
  // Picks the schedule listed just above the deleted one, from the names read before the deletion,
  // so this must precede the reload. With A, B, C, deleting C selects B; deleting A leaves next
  // empty, which is also the default of reload_schedules().
  std::string next;
  for (const std::string& existing : schedule_names_) {
    if (existing == name) break;
    next = existing;
  }
  guarded([&] { reload_schedules(next); });
  show_status("Schedule " + quoted(name) + " deleted.");
  schedule_list_->focus();
}

// Leaves the search first, as an event is added to one definite schedule. With no schedule at all
// it hands over to new_schedule(), whose form takes a first event too.
void MainWindow::add_event() {
  if (searching_) leave_search();
  if (current_schedule_.empty()) {
    new_schedule();
    return;
  }
  std::string schedule = current_schedule_;
  open_dialog("Add event", "To the schedule " + quoted(schedule) + ".",
              {{"Title", ""}, {"Minutes", "5", FormField::Kind::minutes}}, "Add",
              [this, schedule](const std::vector<std::string>& v) -> std::string {
                if (std::string problem = title_problem(v[0]); !problem.empty()) return problem;
                if (std::string problem = minutes_problem(v[1]); !problem.empty()) return problem;
                // Renamed or deleted in another window since: making it again is the operator's call.
                if (!schedule_exists(schedule) &&
                    !notices_.confirm("Add event", "The schedule " + quoted(schedule) +
                                                       " is no longer in the file: it was renamed or deleted "
                                                       "elsewhere. Make it again, with this event?")) {
                  // Declined: the list is read again so the vanished schedule disappears from it,
                  // and the empty result ends the form with nothing stored.
                  guarded([this] { reload_schedules(current_schedule_); });
                  show_status("Nothing stored: the schedule " + quoted(schedule) + " is gone.", true);
                  return {};
                }
                record_next("adding " + quoted(trimmed(v[0])), {schedule});
                if (!store_write("add the event", [&] { store_.add(trimmed(v[0]), *parse_minutes(v[1]), schedule); })) {
                  return "Not stored: the schedule store refused it.";
                }
                // show_events() takes no schedule name, so the form's schedule is made current
                // before the table is read again.
                current_schedule_ = schedule;
                // An event the filter would hide: the filter goes, so that it shows selected.
                if (!title_matches(trimmed(v[0]), search_text_->get())) search_text_->set("");
                guarded([&] {
                  show_events();
                  // Expects the added event in the last row. The test for an empty list guards
                  // back(), which is undefined on an empty vector.
                  if (!shown_events_.empty()) select_event(shown_events_.back().id);
                });
                land_after_dialog(*event_table_);
                show_status(quoted(trimmed(v[0])) + " added to " + quoted(schedule) + ".");
                return {};
              });
}

// Changes title, minutes, shortest length and own start time together. Works in a search too, so
// the schedule is taken from the event and not from current_schedule_.
void MainWindow::edit_event() {
  std::optional<EventRecord> chosen = selected_event();
  if (!chosen) return;
  Value id = chosen->id;
  EventLimit shown_limit;
  try {
    shown_limit = event_limit(store_, id);
  } catch (const SQLite::Exception&) {
    // Shown as the default; saving meets the same failure and reports it.
  }
  const std::string schedule = chosen->category.display();
  std::optional<TimeOfDay> shown_start;
  try {
    std::vector<EventRecord> events = store_.view(schedule);
    ScheduleClock clock = schedule_clock(store_, schedule);
    // hard_starts runs parallel to the events by position and may be shorter than they are. With 4
    // events and 2 entries, the events at 2 and 3 have no time of their own, hence both bounds.
    for (std::size_t i = 0; i < events.size() && i < clock.hard_starts.size(); ++i) {
      if (events[i].id == id) shown_start = clock.hard_starts[i];
    }
  } catch (const SQLite::Exception&) {
    // Shown as following on; saving meets the same failure and reports it.
  }
  open_dialog(
      "Edit event", "",
      {{"Title", chosen->title.display()},
       {"Minutes", chosen->time.display(), FormField::Kind::minutes},
       {"Shortest when catching up", limit_text(shown_limit), FormField::Kind::choice, {"1", "fixed"}},
       {"Starts at (HH:MM, empty: follows on)", shown_start ? format_time_of_day(*shown_start) : std::string()}},
      "Save",
      [this, id, schedule, shown_title = chosen->title.display()](const std::vector<std::string>& v) -> std::string {
        if (std::string problem = title_problem(v[0]); !problem.empty()) return problem;
        if (std::string problem = minutes_problem(v[1]); !problem.empty()) return problem;
        std::optional<EventLimit> limit = parse_limit(v[2]);
        // The form offers 1 and fixed, but the text is still parsed, and one that gives no limit
        // is refused before the store is touched.
        if (!limit) return limit_problem;
        if (std::string problem = time_of_day_problem("Starts at", v[3]); !problem.empty()) return problem;
        const std::optional<TimeOfDay> hard = parse_time_of_day(v[3]);
        int changed = 0;
        std::string problem;  // found with the schedule as stored: nothing is written then
        record_next("editing " + quoted(shown_title), {schedule_of(id)});
        if (!store_write("change the event", [&] {
              store_.in_one_commit([&] {
                // The schedule is read afresh and the edit applied to these copies first, so the
                // plan is judged as it would be after saving. The event is looked up by id, since
                // its position may have changed while the form was open.
                std::vector<EventRecord> events = store_.view(schedule);
                ScheduleClock clock = schedule_clock(store_, schedule);
                for (std::size_t i = 0; i < events.size(); ++i) {
                  if (events[i].id != id) continue;
                  events[i].title = Value(trimmed(v[0]));
                  events[i].time = Value(*parse_minutes(v[1]));
                  // Grows the list just far enough for this event. With 1 entry and i = 3 it
                  // becomes 4 long, the entries at 1 and 2 empty, meaning those events follow on.
                  if (clock.hard_starts.size() <= i) clock.hard_starts.resize(i + 1);
                  clock.hard_starts[i] = hard;
                }
                // An event's own time only has meaning against a planned start. Returning here
                // leaves the commit with nothing written, and problem brings the reason out.
                if (hard && !clock.on_the_clock()) {
                  problem = "A time to start at needs a planned start of the schedule: give " + quoted(schedule) +
                            " one first (Edit schedule…), or leave Starts at empty.";
                  return;
                }
                // Checked for every edit of a planned schedule, not only when the start time
                // changed, because new minutes also alter the plan.
                if (clock.on_the_clock()) {
                  problem =
                      out_of_order_problem(schedule_plan(clock, events, local_date(std::time(nullptr))), clock, events);
                  if (!problem.empty()) return;
                }
                changed = store_.update(id, trimmed(v[0]), *parse_minutes(v[1]));
                set_event_limit(store_, id, *limit);
                // The clock is stored only when the event was still there to update; otherwise
                // changed stays 0 and the event is reported as gone below.
                if (changed > 0) set_schedule_clock(store_, schedule, clock);
              });
            })) {
          return "Not stored: the schedule store refused it.";
        }
        if (!problem.empty()) return problem;
        if (changed == 0) {
          gone_elsewhere("The event " + quoted(shown_title));
          return {};
        }
        if (searching_) {
          search_again();
        } else {
          guarded([&] { show_events(id); });
        }
        // A repeated search does not take the id to select, so the selection is set here for both
        // branches.
        select_event(id);
        land_after_dialog(*event_table_);
        show_status("Event " + quoted(trimmed(v[0])) + " saved.");
        return {};
      });
}

// Deletes the selected event after asking. The question depends on whether it is the last of its
// schedule, because a schedule without events does not exist.
void MainWindow::delete_event() {
  std::optional<EventRecord> chosen = selected_event();
  if (!chosen || dialog_) return;
  std::string schedule = chosen->category.display();
  bool last = false;
  try {
    // Counts in the store and not in the table, which may hold a search's rows from several
    // schedules. If the read fails, last stays false and the question leaves the warning out.
    last = store_.view(schedule).size() <= 1;
  } catch (const SQLite::Exception&) {
    // Unknown here; the delete below meets the same failure and reports it.
  }
  std::string question = "Delete the event " + quoted(chosen->title.display()) + "?";
  if (last) question += " It is the last event of " + quoted(schedule) + ", so the schedule goes with it.";
  if (!notices_.confirm("Delete event", question)) return;
  // The neighbour below (or above) keeps the selection.
  std::optional<Value> next;
  // Must run before the deletion, while shown_events_ still holds the row. With rows A, B, C,
  // deleting B picks C and deleting C picks B; a lone row leaves next empty.
  for (std::size_t i = 0; i < shown_events_.size(); ++i) {
    if (shown_events_[i].id == chosen->id) {
      if (i + 1 < shown_events_.size()) next = shown_events_[i + 1].id;
      else if (i > 0) next = shown_events_[i - 1].id;
    }
  }
  int deleted = 0;
  record_next("deleting " + quoted(chosen->title.display()), {schedule});
  if (!store_write("delete the event", [&] { deleted = store_.delete_(chosen->id); })) return;
  if (deleted == 0) {
    gone_elsewhere("The event " + quoted(chosen->title.display()));
    return;
  }
  if (searching_) {
    search_again();
  } else if (last) {
    // The schedule went with its last event, so the list of schedules has to be read again, not
    // just the table.
    guarded([&] { reload_schedules(); });
  } else {
    guarded([&] { show_events(next); });
  }
  event_table_->focus();
  show_status("Event " + quoted(chosen->title.display()) + " deleted" +
              (last ? ", and with it the schedule " + quoted(schedule) + "." : "."));
}

void MainWindow::move_event() {
  std::optional<EventRecord> chosen = selected_event();
  if (!chosen) return;
  std::string from = chosen->category.display();
  std::vector<std::string> others;
  // Only the other schedules are offered, the first of them filled in. With a single schedule the
  // list and the field are both empty, and a name has to be typed.
  for (const std::string& name : schedule_names_) {
    if (name != from) others.push_back(name);
  }
  Value id = chosen->id;
  open_dialog("Move event",
              "Move " + quoted(chosen->title.display()) + " from " + quoted(from) +
                  " to another schedule; a new name makes a new schedule.",
              {{"To schedule", others.empty() ? std::string() : others.front(), FormField::Kind::choice, others}},
              "Move",
              [this, id, from, title = chosen->title.display()](const std::vector<std::string>& v) -> std::string {
                std::string to = trimmed(v[0]);
                if (std::string problem = schedule_name_problem(to); !problem.empty()) return problem;
                // Moving to the schedule the event is already in counts as done: no write and no
                // undo step.
                if (to == from) return {};
                int moved = 0;
                // Both schedules belong to the step, since one loses the event and the other gains
                // it.
                record_next("moving " + quoted(title) + " to " + quoted(to), {from, to});
                if (!store_write("move the event", [&] {
                      store_.in_one_commit([&] {
                        // The move comes first, so that the clock and events read below already
                        // include the event at its new position. One commit covers both, so it
                        // never appears in the new schedule with the old time still set.
                        moved = store_.save(to, id);
                        // Its time to start at was one of the plan it left.
                        ScheduleClock clock = schedule_clock(store_, to);
                        std::vector<EventRecord> events = store_.view(to);
                        for (std::size_t i = 0; i < events.size() && i < clock.hard_starts.size(); ++i) {
                          // The clock is written back only if the moved event really had a time;
                          // the times of the other events stay as they are.
                          if (events[i].id == id && clock.hard_starts[i]) {
                            clock.hard_starts[i].reset();
                            set_schedule_clock(store_, to, clock);
                          }
                        }
                      });
                    })) {
                  return "Not moved: the schedule store refused it.";
                }
                if (moved == 0) {
                  gone_elsewhere("The event " + quoted(title));
                  return {};
                }
                if (searching_) {
                  search_again();
                } else {
                  // Stays with the schedule the event came from. The whole list is read again
                  // because the move may have made a new schedule or emptied the old one.
                  guarded([&] { reload_schedules(from); });
                }
                land_after_dialog(*event_table_);
                show_status("Moved to " + quoted(to) + ".");
                return {};
              });
}

}  // namespace kelvo::app
