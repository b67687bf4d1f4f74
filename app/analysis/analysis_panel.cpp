/*
 * Builds the Analysis tab out of Tk widgets and keeps them in step with the store. refresh reads
 * the dates into dates_, fills the date list and hands one date to show_date, which reads that day
 * and fills the table, the chart and the Starts tab. The history table is filled separately and
 * only when needed, with history_current_ telling whether it still matches the records. List rows
 * are named after indexes into dates_, so list and vector have to change together. Deleting ends
 * in refresh, and store failures in the button actions end in an error dialog.
 */
#include "app/analysis/analysis_panel.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "app/analysis/record_values.h"
#include "app/analysis/store_csv.h"
#include "platform/screen_scaling.h"

namespace kelvo::analysis {

namespace {

// Handed to the style lookup as its default, so overtime rows stay red under a theme that sets no
// -over for Chart.
constexpr const char* over_foreground = "#b3261e";

std::string date_label(const Value& date) { return date.is_null() ? "(no date)" : one_line(text_of(date)); }

// "2024-05-14, Tuesday" for a day written YYYY-MM-DD; the text as it is otherwise.
std::string date_heading(const Value& date) {
  std::string label = date_label(date);
  // With ten characters, t[4], t[7] and the three substr calls below stay within the text.
  if (!date.is_text() || date.text().size() != 10) return label;
  const std::string& t = date.text();
  try {
    if (t[4] != '-' || t[7] != '-') return label;
    // stoi throws when a part does not begin with a number, and the catch below then falls back to
    // the plain label.
    std::chrono::year_month_day day{std::chrono::year(std::stoi(t.substr(0, 4))),
                                    std::chrono::month(static_cast<unsigned>(std::stoi(t.substr(5, 2)))),
                                    std::chrono::day(static_cast<unsigned>(std::stoi(t.substr(8, 2))))};
    // Rules out days that do not exist, such as 2024-02-30, for which no weekday could be given.
    if (!day.ok()) return label;
    static constexpr const char* names[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    // c_encoding counts from 0 for Sunday to 6 for Saturday, which fixes the order of names.
    // 2024-05-14 gives 2 and so Tuesday.
    return label + ", " + names[std::chrono::weekday(std::chrono::sys_days(day)).c_encoding()];
  } catch (const std::exception&) {
    return label;  // not digits where digits belong
  }
}

std::string count_text(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Sums the values that are numbers; the others cannot be added up.
std::int64_t total_seconds(const std::vector<AnalysisRecord>& records, Value AnalysisRecord::*field) {
  std::int64_t sum = 0;
  // Values are added with their sign: 90 and -30 seconds sum to 60.
  for (const AnalysisRecord& r : records) sum += seconds_of(r.*field).value_or(0);
  return sum;
}

void set_state(tk::Widget& button, bool enabled) {
  button.configure({{"-state", enabled ? tk::NORMAL : tk::DISABLED}});
}

}  // namespace

// Members are built in the order the header declares them, so a parent widget has to be declared
// before its children: root_ before side_, views_ before day_. The callbacks capture this, which
// works because the panel can be neither copied nor moved.
AnalysisPanel::AnalysisPanel(const tk::Widget& parent, KelvoDb& db, Dialogs dialogs)
    : db_(db),
      alive_(parent.interp().alive()),
      parent_path_(parent.path()),
      root_(parent, {{"-padding", "7.5p"}}),
      side_(root_, tk::Options{}),  // with options: a Frame argument alone names the deleted copy constructor
      dates_tree_(side_, "ttk::treeview", "dates", {{"-show", "tree"}, {"-selectmode", "browse"}, {"-height", 12}}),
      delete_date_button_(side_, [this] { delete_selected_date(); }, {{"-text", "Delete date\u2026"}}),
      delete_all_button_(side_, [this] { delete_all(); }, {{"-text", "Delete all\u2026"}}),
      export_date_button_(side_, [this] { export_selected_date(); }, {{"-text", "Export date as CSV\u2026"}}),
      export_all_button_(side_, [this] { export_all(); }, {{"-text", "Export all as CSV\u2026"}}),
      status_(root_, "ttk::label", "status", {{"-style", "Hint.TLabel"}}),
      views_(root_, "ttk::notebook", "views"),
      day_(views_, {{"-padding", "6p"}}),
      heading_(day_, "ttk::label", "heading", {{"-font", "TkHeadingFont"}}),
      records_tree_(
          day_, "ttk::treeview", "records",
          {{"-show", "headings"}, {"-selectmode", "none"}, {"-height", 7}, {"-columns", "title given used extra"}}),
      chart_(day_),
      history_page_(views_, {{"-padding", "6p"}}),
      history_tree_(history_page_, "ttk::treeview", "history",
                    {{"-show", "headings"},
                     {"-selectmode", "browse"},
                     {"-height", 12},
                     {"-columns", "title runs over median suggested"}}),
      starts_(views_),
      dialogs_(with_tk_defaults(std::move(dialogs), parent)) {
  tk::Interp& interp = root_.interp();
  // Wide enough for the heading in full, and for times such as 120:00.
  auto column_width = [&](const char* heading) {
    // The heading's width plus 18 points of margin, but at least 68 points, so a heading wider
    // than 50 points widens its column.
    return std::max(platform::pixels_of_points(interp, 68),
                    text_width(interp, "TkHeadingFont", heading) + platform::pixels_of_points(interp, 18));
  };

  // The dates and the buttons on the left.
  AnyWidget dates_label(side_, "ttk::label", "label", {{"-text", "Dates"}, {"-font", "TkHeadingFont"}});
  AnyWidget dates_scroll(side_, "ttk::scrollbar", "scroll", {{"-orient", "vertical"}});
  // Each side drives the other: the tree reports its visible range to the scrollbar's set, and the
  // scrollbar calls the tree's yview. Tk appends its arguments to these lists, so they have to be
  // valid command prefixes.
  dates_tree_.configure({{"-yscrollcommand", tcl_list(interp, {dates_scroll.path(), "set"})}});
  dates_scroll.configure({{"-command", tcl_list(interp, {dates_tree_.path(), "yview"})}});
  dates_tree_({"column", "#0", "-width", platform::pixels_of_points(interp, 128)});
  dates_label.pack({{"-side", "top"}, {"-anchor", "w"}, {"-pady", tcl_list(interp, {"0", "3p"})}});
  // Packed from the bottom up, so the first one ends lowest. Read from the top, the column shows
  // Delete date, Delete all, a gap, Export date, Export all.
  for (tk::Widget* b : {&export_all_button_, &export_date_button_}) {
    b->pack({{"-side", "bottom"}, {"-fill", "x"}, {"-pady", tcl_list(interp, {"1.5p", "0"})}});
  }
  AnyWidget gap(side_, "ttk::frame", "gap", {{"-height", 10}});
  gap.pack({{"-side", "bottom"}});
  for (tk::Widget* b : {&delete_all_button_, &delete_date_button_}) {
    b->pack({{"-side", "bottom"}, {"-fill", "x"}, {"-pady", tcl_list(interp, {"1.5p", "0"})}});
  }
  AnyWidget gap2(side_, "ttk::frame", "gap", {{"-height", 6}});
  gap2.pack({{"-side", "bottom"}});
  // The packer hands out space in packing order. Coming last, the date list takes what the buttons
  // leave and is the first to shrink in a low window.
  dates_scroll.pack({{"-side", "right"}, {"-fill", "y"}});
  dates_tree_.pack({{"-side", "top"}, {"-fill", "both"}, {"-expand", 1}});

  // Packed before side_ and views_ so that it spans the full width below both.
  status_.pack({{"-side", "bottom"}, {"-fill", "x"}, {"-pady", tcl_list(interp, {"6p", "0"})}});
  side_.pack({{"-side", "left"}, {"-fill", "y"}, {"-padx", tcl_list(interp, {"0", "9p"})}});
  views_.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});
  // The notebook selects the first tab added to it, so the panel opens on Day.
  views_({"add", day_.path(), "-text", "Day"});
  views_({"add", history_page_.path(), "-text", "History by title"});
  views_({"add", starts_.frame().path(), "-text", "Starts"});

