// The schedules tab of the main window: its layout, the schedules and events it shows, and search.
#include "app/main_window.h"
#include "app/theme.h"

#include <ctime>
#include <fstream>

#include "app/input_checks.h"
#include "app/main_window_parts.h"
#include "app/reflow.h"

#include "app/analysis/csv.h"
#include "app/analysis/dialogs.h"
#include "app/analysis/schedule_csv_dialogs.h"
#include "kelvo_db/schedule_clocks.h"
#include "platform/screen_scaling.h"

namespace kelvo::app {

namespace {

// Builds the schedules tab and keeps its table of events in step with the store, the clock and the
// search box. reload_schedules reads the names, show_schedule_list settles the current one, and
// show_events fills the table, after which show_filtered detaches the rows that do not match the
// text typed. The table shows one schedule, the results of a store search, or the events of all
// schedules under a filter; searching_ and all_rows_ tell these apart. Row ids carry an index into
// shown_events_, so the rows, title_filter_ and shown_plan_ must be renewed together with that
// vector.
constexpr int summary_period_ms = 15000;  // the end time follows the clock to the minute

// The index counts from 0, so "row3" is the fourth of shown_events_, whatever number its first
// column shows.
std::string event_row_id(std::size_t index) { return "row" + std::to_string(index); }
// The row before the event at that position of the break before its hard start, or of the
// overlap with it.
std::string break_row_id(std::size_t index) { return "break" + std::to_string(index); }
// The position of the event of a row; none for a break's row.
std::optional<std::size_t> event_row_index(const std::string& row) {
  // Searching backwards from position 0 tests the prefix alone; "row12" then gives 12, and
  // "break12" gives none.
  if (row.rfind("row", 0) != 0) return std::nullopt;
  return std::stoul(row.substr(3));
}
// The index is that of the event after the break, so "break4" stands directly above "row4".
std::optional<std::size_t> break_row_index(const std::string& row) {
  if (row.rfind("break", 0) != 0) return std::nullopt;
  return std::stoul(row.substr(5));
}
// The first row of an event in the table, or "" when it shows none.
std::string first_event_row(Treeview& table) {
  // Rows of breaks and overlaps are passed over, since selecting one would not select an event.
  for (const std::string& row : table.items()) {
    if (event_row_index(row)) return row;
  }
  return {};
}

}  // namespace

// Widgets that later calls read or change are kept in members; the others are locals, needed only
// while the layout is made. The order of creation matters too, as Tab follows it.
void MainWindow::build_schedules_tab(const tk::Widget& page) {
  tk::Interp& interp = page.interp();
  Themed left(page, "ttk::labelframe", {{"-text", "Schedules"}, {"-padding", "6p"}});
  left.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", "0 7.5p"}});
  events_frame_ =
      std::make_unique<Themed>(page, "ttk::labelframe", tk::Options{{"-text", "Events"}, {"-padding", "6p"}});
  events_frame_->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "nsew"}});
  interp.call({"grid", "columnconfigure", page.path(), 1, "-weight", 1});
  interp.call({"grid", "rowconfigure", page.path(), 0, "-weight", 1});

  schedule_list_ = std::make_unique<Treeview>(
      left, tk::Options{{"-columns", "name"}, {"-show", "tree"}, {"-selectmode", "browse"}, {"-height", 12}});
  // The tree column is shrunk to nothing, which leaves the names alone in the list.
  schedule_list_->column("#0", {{"-width", 0}, {"-stretch", 0}});
  schedule_list_->column("name", {{"-width", platform::pixels_of_points(interp, 150)}});
  schedule_list_->grid({{"-row", 0}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "nsew"}});
  interp.call({"grid", "rowconfigure", left.path(), 0, "-weight", 1});
  tk::Button add_schedule(left, [this] { new_schedule(); }, {{"-text", "New…"}});
  tk::Button rename(left, [this] { rename_schedule(); }, {{"-text", "Rename…"}});
  tk::Button remove(left, [this] { delete_schedule(); }, {{"-text", "Delete"}});

  // Schedules to and from CSV files (title,minutes).
  tk::Button import_csv(left,
                        [this] {
                          analysis::Dialogs dialogs = analysis::with_tk_defaults({}, window_);
                          std::optional<std::string> file;  // remembered to name its separator
                          // The dialog's own open_file is copied into ask first; the wrapper that
                          // takes its place then calls the copy and not itself. The path chosen is
                          // noted in file on the way through.
                          dialogs.open_file = [ask = dialogs.open_file, &file](const analysis::FileRequest& r) {
                            return file = ask(r);
                          };
                          std::optional<std::string> made;
                          // Both must hold: the write went through, and a schedule was made. With
                          // made still empty there is nothing to record, select or report.
                          if (store_write("import the schedule",
                                          [&] { made = analysis::import_schedule_with_dialog(dialogs, store_); }) &&
                              made) {
                            // Its own commit, made while the file dialog was open: undone as a whole.
                            guarded([&] { history_.record_made(store_, "importing " + quoted(*made), *made); });
                            guarded([&] { reload_schedules(*made); });
                            // The file is read once more just to name its separator in the status
                            // line; the import itself is finished by now. Binary mode hands over
                            // its bytes without newline translation.
                            std::ifstream in(*file, std::ios::binary);
                            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                            show_status("Schedule " + quoted(*made) + " imported (fields separated by " +
                                        analysis::separator_name(analysis::csv_separator(text)) + ").");
                            event_table_->focus();  // the schedule imported, its first event selected
                          }
                        },
                        {{"-text", "Import CSV…"}});
  tk::Button export_csv(left,
                        [this] {
                          if (current_schedule_.empty()) return;
                          analysis::Dialogs dialogs = analysis::with_tk_defaults({}, window_);
                          // An export only reads the store, so guarded is enough and no step is
                          // recorded.
                          guarded([&] { analysis::export_schedule_with_dialog(dialogs, store_, current_schedule_); });
                        },
                        {{"-text", "Export CSV…"}});
  // Made after the others: Tab reaches it after Export CSV…, as it is placed.
  tk::Button copy(left, [this] { duplicate_schedule(); }, {{"-text", "Duplicate…"}});
  tk::Button clock(left, [this] { edit_schedule(); }, {{"-text", "Edit schedule…   Ctrl+T"}});
  // Two to a row, in the order Tab reaches them: the list keeps its width on a small screen.
  int place = 0;
  for (tk::Button* b : {&add_schedule, &rename, &remove, &import_csv, &export_csv, &copy}) {
    // Row and column follow from the place: the first button, place 0, goes to row 1, column 0,
    // and the sixth, place 5, to row 3, column 1. Row 4 is left for the wide button.
    interp.call({"grid", b->path(), "-row", 1 + place / 2, "-column", place % 2, "-pady", place < 2 ? "6p 0" : "3p 0",
                 "-sticky", "we", "-padx", "0.75p"});
    ++place;
  }
  // The planned start: the whole row, below the others.
  interp.call({"grid", clock.path(), "-row", 4, "-column", 0, "-columnspan", 2, "-pady", "3p 0", "-sticky", "we",
               "-padx", "0.75p"});
  // One uniform group makes both columns equally wide, whatever the texts of their buttons. It has
  // to come after the buttons are placed, because "all" covers just the columns in use at the time
  // of the call.
  interp.call({"grid", "columnconfigure", left.path(), "all", "-uniform", "buttons"});
  Themed schedule_keys(left, "ttk::label", {{"-text", "Ctrl+N new · F2 rename · Del delete"}, {"-style", hint_style}});
  schedule_keys.grid({{"-row", 5}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "w"}, {"-pady", "3p 0"}});
  wrap_to_width(schedule_keys, left, 20);

  Themed search_row(*events_frame_, "ttk::frame");
  search_row.grid({{"-row", 0}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "we"}, {"-pady", "0 4.5p"}});
  Themed search_caption(search_row, "ttk::label", {{"-text", "Find"}});
  search_caption.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-padx", "0 4.5p"}});
  search_entry_ =
      std::make_unique<Entry>(search_row, tk::Options{{"-textvariable", search_text_->name()}, {"-width", 24}});
  search_entry_->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "we"}});
  interp.call({"grid", "columnconfigure", search_row.path(), 1, "-weight", 1});
  // Kept in a member because apply_filter reads it and a schedule chosen from the list sets it
  // back to 0.
  all_schedules_ = std::make_unique<tk::IntVar>(interp, 0);
  Themed all_schedules(search_row, "ttk::checkbutton",
                       {{"-text", "All schedules"}, {"-variable", all_schedules_->name()}});
  all_schedules.on("-command", [this] { apply_filter(); });
  all_schedules.grid({{"-row", 0}, {"-column", 2}, {"-sticky", "w"}, {"-padx", "6p 0"}});
  // Below the box: beside it, it left the box too narrow on a small screen.
  Themed search_hint(search_row, "ttk::label",
                     {{"-text", "any part of a title (Ctrl+F · Esc clears)"}, {"-style", hint_style}});
  search_hint.grid({{"-row", 1}, {"-column", 1}, {"-columnspan", 2}, {"-sticky", "w"}});
  // The rows follow each key typed (and each paste): the trace runs once the text has changed.
  std::weak_ptr<int> alive = alive_;
  // The interpreter can still run this command after the window object is gone; the weak pointer
  // is looked at before this is touched.
  const std::string typed = interp.create_command([this, alive](const std::vector<std::string>&) {
    if (!alive.expired()) apply_filter();
    return std::string();
  });
  interp.tie_to_window(search_entry_->path(), typed);
  // The trace fires for any write of the variable, so text set by filter, clear_filter or
  // leave_search runs apply_filter just as typing does.
  interp.call({"trace", "add", "variable", search_text_->name(), "write", typed});

  // The values of a row go in by the order of -columns, while -displaycolumns alone decides which
  // are seen and where. event_rows, event_history_texts and clock_rows pick values by their index
  // here (history is 4, starts is 5), so a column added or moved must be followed there.
  event_table_ = std::make_unique<Treeview>(
      *events_frame_,
      tk::Options{{"-columns", tcl_list(interp, {"position", "title", "minutes", "schedule", "history", "starts"})},
                  {"-displaycolumns", tcl_list(interp, {"position", "title", "minutes", "history"})},
                  {"-show", "headings"},
                  {"-selectmode", "browse"},
                  {"-height", 12}});
  event_table_->heading("position", {{"-text", "#"}});
  event_table_->heading("title", {{"-text", "Title"}, {"-anchor", "w"}});
  event_table_->heading("minutes", {{"-text", "Minutes"}});
  event_table_->heading("schedule", {{"-text", "Schedule"}, {"-anchor", "w"}});
  event_table_->heading("history", {{"-text", "Past runs"}, {"-anchor", "w"}});
  event_table_->heading("starts", {{"-text", "Starts"}, {"-anchor", "w"}});
  // A hard start in bold; a break between events, which is no event, in the hint's grey; an
  // overlap before a hard start, no event either, in bold.
  interp.call({event_table_->path(), "tag", "configure", "hard", "-font", "TkHeadingFont"});
  interp.call({event_table_->path(), "tag", "configure", "break", "-foreground",
               interp.call({"ttk::style", "lookup", hint_style, "-foreground"})});
  interp.call({event_table_->path(), "tag", "configure", "overlap", "-font", "TkHeadingFont"});
  event_table_->column("position",
                       {{"-width", platform::pixels_of_points(interp, 33)}, {"-stretch", 0}, {"-anchor", "e"}});
  // The title gives up its width first on a small screen, down to its least; past that the
  // table scrolls sideways.
  event_table_->column("title", {{"-width", platform::pixels_of_points(interp, 165)},
                                 {"-minwidth", platform::pixels_of_points(interp, 120)}});
  event_table_->column("minutes",
                       {{"-width", platform::pixels_of_points(interp, 60)}, {"-stretch", 0}, {"-anchor", "e"}});
  event_table_->column("schedule", {{"-width", platform::pixels_of_points(interp, 105)}});
  // Measured in the heading font, which the rows of hard starts use as well.
  const int starts_width = std::stoi(interp.call({"font", "measure", "TkHeadingFont", "Starts"}));
  event_table_->column("starts", {{"-width", starts_width + platform::pixels_of_points(interp, 15)}, {"-stretch", 0}});
  // Wide enough for the longest "Past runs" text, with numbers of three digits.
  const int history_width = std::stoi(interp.call(
      {"font", "measure", "TkDefaultFont", "ran over 999 of 999 times, by 999:59 (median); suggested 999 min"}));
  event_table_->column("history",
                       {{"-width", history_width + platform::pixels_of_points(interp, 12)}, {"-stretch", 0}});
  event_table_->grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}});
  Themed scroll(*events_frame_, "ttk::scrollbar",
                {{"-orient", "vertical"}, {"-command", event_table_->path() + " yview"}});
  scroll.grid({{"-row", 1}, {"-column", 1}, {"-sticky", "ns"}});
  event_table_->configure({{"-yscrollcommand", scroll.path() + " set"}});
  Themed sideways(*events_frame_, "ttk::scrollbar",
                  {{"-orient", "horizontal"}, {"-command", event_table_->path() + " xview"}});
  // Shown only while some of the columns are out of view.
  const std::string bar = sideways.path();
  // Tk hands over the first and last visible fractions of the width: 0 and 1 mean that all of it
  // is in view, 0 and 0.8 that the bar is needed. The path is captured by value, since the wrapper
  // is a local, and its window is checked because the table can still report a view after the bar
  // has been destroyed.
  const std::string sideways_view = interp.create_command([&interp, bar](const std::vector<std::string>& view) {
    if (view.size() != 2 || interp.call({"winfo", "exists", bar}) != "1") return std::string();
    const bool all_in_view = std::stod(view[0]) <= 0.0 && std::stod(view[1]) >= 1.0;
    if (all_in_view) {
      interp.call({"grid", "remove", bar});
    } else {
      interp.call({"grid", bar, "-row", 2, "-column", 0, "-sticky", "we"});
    }
    // Set even while the bar is hidden, so that its thumb is right when it comes back.
    interp.call({bar, "set", view[0], view[1]});
    return std::string();
  });
  interp.tie_to_window(event_table_->path(), sideways_view);
  event_table_->configure({{"-xscrollcommand", sideways_view}});
  interp.call({"grid", "columnconfigure", events_frame_->path(), 0, "-weight", 1});
  interp.call({"grid", "rowconfigure", events_frame_->path(), 1, "-weight", 1});

  Themed event_buttons(*events_frame_, "ttk::frame");
  event_buttons.grid({{"-row", 3}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "we"}, {"-pady", "6p 0"}});
  tk::Button add(event_buttons, [this] { add_event(); }, {{"-text", "Add…"}});
  tk::Button edit(event_buttons, [this] { edit_event(); }, {{"-text", "Edit…"}});
  tk::Button remove_event(event_buttons, [this] { delete_event(); }, {{"-text", "Delete"}});
  tk::Button move(event_buttons, [this] { move_event(); }, {{"-text", "Move to…"}});
  for (tk::Button* b : {&add, &edit, &remove_event, &move}) b->pack({{"-side", "left"}, {"-padx", "0 3p"}});
  // Beside the table, as narrow as their arrows: the row of buttons below keeps its width.
  Themed order_buttons(*events_frame_, "ttk::frame");
  order_buttons.grid({{"-row", 1}, {"-column", 2}, {"-sticky", "n"}, {"-padx", "3p 0"}});
  tk::Button up(order_buttons, [this] { reorder_event(-1); }, {{"-text", "▲"}, {"-width", 2}});
  tk::Button down(order_buttons, [this] { reorder_event(+1); }, {{"-text", "▼"}, {"-width", 2}});
  for (tk::Button* b : {&up, &down}) b->pack({{"-side", "top"}, {"-pady", "0 3p"}});
  Themed event_keys(*events_frame_, "ttk::label",
                    {{"-text", "Ins add · Return edit · Del delete · Ctrl+M move · Alt+↑↓ order · Esc ends a search"},
                     {"-style", hint_style}});
  event_keys.grid({{"-row", 4}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "w"}, {"-pady", "3p 0"}});
  wrap_to_width(event_keys, *events_frame_, 20);
  Themed total(*events_frame_, "ttk::label", {{"-textvariable", summary_->name()}, {"-font", "TkHeadingFont"}});
  total.grid({{"-row", 5}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "w"}, {"-pady", "4.5p 0"}});
  wrap_to_width(total, *events_frame_, 20);
  forecast_line_ = std::make_unique<ForecastLine>(*events_frame_, 6, 2);

  // Tk delivers this event later than the selection that caused it, so the list may have been
  // refilled by then: the index taken from "s3" is checked against the names of now. Choosing the
  // current schedule again does nothing, except during a search, which it ends.
  schedule_list_->bind("<<TreeviewSelect>>", [this](const tk::Event&) {
    std::vector<std::string> chosen = schedule_list_->selection();
    if (chosen.empty()) return;
    std::size_t index = std::stoul(chosen.front().substr(1));
    if (index >= schedule_names_.size()) return;
    if (!searching_ && schedule_names_[index] == current_schedule_) return;
    if (searching_) {
      // A schedule chosen among the rows found: the filter looks in it alone from now on.
      all_schedules_->set(0);
    }
    searching_ = false;
    current_schedule_ = schedule_names_[index];
    guarded([&] { show_events(); });
  });
  schedule_list_->bind("<Insert>", [this](const tk::Event&) { new_schedule(); });
  schedule_list_->bind("<F2>", [this](const tk::Event&) { rename_schedule(); });
  schedule_list_->bind("<Delete>", [this](const tk::Event&) { delete_schedule(); });
  // Moves on to the events and selects the first only when none is selected, so a selection made
  // earlier is kept.
  schedule_list_->bind("<Return>", [this](const tk::Event&) {
    event_table_->focus();
    const std::string first = first_event_row(*event_table_);
    if (!first.empty() && event_table_->selection().empty()) event_table_->select(first);
  });
  event_table_->bind("<<TreeviewSelect>>", [this](const tk::Event&) {
    std::vector<std::string> chosen = event_table_->selection();
    if (chosen.empty()) return;
    // The last event row is remembered so that step_over_break can tell from which side a break
    // was entered. Its own select fires this event again, this time with an event row.
    if (std::optional<std::size_t> index = event_row_index(chosen.front())) {
      last_event_row_ = *index;
    } else {
      step_over_break(chosen.front());
    }
  });
  event_table_->bind("<Insert>", [this](const tk::Event&) { add_event(); });
  event_table_->bind("<Return>", [this](const tk::Event&) { edit_event(); });
  event_table_->bind("<KP_Enter>", [this](const tk::Event&) { edit_event(); });
  event_table_->bind("<F2>", [this](const tk::Event&) { edit_event(); });
  event_table_->bind("<Double-Button-1>", [this](const tk::Event&) { edit_event(); });
  event_table_->bind("<Delete>", [this](const tk::Event&) { delete_event(); });
  // Stopped here: the table's own Up and Down would move the selection off the moved event.
  event_table_->bind(
      "<Alt-Up>", [this](const tk::Event&) { reorder_event(-1); }, false, true);
  event_table_->bind(
      "<Alt-Down>", [this](const tk::Event&) { reorder_event(+1); }, false, true);
  // Text in the box is cleared first, which ends a search as well. leave_search is for results
  // shown while the box is empty.
  event_table_->bind("<Escape>", [this](const tk::Event&) {
    if (!search_text_->get().empty()) {
      clear_filter();
    } else if (searching_) {
      leave_search();
    }
  });
  // From the box to the rows found: Return or Down, the first found (or the one kept) selected.
  for (const char* key : {"<Return>", "<KP_Enter>", "<Down>"}) {
    search_entry_->bind(key, [this](const tk::Event&) {
      event_table_->focus();
      const std::string first = first_event_row(*event_table_);
      if (!first.empty() && event_table_->selection().empty()) event_table_->select(first);
    });
  }
  search_entry_->bind("<Escape>", [this](const tk::Event&) { clear_filter(); });
}

bool MainWindow::schedule_exists(const std::string& name) {
  try {
    // A schedule counts as existing only while it has events: an empty view means that there is
    // none by that name.
    return !store_.view(name).empty();
  } catch (const SQLite::Exception&) {
    return true;  // a store that cannot say: the write meets the same failure and reports it
  }
}

// An empty select keeps the current schedule. A failed read throws before the names are cleared,
// so the old list stays whole; callers wrap this in guarded.
void MainWindow::reload_schedules(const std::string& select) {
  std::vector<CategoryRecord> categories = store_.load_categories();
  schedule_names_.clear();
  for (const CategoryRecord& c : categories) schedule_names_.push_back(c.category.display());
  show_schedule_list(select.empty() ? current_schedule_ : select);
}

void MainWindow::show_schedule_list(const std::string& select) {
  schedule_list_->clear();
  // A name not in the list, such as one deleted meanwhile, falls back to the first schedule.
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < schedule_names_.size(); ++i) {
    schedule_list_->insert("s" + std::to_string(i), {schedule_names_[i]});
    if (schedule_names_[i] == select) chosen = i;
  }
  // Switched off before show_events, because the forecast, the filter and the summary it calls all
  // look at this flag.
  searching_ = false;
  if (schedule_names_.empty()) {
    current_schedule_.clear();
    show_events();
    return;
  }
  current_schedule_ = schedule_names_[chosen];
  // Selecting fires <<TreeviewSelect>> later; current_schedule_ is already set, so it does nothing.
  schedule_list_->select("s" + std::to_string(chosen));
  show_events();
}