  // The chosen date: its records with a totals row, then the chart.
  const std::pair<const char*, const char*> record_columns[] = {
      {"title", "Event"}, {"given", "Time given"}, {"used", "Time used"}, {"extra", "Extra time"}};
  for (auto [column, heading] : record_columns) {
    // The title is aligned left and takes the spare width; the times are aligned right and do not
    // stretch.
    bool title = std::string_view(column) == "title";
    records_tree_({"heading", column, "-text", heading, "-anchor", title ? "w" : "e"});
    records_tree_({"column", column, "-anchor", title ? "w" : "e", "-width",
                   title ? platform::pixels_of_points(interp, 195) : column_width(heading), "-stretch", title ? 1 : 0});
  }
  records_tree_({"tag", "configure", "total", "-font", "TkHeadingFont"});
  // Overtime in the look's own red, again when the look changes.
  auto over_colour = [this] {
    // The empty argument is the widget state; over_foreground is what the lookup returns when the
    // style has no such option.
    records_tree_({"tag", "configure", "over", "-foreground",
                   records_tree_.interp().call({"ttk::style", "lookup", "Chart", "-over", "", over_foreground})});
  };
  over_colour();
  // A tag keeps the colour it was given and does not follow the theme, hence the new lookup.
  records_tree_.bind("<<ThemeChanged>>", [over_colour](const tk::Event&) { over_colour(); });
  heading_.pack({{"-side", "top"}, {"-anchor", "w"}, {"-pady", tcl_list(interp, {"0", "4.5p"})}});
  records_tree_.pack({{"-side", "top"}, {"-fill", "x"}});
  chart_.frame().pack(
      {{"-side", "top"}, {"-fill", "both"}, {"-expand", 1}, {"-pady", tcl_list(interp, {"7.5p", "0"})}});

  // The history of every title.
  AnyWidget note(history_page_, "ttk::label", "note",
                 {{"-text",
                   "Every recorded run of each event title, over all dates. The suggested allowance "
                   "is the median time used, rounded up to whole minutes."},
                  {"-wraplength", 560},
                  {"-justify", "left"}});
  note.pack({{"-side", "top"}, {"-anchor", "w"}, {"-pady", tcl_list(interp, {"0", "4.5p"})}});
  AnyWidget history_scroll(history_page_, "ttk::scrollbar", "scroll", {{"-orient", "vertical"}});
  history_tree_.configure({{"-yscrollcommand", tcl_list(interp, {history_scroll.path(), "set"})}});
  history_scroll.configure({{"-command", tcl_list(interp, {history_tree_.path(), "yview"})}});
  const std::pair<const char*, const char*> history_columns[] = {{"title", "Event"},
                                                                 {"runs", "Runs"},
                                                                 {"over", "Ran over"},
                                                                 {"median", "Median overrun"},
                                                                 {"suggested", "Suggested allowance"}};
  for (auto [column, heading] : history_columns) {
    bool title = std::string_view(column) == "title";
    history_tree_({"heading", column, "-text", heading, "-anchor", title ? "w" : "e"});
    history_tree_({"column", column, "-anchor", title ? "w" : "e", "-width",
                   title ? platform::pixels_of_points(interp, 195) : column_width(heading), "-stretch", title ? 1 : 0});
  }
  history_scroll.pack({{"-side", "right"}, {"-fill", "y"}});
  history_tree_.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});

  root_.pack({{"-fill", "both"}, {"-expand", 1}});

  // The history reads every record: only when its tab is shown.
  views_.bind("<<NotebookTabChanged>>", [this](const tk::Event&) {
    // show_history selects the tab and fills the table itself, so this event may arrive when the
    // work is done; history_current_ keeps it from being done twice. After a failed read the flag
    // is still false, and choosing the tab again makes a new attempt.
    if (!history_tab_shown() || history_current_) return;
    try {
      fill_history();
    } catch (const std::exception& e) {
      dialogs_.show_error(std::string("Could not read the timing records: ") + e.what());
    }
  });
  // Also sent when show_date sets the selection from code; on_date_chosen ignores a date that is
  // already shown.
  dates_tree_.bind("<<TreeviewSelect>>", [this](const tk::Event&) { on_date_chosen(); });
  // The key works even while the delete button is disabled, so delete_selected_date checks for a
  // date itself.
  dates_tree_.bind("<Key-Delete>", [this](const tk::Event&) { delete_selected_date(); });
  // A notebook maps the tab's frame each time the tab is chosen, and a timer may have recorded
  // since. Added beside the parent's own bindings, and removed again in the destructor.
  map_binding_ = interp.bind(
      parent_path_, "<Map>",
      [this](const tk::Event& event) {
        // If the parent is a toplevel, its bindings also receive the events of the windows inside
        // it; only the parent's own mapping counts.
        if (event.widget != parent_path_) return;
        try {
          refresh();
        } catch (const std::exception& e) {
          dialogs_.show_error(std::string("Could not read the timing records: ") + e.what());
        }
      },
      true);

  // No date is selected yet, so this shows the newest one. It needs all the widgets in place, and
  // a store failure leaves the constructor as an exception.
  refresh();
}