void MainWindow::show_events(std::optional<Value> select) {
  // Looked up before shown_events_ is replaced: the row's index means this event only in the old
  // vector.
  std::optional<EventRecord> before = selected_event();
  // With no event asked for, the selected one is kept by its id, so it is found again after its
  // position has changed. An event of another schedule is not carried over.
  if (!select && before && before->category.display() == current_schedule_) select = before->id;
  shown_events_ = current_schedule_.empty() ? std::vector<EventRecord>{} : store_.view(current_schedule_);
  shown_clock_ = current_schedule_.empty() ? ScheduleClock{} : schedule_clock(store_, current_schedule_);
  // Dropped before a new plan is made: its entries are matched to events by index, and an old plan
  // would not fit the new rows.
  shown_plan_.reset();
  if (shown_clock_.on_the_clock() && !shown_events_.empty()) {
    shown_plan_ = schedule_plan(shown_clock_, shown_events_, local_date(std::time(nullptr)));
  }
  // Comes after the plan is settled, since the starts column is shown only when there is one.
  event_table_->configure({{"-displaycolumns", tcl_list(window_.interp(), display_columns(false))}});
  // Detached rows still own their ids, and Tk refuses to insert a second "row3", so they must go
  // before the table is filled again.
  forget_detached_rows();
  event_table_->clear();
  std::string chosen;
  tk::Interp& interp = window_.interp();
  const auto clock_text = [](std::int64_t at) { return format_time_of_day(local_time_of_day(at)); };
  for (std::size_t i = 0; i < shown_events_.size(); ++i) {
    const EventRecord& e = shown_events_[i];
    std::string starts;
    if (shown_plan_) {
      const PlannedStart& planned = shown_plan_->events[i];
      // The gap ends at the planned start, so a start at 14:00 after a gap of 15 minutes gives a
      // break that begins at 13:45. An event gets a break row or an overlap row, not both.
      if (planned.gap > 0) {
        // The gap before a hard start: a row of its own, no event.
        event_table_->insert(break_row_id(i), {"", "break " + clock_duration(planned.gap), "", "", "",
                                               clock_text(planned.at - planned.gap)});
        interp.call({event_table_->path(), "item", break_row_id(i), "-tags", "break"});
      } else if (planned.overlap > 0) {
        // The events ahead run past the hard start on the plan: by how much, kept as planned.
        event_table_->insert(break_row_id(i), {"", "overlap " + clock_duration(planned.overlap), "", "", "", ""});
        interp.call({event_table_->path(), "item", break_row_id(i), "-tags", "overlap"});
      }
      starts = clock_text(planned.at);
    }
    event_table_->insert(event_row_id(i), {std::to_string(i + 1), e.title.display(), e.time.display(),
                                           e.category.display(), history_text(e.title), starts});
    if (shown_plan_ && shown_plan_->events[i].hard)
      interp.call({event_table_->path(), "item", event_row_id(i), "-tags", "hard"});
    if (select && e.id == *select) chosen = event_row_id(i);
  }
  read_forecast();
  // Released once the rows are filled, as no more history texts are needed for them.
  past_runs_.release_memory();
  // Without an event to keep, the first is selected; the id is built from the index, so a break
  // row above it is not picked by mistake.
  if (chosen.empty() && !shown_events_.empty()) chosen = event_row_id(0);
  if (!chosen.empty()) event_table_->select(chosen);
  events_frame_->configure(
      {{"-text", current_schedule_.empty() ? std::string("Events") : "Events of " + quoted(current_schedule_)}});
  remember_titles();
  // The text in the box outlives a reload. It is applied again here, after remember_titles, so
  // that the filter works on the new titles.
  if (!trimmed(search_text_->get()).empty()) show_filtered();
  refresh_summary();
}