AnalysisPanel::~AnalysisPanel() {
  // Comes first, since idle callbacks still queued hold a weak_ptr to self_ and must find it
  // expired rather than touch this.
  self_.reset();
  if (alive_.expired()) return;  // the interpreter took every window and callback with it
  // Tcl errors cannot happen for existing windows; should one, the destructor must not throw.
  try {
    tk::Interp& interp = root_.interp();
    // The parent may have been destroyed before the panel. Where it still exists, the id limits
    // the removal to the panel's own binding.
    if (interp.call({"winfo", "exists", parent_path_}) == "1") interp.unbind(parent_path_, "<Map>", map_binding_);
    if (root_.exists()) root_.destroy();
  } catch (...) {
  }
}

void AnalysisPanel::refresh() {
  // Read before any widget changes, so a failing read leaves the old list in place.
  dates_ = sorted_dates(db_, DateOrder::newest_first);
  dates_tree_({"delete", dates_tree_({"children", ""})});
  for (std::size_t i = 0; i < dates_.size(); ++i) {
    // The id holds the index into dates_, "d0" for the newest; on_date_chosen turns it back into
    // the index.
    dates_tree_({"insert", "", "end", "-id", "d" + std::to_string(i), "-text", date_label(dates_[i])});
  }
  // The records may have changed, so the history has to be worked out anew. While its tab is
  // already open no tab event will come to do it, hence the call below.
  history_current_ = false;
  if (history_tab_shown()) fill_history_when_idle();

  std::optional<Value> keep;
  for (const Value& d : dates_) {
    // Compared by value, as the index of a date moves when newer ones are recorded.
    if (selected_date_ && d == *selected_date_) keep = d;
  }
  // The list runs newest first, so front is the newest. With no dates at all, keep stays empty and
  // show_date clears the views.
  if (!keep && !dates_.empty()) keep = dates_.front();
  show_date(keep);
}

// Searches the dates read by the last refresh; one recorded since is not found.
bool AnalysisPanel::select_date(const Value& date) {
  for (const Value& d : dates_) {
    if (d == date) {
      show_date(d);
      return true;
    }
  }
  return false;
}

void AnalysisPanel::show_date(const std::optional<Value>& date) {
  // If this read throws, nothing below has run: the tables, the chart and selected_records_ keep
  // their earlier contents.
  std::vector<AnalysisRecord> records = date ? db_.view_analysis(*date) : std::vector<AnalysisRecord>{};
  selected_date_ = date;
  selected_records_ = records.size();

  // Marks the row for calls that did not come from a click, and scrolls it into view.
  for (std::size_t i = 0; i < dates_.size(); ++i) {
    if (date && dates_[i] == *date) {
      std::string id = "d" + std::to_string(i);
      dates_tree_({"selection", "set", id});
      dates_tree_({"see", id});
    }
  }
  if (!date) dates_tree_({"selection", "set", ""});

  tk::Interp& interp = root_.interp();
  records_tree_({"delete", records_tree_({"children", ""})});
  for (std::size_t i = 0; i < records.size(); ++i) {
    const AnalysisRecord& r = records[i];
    auto extra = seconds_of(r.extra_time);
    // A readable extra time above zero gets the overtime colour: 30 is tagged "over", 0 and -30
    // are not.
    records_tree_({"insert", "", "end", "-id", "r" + std::to_string(i), "-tags", extra && *extra > 0 ? "over" : "",
                   "-values",
                   tcl_list(interp, {one_line(text_of(r.title)), duration_text(r.time_given),
                                     duration_text(r.time_used), duration_text(r.extra_time)})});
  }
  // An empty day gets no totals row. The fixed id "total" cannot clash with the record rows, whose
  // ids are "r" and a number.
  if (!records.empty()) {
    records_tree_({"insert", "", "end", "-id", "total", "-tags", "total", "-values",
                   tcl_list(interp, {"Total, " + count_text(records.size(), "event", "events"),
                                     duration_text(total_seconds(records, &AnalysisRecord::time_given)),
                                     duration_text(total_seconds(records, &AnalysisRecord::time_used)),
                                     duration_text(total_seconds(records, &AnalysisRecord::extra_time))})});
  }

  // Room for every row up to a point; beyond it the table scrolls and the chart keeps its space.
  records_tree_.configure({{"-height", static_cast<int>(std::clamp<std::size_t>(records.size() + 1, 3, 9))}});
  if (date) {
    heading_.configure({{"-text", date_heading(*date)}});
  } else {
    heading_.configure({{"-text", "No timing records yet"}});
  }
  starts_.show(date ? start_log_of_date(db_, *date) : std::vector<StartLogRow>{});
  // Has to be the last use of records, which are moved into the chart. The message tells an empty
  // store from a date without records, and it is drawn only when there are no records.
  chart_.show(std::move(records), dates_.empty() ? "No timing records yet.\nEvery event of a schedule run that "
                                                   "counts for more than 10 seconds is recorded here."
                                                 : "No records for this date.");
  update_buttons();
}

void AnalysisPanel::on_date_chosen() {
  std::vector<std::string> chosen = root_.interp().split_list(dates_tree_({"selection"}));
  // The selection is empty after show_date was given no date. Two characters are the least an id
  // can have: the "d" and one digit.
  if (chosen.size() != 1 || chosen[0].size() < 2) return;
  std::size_t index = std::stoul(chosen[0].substr(1));
  // show_date sets the selection, which sends the event that leads here again. By then the date
  // equals selected_date_, and this check ends the round.
  if (index >= dates_.size() || (selected_date_ && *selected_date_ == dates_[index])) return;
  try {
    show_date(dates_[index]);
  } catch (const std::exception& e) {
    dialogs_.show_error("Could not read the records of " + date_label(dates_[index]) + ": " + e.what());
  }
}

// Called without a tab, the notebook's select returns the path of the current one.
bool AnalysisPanel::history_tab_shown() const { return views_({"select"}) == history_page_.path(); }

void AnalysisPanel::show_starts() { views_({"select", starts_.frame().path()}); }

void AnalysisPanel::show_history() {
  views_({"select", history_page_.path()});
  // Filled directly, not left to the tab event, so the table is ready on return and a failure
  // reaches the caller.
  if (!history_current_) fill_history();
}

// The dates and the day show first; the history over every record follows.
void AnalysisPanel::fill_history_when_idle() {
  // The callback gets a weak_ptr because a shared one would keep the token alive past the
  // destructor and hide that the panel is gone.
  std::weak_ptr<int> self = self_;
  root_.interp().after_idle([this, self] {
    // self has to be tested first, as the other two conditions use the panel. They are tested
    // again because the table may have been filled or the tab left in the meantime; in the latter
    // case the tab event fills it later.
    if (self.expired() || history_current_ || !history_tab_shown()) return;
    try {
      fill_history();
    } catch (const std::exception& e) {
      dialogs_.show_error(std::string("Could not read the timing records: ") + e.what());
    }
  });
}

void AnalysisPanel::fill_history() {
  std::vector<TitleHistory> histories = title_histories(db_);
  release_read_memory(db_);
  // Set after the read has succeeded; a throw above leaves the table marked as out of date.
  history_current_ = true;
  tk::Interp& interp = root_.interp();
  history_tree_({"delete", history_tree_({"children", ""})});
  for (std::size_t i = 0; i < histories.size(); ++i) {
    const TitleHistory& h = histories[i];
    // A title with 5 runs, 2 of them over, shows "2 of 5". A dash stands where a figure has no
    // value.
    history_tree_({"insert", "", "end", "-id", "h" + std::to_string(i), "-values",
                   tcl_list(interp, {one_line(h.title), std::to_string(h.runs),
                                     std::to_string(h.times_over) + " of " + std::to_string(h.runs),
                                     h.median_overrun_seconds ? duration_text(*h.median_overrun_seconds) : "\u2014",
                                     h.suggested_minutes ? std::to_string(*h.suggested_minutes) + " min" : "\u2014"})});
  }
}

// The date buttons need a chosen date, the other two a list with entries. Called at the end of
// show_date, it covers refreshes and clicks alike.
void AnalysisPanel::update_buttons() {
  set_state(delete_date_button_, selected_date_.has_value());
  set_state(export_date_button_, selected_date_.has_value());
  set_state(delete_all_button_, !dates_.empty());
  set_state(export_all_button_, !dates_.empty());
}