void MainWindow::forget_detached_rows() {
  // Out of the table's list of rows, so not among those its clear deletes.
  if (!detached_rows_.empty()) {
    window_.interp().call({event_table_->path(), "delete", tcl_list(window_.interp(), detached_rows_)});
  }
  detached_rows_.clear();
}

// The titles go over in the order of shown_events_, so an index the filter returns is an index
// into that vector. Call this after each change of the events shown.
void MainWindow::remember_titles() {
  std::vector<std::string> titles;
  titles.reserve(shown_events_.size());
  for (const EventRecord& e : shown_events_) titles.push_back(e.title.display());
  title_filter_.set_titles(std::move(titles));
}

void MainWindow::refresh_summary() {
  // The waiting tick is cancelled before another is set, so however often this is called a single
  // timer runs. Once the window is closed it returns before setting a new one.
  window_.interp().after_cancel(summary_tick_);
  if (closed_) return;
  if (searching_) {
    // Under the filter over all schedules shown_events_ holds the hidden events too, so the rows
    // in the table are counted. There is no plan in that mode, hence no break rows among them.
    // After a store search the vector itself is the result.
    const std::size_t found = all_rows_ ? event_table_->items().size() : shown_events_.size();
    summary_->set(std::to_string(found) + (found == 1 ? " event found" : " events found"));
  } else if (shown_events_.empty()) {
    summary_->set(schedule_names_.empty() ? "No schedules yet: Ctrl+N makes one." : "");
  } else {
    const std::time_t now = std::time(nullptr);
    summary_->set(shown_plan_ ? planned_summary(total_minutes(shown_events_), *shown_plan_, now)
                              : schedule_summary(total_minutes(shown_events_), now));
  }
  if (searching_ || shown_events_.empty()) forecast_line_->clear();
  forecast_line_->show(std::time(nullptr));
  std::weak_ptr<int> alive = alive_;
  // The next tick comes after 15 seconds, so a new minute shows with at most about that delay.
  summary_tick_ = window_.interp().after(summary_period_ms, [this, alive] {
    if (!alive.expired()) refresh_summary();
  });
}

// With the past runs: after the first paint, so that start-up does not wait for the history.
void MainWindow::read_forecast() {
  // Cleared ahead of the checks, so that a search or an empty schedule does not keep the forecast
  // of the events shown before.
  forecast_line_->clear();
  if (!past_runs_shown_ || searching_ || shown_events_.empty()) return;
  try {
    forecast_line_->read(store_, shown_events_);
  } catch (const SQLite::Exception&) {
    forecast_line_->clear();  // the total still shows; the forecast comes back once the store answers
  }
}

// Goes by the rows in the table, so events the filter has detached are left out.
std::vector<std::vector<std::string>> MainWindow::event_rows() {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& item : event_table_->items()) {
    if (!event_row_index(item)) continue;
    std::vector<std::string> values = event_table_->values(item);
    // Cut to position, title, minutes and schedule; history and starts are dropped.
    values.resize(4);
    rows.push_back(values);
  }
  return rows;
}

std::vector<std::string> MainWindow::event_history_texts() {
  std::vector<std::string> texts;
  for (const std::string& item : event_table_->items()) {
    if (!event_row_index(item)) continue;
    std::vector<std::string> values = event_table_->values(item);
    texts.push_back(values.size() > 4 ? values[4] : std::string());
  }
  return texts;
}

// Unlike event_rows this keeps the rows of breaks and overlaps; each entry is the start, the title
// and the tags, and the tags tell what kind of row it is.
std::vector<std::vector<std::string>> MainWindow::clock_rows() {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& item : event_table_->items()) {
    std::vector<std::string> values = event_table_->values(item);
    // Rows of a search are filled with five values and have no start, so the sixth is padded with
    // an empty text before it is read.
    values.resize(6);
    rows.push_back({values[5], values[1], window_.interp().call({event_table_->path(), "item", item, "-tags"})});
  }
  return rows;
}