void AnalysisPanel::set_status(const std::string& text) { status_.configure({{"-text", text}}); }

std::string AnalysisPanel::status_text() const { return status_.cget("-text"); }

void AnalysisPanel::delete_selected_date() {
  if (!selected_date_) return;
  // A copy, so the date the user was asked about is the one deleted even if selected_date_ changes
  // while the dialog is open.
  Value date = *selected_date_;
  std::string label = date_label(date);
  if (!dialogs_.confirm("Delete the " + count_text(selected_records_, "timing record", "timing records") + " of " +
                        label + "?\n\nThis cannot be undone.")) {
    return;
  }
  // The neighbour that takes the deleted date's place in the list: the next older one, or the
  // one before when the last was deleted.
  std::optional<Value> next;
  // With the 14th, 13th and 12th listed, deleting the 13th moves on to the 12th and deleting the
  // 12th goes back to the 13th; a lone date leaves next empty. This has to run before refresh,
  // which replaces dates_.
  for (std::size_t i = 0; i < dates_.size(); ++i) {
    if (dates_[i] == date) {
      if (i + 1 < dates_.size()) next = dates_[i + 1];
      else if (i > 0) next = dates_[i - 1];
    }
  }
  try {
    // Both deletes share one commit, so a day's records and its start log go together.
    db_.in_one_commit([&] {
      db_.delete_analysis(date);
      delete_start_log(db_, date);
    });
    // Counted once the deletion has gone through and before refresh, whose failure would not undo
    // it.
    ++deletions_;
    // refresh keeps selected_date_ if it is still listed, so setting it first makes the neighbour
    // the next date shown.
    selected_date_ = next;
    refresh();
    set_status("Deleted the records of " + label + ".");
  } catch (const std::exception& e) {
    dialogs_.show_error("Could not delete the records of " + label + ": " + e.what());
  }
}

void AnalysisPanel::delete_all() {
  if (dates_.empty()) return;
  std::size_t records = 0;
  try {
    // Counted from the store, since the panel knows the number for the chosen day alone. If the
    // count fails, nothing is asked and nothing deleted.
    records = all_analysis_records(db_).size();
  } catch (const std::exception& e) {
    dialogs_.show_error(std::string("Could not read the timing records: ") + e.what());
    return;
  }
  if (!dialogs_.confirm("Delete all timing records (" + count_text(records, "record", "records") + " of " +
                        count_text(dates_.size(), "date", "dates") + ")?\n\nThis cannot be undone.")) {
    return;
  }
  try {
    db_.in_one_commit([&] {
      db_.deleteAll();
      delete_start_log(db_, std::nullopt);
    });
    ++deletions_;
    // When the chosen date is no longer found, refresh falls back to the newest date left, or to
    // the empty view when there is none.
    refresh();
    set_status("Deleted every timing record.");
  } catch (const std::exception& e) {
    dialogs_.show_error(std::string("Could not delete the timing records: ") + e.what());
  }
}

void AnalysisPanel::export_selected_date() {
  if (!selected_date_) return;
  // The count comes from the last show_date and serves the status line alone; the exported records
  // are read anew.
  export_to_file(selected_date_, "kelvo-analysis-" + file_name_part(text_of(*selected_date_)) + ".csv",
                 selected_records_);
}

void AnalysisPanel::export_all() {
  if (dates_.empty()) return;
  // The 0 is never shown: without a date, export_to_file counts the records itself.
  export_to_file(std::nullopt, "kelvo-analysis-all.csv", 0);
}

void AnalysisPanel::export_to_file(const std::optional<Value>& date, const std::string& initial_file,
                                   std::size_t records) {
  std::string what = date ? "the records of " + date_label(*date) : std::string("all timing records");
  std::optional<std::string> path = dialogs_.save_file({"Export " + what + " as CSV", initial_file});
  // Without a path nothing is written, and the status line keeps its text.
  if (!path) return;
  try {
    std::string csv = export_analysis_csv(db_, date);
    // The CSV is complete in memory before this call, so a failing read leaves an existing file as
    // it was.
    write_text_file(*path, csv);
    if (!date) records = all_analysis_records(db_).size();
    set_status("Saved " + count_text(records, "record", "records") + " to " + *path + ".");
  } catch (const std::exception& e) {
    dialogs_.show_error("Could not export " + what + ": " + e.what());
  }
}

}  // namespace kelvo::analysis