std::vector<std::string> MainWindow::display_columns(bool with_schedule) const {
  std::vector<std::string> columns{"position"};
  // Planned starts belong to a single schedule, so they give way when the schedule column is
  // shown: position, starts, title, minutes, history in one case, and position, title, minutes,
  // schedule, history in the other.
  if (shown_plan_ && !with_schedule) columns.emplace_back("starts");
  for (const char* c : {"title", "minutes"}) columns.emplace_back(c);
  if (with_schedule) columns.emplace_back("schedule");
  columns.emplace_back("history");
  return columns;
}

void MainWindow::step_over_break(const std::string& row) {
  std::optional<std::size_t> before = break_row_index(row);
  if (!before) return;
  // Up from the hard start goes on to the event ahead of the break; else to the hard start.
  std::size_t to = *before;
  // With "break4" entered from row 4 the selection goes up to row 3; entered from row 3 it goes
  // down to row 4. A break above row 0 has no event ahead, so the selection goes back to row 0.
  if (last_event_row_ == *before && *before > 0) to = *before - 1;
  if (to < shown_events_.size()) event_table_->select(event_row_id(to));
}

std::string MainWindow::history_text(const Value& title) {
  if (!past_runs_shown_) return {};
  try {
    return past_runs_.text(title);
  } catch (const SQLite::Exception&) {
    return {};  // the events still show; their history comes back once the store answers
  }
}

void MainWindow::select_schedule(const std::string& name) {
  guarded([&] { reload_schedules(name); });
}

// An id that is not among the events shown leaves the selection as it was.
void MainWindow::select_event(const Value& id) {
  for (std::size_t i = 0; i < shown_events_.size(); ++i) {
    if (shown_events_[i].id == id) event_table_->select(event_row_id(i));
  }
}

void MainWindow::select_position(std::size_t position) {
  if (position < shown_events_.size()) event_table_->select(event_row_id(position));
}

// Returns a copy of the record, which stays good after shown_events_ is replaced; callers rely on
// that to find the event again by its id.
std::optional<EventRecord> MainWindow::selected_event() {
  std::vector<std::string> chosen = event_table_->selection();
  if (chosen.empty()) return std::nullopt;
  std::optional<std::size_t> index = event_row_index(chosen.front());
  if (!index || *index >= shown_events_.size()) return std::nullopt;  // a break is no event
  return shown_events_[*index];
}

void MainWindow::search(const std::string& text) {
  std::string wanted = trimmed(text);
  if (wanted.empty()) {
    leave_search();
    return;
  }
  // Minutes are compared as a number; a word never matches an event without minutes.
  std::optional<int> minutes = parse_minutes(wanted);
  guarded([&] {
    // The store is asked before any flag or row changes: if it throws, the earlier rows and mode
    // are left as they were. Text that is no number passes an empty Value for the minutes.
    shown_events_ = store_.search(Value(wanted), minutes ? Value(*minutes) : Value());
    searching_ = true;
    // Marks the rows as results of the store and not a filter over all events, which decides how
    // they are counted and how search_again repeats them.
    all_rows_ = false;
    forget_detached_rows();
    event_table_->clear();
    for (std::size_t i = 0; i < shown_events_.size(); ++i) {
      const EventRecord& e = shown_events_[i];
      // Positions here count the results, not the places in a schedule. The starts value is left
      // out, as its column is hidden during a search.
      event_table_->insert(event_row_id(i), {std::to_string(i + 1), e.title.display(), e.time.display(),
                                             e.category.display(), history_text(e.title)});
    }
    past_runs_.release_memory();
    remember_titles();
    // The plan of the schedule shown before has other indexes than these results and must not be
    // read for them.
    shown_plan_.reset();
    event_table_->configure({{"-displaycolumns", tcl_list(window_.interp(), display_columns(true))}});
    if (!shown_events_.empty()) event_table_->select(event_row_id(0));
    events_frame_->configure({{"-text", "Found for " + quoted(wanted)}});
    refresh_summary();
  });
  if (!shown_events_.empty()) event_table_->focus();
}

void MainWindow::leave_search() {
  // The event is taken while its row still means something; the reload then opens its schedule, so
  // leaving a search lands on the event found.
  std::optional<EventRecord> chosen = searching_ ? selected_event() : std::nullopt;
  searching_ = false;
  // This write runs apply_filter at once. searching_ is already off, so it only filters the old
  // rows again and does not start a reload of its own ahead of the one below.
  search_text_->set("");
  guarded([&] {
    reload_schedules(chosen ? chosen->category.display() : current_schedule_);
    if (chosen) select_event(chosen->id);
  });
  event_table_->focus();
}

void MainWindow::filter(const std::string& text) { search_text_->set(text); }

void MainWindow::filter_all_schedules(bool on) {
  // Setting the variable does not run the checkbutton's command, which a click does, so the filter
  // is applied by hand.
  all_schedules_->set(on ? 1 : 0);
  apply_filter();
}

void MainWindow::clear_filter() {
  // The write runs apply_filter, which ends a running search itself and clears searching_. The
  // next line is therefore for a search whose box was empty from the start.
  if (!search_text_->get().empty()) search_text_->set("");
  if (searching_) leave_search();
  event_table_->focus();
  const std::string first = first_event_row(*event_table_);
  if (!first.empty() && event_table_->selection().empty()) event_table_->select(first);
}

void MainWindow::apply_filter() {
  if (closed_) return;
  const bool wanted = !trimmed(search_text_->get()).empty();
  // The checkbox counts only with text in the box: ticked beside an empty box, the table stays
  // with one schedule.
  const bool over_all = wanted && all_schedules_->get() != 0;
  if (over_all && !(searching_ && all_rows_)) {
    guarded([this] { show_all_events(); });  // read once; each key typed after filters these rows
    return;
  }
  if (!over_all && searching_) {
    // Back to one schedule: the one of the event selected among those found.
    std::optional<EventRecord> chosen = selected_event();
    // The selected event was read just before, while the rows are still those of the search. The
    // reload opens its schedule, and show_events keeps it selected and applies what text is left
    // in the box.
    searching_ = false;
    guarded([&] { reload_schedules(chosen ? chosen->category.display() : current_schedule_); });
    return;
  }
  // What remains is a change of text within the rows already loaded, which needs no reading of the
  // store.
  show_filtered();
}

// Everything is read into locals first, so a store that fails halfway leaves the table and its
// mode unchanged.
void MainWindow::show_all_events() {
  std::vector<EventRecord> all;
  std::vector<std::string> positions;  // each event's position in its own schedule
  for (const CategoryRecord& c : store_.load_categories()) {
    std::vector<EventRecord> events = store_.view(c.category);
    // Runs parallel to all: schedules of 2 and 3 events give 1, 2, 1, 2, 3, so that a found event
    // shows its place in its own schedule.
    for (std::size_t i = 0; i < events.size(); ++i) positions.push_back(std::to_string(i + 1));
    all.insert(all.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
  }
  std::optional<EventRecord> before = selected_event();
  shown_events_ = std::move(all);
  searching_ = true;
  all_rows_ = true;
  forget_detached_rows();
  event_table_->clear();
  std::string chosen;
  for (std::size_t i = 0; i < shown_events_.size(); ++i) {
    const EventRecord& e = shown_events_[i];
    event_table_->insert(event_row_id(i), {positions[i], e.title.display(), e.time.display(), e.category.display(),
                                           history_text(e.title)});
    if (before && e.id == before->id) chosen = event_row_id(i);
  }
  past_runs_.release_memory();
  remember_titles();
  shown_plan_.reset();
  event_table_->configure({{"-displaycolumns", tcl_list(window_.interp(), display_columns(true))}});
  // Selected before the filter runs, because show_filtered keeps a selected event that matches and
  // otherwise takes the first match.
  if (!chosen.empty()) event_table_->select(chosen);
  show_filtered();
}

void MainWindow::show_filtered() {
  if (title_filter_.size() != shown_events_.size()) return;  // not reached: both change together
  const std::string wanted = trimmed(search_text_->get());
  std::optional<EventRecord> before = selected_event();
  std::vector<std::string> rows;
  bool kept = false;
  // The breaks between events show while nothing is filtered out.
  const auto has_break = [&](std::size_t i) {
    return shown_plan_ && (shown_plan_->events[i].gap > 0 || shown_plan_->events[i].overlap > 0);
  };
  // The indexes must come in ascending order, since the rows are put back in this order and the
  // walk further down compares them in step with shown_events_.
  for (std::size_t i : title_filter_.matching(wanted)) {
    if (wanted.empty() && has_break(i)) rows.push_back(break_row_id(i));
    rows.push_back(event_row_id(i));
    if (before && shown_events_[i].id == before->id) kept = true;
  }
  // Unselected first: a row detached while selected comes back selected.
  if (!kept) window_.interp().call({event_table_->path(), "selection", "set", ""});
  // One call: the rows left out are detached, not deleted, and come back in their order.
  window_.interp().call({event_table_->path(), "children", "", tcl_list(window_.interp(), rows)});
  detached_rows_.clear();
  // Walks the events and the rows kept side by side, and what is not met is noted as detached.
  // With three events of which 0 and 2 match, "row1" is noted. forget_detached_rows needs this
  // list, as the table no longer names those rows.
  for (std::size_t i = 0, next = 0; i < shown_events_.size(); ++i) {
    if (has_break(i)) {
      if (next < rows.size() && rows[next] == break_row_id(i)) {
        ++next;
      } else {
        detached_rows_.push_back(break_row_id(i));
      }
    }
    if (next < rows.size() && rows[next] == event_row_id(i)) {
      ++next;
    } else {
      detached_rows_.push_back(event_row_id(i));
    }
  }
  if (!kept) {
    // The earlier selection did not pass the filter, so the first event row takes its place; with
    // no match nothing is selected.
    for (const std::string& row : rows) {
      if (!event_row_index(row)) continue;
      event_table_->select(row);
      break;
    }
  }
  if (searching_ && all_rows_) {
    events_frame_->configure({{"-text", "Found in every schedule for " + quoted(wanted)}});
  } else if (!current_schedule_.empty()) {
    // The rows can be counted as events here because break rows are added only when the text is
    // empty, and then no count is shown: 3 matches in a schedule of 10 read "3 of 10".
    events_frame_->configure(
        {{"-text", "Events of " + quoted(current_schedule_) +
                       (wanted.empty() ? std::string()
                                       : " · " + std::to_string(rows.size()) + " of " +
                                             std::to_string(shown_events_.size()) + " with " + quoted(wanted))}});
  }
  refresh_summary();
}

void MainWindow::search_again() {
  // Repeats the search in the mode its rows came from: all events are read anew and filtered, or
  // the store is asked again with the text in the box.
  if (all_rows_) {
    guarded([this] { show_all_events(); });
  } else {
    search(search_text_->get());
  }
}

}  // namespace kelvo::app
