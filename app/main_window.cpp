#include "app/main_window.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include "app/input_checks.h"
#include "app/schedule_changes.h"
#include "platform/display_loss.h"
#include "platform/window_manager.h"

#include "app/analysis/analysis_panel.h"
#include "app/analysis/dialogs.h"
#include "app/analysis/history.h"
#include "app/analysis/schedule_csv_dialogs.h"
#include "app/analysis/csv.h"

namespace kelvo::app {

// The page is in the notebook from the start; its panel is built when the tab is first chosen.
class AnalysisTab {
 public:
  explicit AnalysisTab(Notebook& notebook) : page(notebook, "ttk::frame", {{"-padding", 10}}) {}
  void build(KelvoDb& store) {
    if (!panel) panel = std::make_unique<analysis::AnalysisPanel>(page, store);
  }
  Themed page;
  std::unique_ptr<analysis::AnalysisPanel> panel;  // after the page: goes before it
};

namespace {

const char* const problem_colour = "#b00020";
constexpr int summary_period_ms = 15000;  // the end time follows the clock to the minute
constexpr int retry_period_ms = 3000;     // unwritten analysis records are tried again

std::string quoted(const std::string& text) { return "“" + text + "”"; }

std::string event_row_id(std::size_t index) { return "row" + std::to_string(index); }

}  // namespace

MainWindow::MainWindow(tk::Toplevel window, KelvoDb& store, std::string database, Notices& notices,
                       platform::ScreenLayout screens)
    : window_(std::move(window)),
      store_(store),
      database_(std::move(database)),
      notices_(notices),
      screens_(std::move(screens)) {
  try {
    build();
  } catch (...) {
    // No destructor runs for a half-built window: nothing may be left that calls into it.
    take_down();
    throw;
  }
}

void MainWindow::take_down() noexcept {
  tk::Interp& interp = window_.interp();
  interp.after_cancel(summary_tick_);
  interp.after_cancel(retry_tick_);
  try {
    for (const auto& [sequence, id] : window_bindings_) window_.unbind(sequence, id);
    interp.call({"wm", "protocol", window_.path(), "WM_DELETE_WINDOW", ""});
    // The window's widgets go, and with them their bindings and commands.
    for (const std::string& child : interp.split_list(interp.call({"winfo", "children", window_.path()}))) {
      interp.call({"destroy", child});
    }
  } catch (const tk::TclError& e) {
    // The window itself is gone: so is everything that was bound on it.
    std::fprintf(stderr, "kelvo: while taking down the main window: %s\n", e.what());
  }
}

void MainWindow::build() {
  tk::Interp& interp = window_.interp();
  window_.title("Kelvo");
  // Small enough for a 1024x768 monitor, large enough for every button of both tabs.
  interp.call({"wm", "minsize", window_.path(), 900, 520});
  summary_ = std::make_unique<tk::StringVar>(interp);
  status_ = std::make_unique<tk::StringVar>(interp);
  search_text_ = std::make_unique<tk::StringVar>(interp);

  Themed outer(window_, "ttk::frame", {{"-padding", 8}});
  notebook_ = std::make_unique<Notebook>(outer);
  notebook_->pack({{"-fill", "both"}, {"-expand", 1}});
  schedules_page_ = std::make_unique<Themed>(*notebook_, "ttk::frame", tk::Options{{"-padding", 10}});
  settings_page_ = std::make_unique<Themed>(*notebook_, "ttk::frame", tk::Options{{"-padding", 10}});
  notebook_->add(*schedules_page_, {{"-text", "Schedules"}, {"-underline", 0}});
  notebook_->add(*settings_page_, {{"-text", "Settings"}, {"-underline", 1}});
  interp.call({"ttk::notebook::enableTraversal", notebook_->path()});
  notebook_->bind("<<NotebookTabChanged>>", [this](const tk::Event&) {
    const std::string shown = notebook_->selected();
    // The other tabs are built when first chosen: a start-up does not wait for tabs not shown.
    if (shown == settings_page_->path()) {
      // The displays as they are now: one may have come or gone since the tab was last shown.
      timer_monitors();
      settings_panel().show_screens(screens_);
    }
    if (analysis_ && shown == analysis_->page.path()) guarded([this] { analysis_->build(store_); });
    // Back on the schedules after records were deleted in the Analysis tab.
    if (shown != schedules_page_->path() || !analysis_panel() ||
        analysis_panel()->deletions() == analysis_deletions_) {
      return;
    }
    analysis_deletions_ = analysis_panel()->deletions();
    past_runs_.forget();
    guarded([this] { show_events(); });
  });

  build_schedules_tab(*schedules_page_);
  build_analysis_tab();
  // The presentation window enabled by default whatever the displays now (see open_store).
  start_settings_ = load_settings(store_, true);
  for (const char* name : {"selected_theme", "timer_foreground"}) {
    if (!SettingsPanel::is_colour(interp, setting_value(start_settings_, name)))
      set_setting(start_settings_, name, setting_value(DisplaySettings{}, name));
  }
  // The pages are in the resource folder, the working folder by now.
  guarded([&] { sharing_ = std::make_unique<Sharing>(store_, interp, "share"); });
  build_bar();  // packed before the notebook, so a small window shrinks the notebook, not the bar
  outer.pack({{"-fill", "both"}, {"-expand", 1}});
  bind_keys();

  // The past runs read years of records for the titles shown: they follow the first paint of the
  // events table (its redraw waits for idle, as does this), so the window shows without waiting.
  auto painted = std::make_shared<std::string>();
  *painted = interp.bind(event_table_->path(), "<Expose>", [this, painted](const tk::Event&) {
    window_.interp().unbind(event_table_->path(), "<Expose>", *painted);
    std::weak_ptr<int> alive = alive_;
    window_.interp().after_idle([this, alive] {
      if (alive.expired() || closed_) return;
      past_runs_shown_ = true;
      if (!searching_) guarded([this] { show_events(); });
    });
  }, true);
  reload_schedules();
  seen_version_ = store_.data_version();
  refresh_summary();
  show_status("Database: " + database_);
  take_in_journal();
  if (!schedule_names_.empty()) schedule_list_->focus();
}

MainWindow::~MainWindow() {
  tk::Interp& interp = window_.interp();
  interp.after_cancel(summary_tick_);
  interp.after_cancel(retry_tick_);
  store_.pending_records().written_now = nullptr;  // the store outlives this window
  alive_.reset();
  dialog_.reset();
  analysis_.reset();
  // The timers' own destructors cancel their ticks and close what teardown did not.
  timer_.reset();
  impromptu_.reset();
  // The window's bindings point here: it goes with this object.
  if (!closed_) {
    try {
      window_.destroy();
    } catch (const tk::TclError&) {
      // Already gone with its interpreter's root.
    }
  }
}

std::string MainWindow::default_geometry() const {
  // The window's natural size: the tables' columns at their widths, the labels whole.
  tk::Interp& interp = window_.interp();
  interp.update_idletasks();
  int width = std::max(1040, std::stoi(interp.call({"winfo", "reqwidth", window_.path()})));
  int height = std::max(640, std::stoi(interp.call({"winfo", "reqheight", window_.path()})));
  return std::to_string(width) + "x" + std::to_string(height);
}

template <class F>
void MainWindow::guarded(F&& f) {
  try {
    f();
  } catch (const SQLite::Exception& e) {
    notices_.error("Kelvo", "The schedule store could not be read.",
                   std::string(e.what()) + "\n\nDatabase: " + database_);
  }
}

void MainWindow::build_schedules_tab(const tk::Widget& page) {
  tk::Interp& interp = page.interp();
  Themed left(page, "ttk::labelframe", {{"-text", "Schedules"}, {"-padding", 8}});
  left.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", "0 10"}});
  events_frame_ = std::make_unique<Themed>(page, "ttk::labelframe", tk::Options{{"-text", "Events"}, {"-padding", 8}});
  events_frame_->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "nsew"}});
  interp.call({"grid", "columnconfigure", page.path(), 1, "-weight", 1});
  interp.call({"grid", "rowconfigure", page.path(), 0, "-weight", 1});

  schedule_list_ = std::make_unique<Treeview>(
      left, tk::Options{{"-columns", "name"}, {"-show", "tree"}, {"-selectmode", "browse"}, {"-height", 12}});
  schedule_list_->column("#0", {{"-width", 0}, {"-stretch", 0}});
  schedule_list_->column("name", {{"-width", 200}});
  schedule_list_->grid({{"-row", 0}, {"-column", 0}, {"-columnspan", 3}, {"-sticky", "nsew"}});
  interp.call({"grid", "rowconfigure", left.path(), 0, "-weight", 1});
  tk::Button add_schedule(left, [this] { new_schedule(); }, {{"-text", "New…"}});
  tk::Button rename(left, [this] { rename_schedule(); }, {{"-text", "Rename…"}});
  tk::Button remove(left, [this] { delete_schedule(); }, {{"-text", "Delete"}});
  int column = 0;
  for (tk::Button* b : {&add_schedule, &rename, &remove}) {
    interp.call({"grid", b->path(), "-row", 1, "-column", column++, "-pady", "8 0", "-sticky", "we", "-padx", 1});
  }
  // Schedules to and from CSV files (title,minutes).
  tk::Button import_csv(left,
                        [this] {
                          analysis::Dialogs dialogs = analysis::with_tk_defaults({}, window_);
                          std::optional<std::string> file;  // remembered to name its separator
                          dialogs.open_file = [ask = dialogs.open_file, &file](const analysis::FileRequest& r) {
                            return file = ask(r);
                          };
                          std::optional<std::string> made;
                          if (store_write("import the schedule",
                                          [&] { made = analysis::import_schedule_with_dialog(dialogs, store_); }) &&
                              made) {
                            guarded([&] { reload_schedules(*made); });
                            std::ifstream in(*file, std::ios::binary);
                            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                            show_status("Schedule " + quoted(*made) + " imported (fields separated by " +
                                        analysis::separator_name(analysis::csv_separator(text)) + ").");
                          }
                        },
                        {{"-text", "Import CSV…"}});
  tk::Button export_csv(left,
                        [this] {
                          if (current_schedule_.empty()) return;
                          analysis::Dialogs dialogs = analysis::with_tk_defaults({}, window_);
                          guarded([&] { analysis::export_schedule_with_dialog(dialogs, store_, current_schedule_); });
                        },
                        {{"-text", "Export CSV…"}});
  interp.call({"grid", import_csv.path(), "-row", 2, "-column", 0, "-columnspan", 2, "-pady", "4 0", "-sticky", "we",
               "-padx", 1});
  interp.call({"grid", export_csv.path(), "-row", 2, "-column", 2, "-pady", "4 0", "-sticky", "we", "-padx", 1});
  Themed schedule_keys(left, "ttk::label",
                       {{"-text", "Ctrl+N new · F2 rename · Del delete"}, {"-foreground", "#555555"}});
  schedule_keys.grid({{"-row", 3}, {"-column", 0}, {"-columnspan", 3}, {"-sticky", "w"}, {"-pady", "4 0"}});

  Themed search_row(*events_frame_, "ttk::frame");
  search_row.grid({{"-row", 0}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "we"}, {"-pady", "0 6"}});
  Themed search_caption(search_row, "ttk::label", {{"-text", "Search"}});
  search_caption.pack({{"-side", "left"}, {"-padx", "0 6"}});
  search_entry_ =
      std::make_unique<Entry>(search_row, tk::Options{{"-textvariable", search_text_->name()}, {"-width", 28}});
  search_entry_->pack({{"-side", "left"}});
  tk::Button find(search_row, [this] { search(search_text_->get()); }, {{"-text", "Find"}});
  find.pack({{"-side", "left"}, {"-padx", "6 0"}});
  Themed search_hint(search_row, "ttk::label",
                     {{"-text", "a whole title or minutes (Ctrl+F)"}, {"-foreground", "#555555"}});
  search_hint.pack({{"-side", "left"}, {"-padx", "8 0"}});

  event_table_ = std::make_unique<Treeview>(
      *events_frame_, tk::Options{{"-columns", tcl_list(interp, {"position", "title", "minutes", "schedule", "history"})},
                                  {"-displaycolumns", tcl_list(interp, {"position", "title", "minutes", "history"})},
                                  {"-show", "headings"},
                                  {"-selectmode", "browse"},
                                  {"-height", 12}});
  event_table_->heading("position", {{"-text", "#"}});
  event_table_->heading("title", {{"-text", "Title"}, {"-anchor", "w"}});
  event_table_->heading("minutes", {{"-text", "Minutes"}});
  event_table_->heading("schedule", {{"-text", "Schedule"}, {"-anchor", "w"}});
  event_table_->heading("history", {{"-text", "Past runs"}, {"-anchor", "w"}});
  event_table_->column("position", {{"-width", 44}, {"-stretch", 0}, {"-anchor", "e"}});
  event_table_->column("title", {{"-width", 220}});
  event_table_->column("minutes", {{"-width", 80}, {"-stretch", 0}, {"-anchor", "e"}});
  event_table_->column("schedule", {{"-width", 140}});
  // Wide enough for the longest "Past runs" text, with numbers of three digits.
  const int history_width = std::stoi(interp.call(
      {"font", "measure", "TkDefaultFont", "ran over 999 of 999 times, by 999:59 (median); suggested 999 min"}));
  event_table_->column("history", {{"-width", history_width + 16}, {"-stretch", 0}});
  event_table_->grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}});
  Themed scroll(*events_frame_, "ttk::scrollbar",
                {{"-orient", "vertical"}, {"-command", event_table_->path() + " yview"}});
  scroll.grid({{"-row", 1}, {"-column", 1}, {"-sticky", "ns"}});
  event_table_->configure({{"-yscrollcommand", scroll.path() + " set"}});
  interp.call({"grid", "columnconfigure", events_frame_->path(), 0, "-weight", 1});
  interp.call({"grid", "rowconfigure", events_frame_->path(), 1, "-weight", 1});

  Themed event_buttons(*events_frame_, "ttk::frame");
  event_buttons.grid({{"-row", 2}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "we"}, {"-pady", "8 0"}});
  tk::Button add(event_buttons, [this] { add_event(); }, {{"-text", "Add…"}});
  tk::Button edit(event_buttons, [this] { edit_event(); }, {{"-text", "Edit…"}});
  tk::Button remove_event(event_buttons, [this] { delete_event(); }, {{"-text", "Delete"}});
  tk::Button move(event_buttons, [this] { move_event(); }, {{"-text", "Move to…"}});
  for (tk::Button* b : {&add, &edit, &remove_event, &move}) b->pack({{"-side", "left"}, {"-padx", "0 4"}});
  Themed event_keys(
      *events_frame_, "ttk::label",
      {{"-text", "Ins add · Return edit · Del delete · Ctrl+M move · Esc ends a search"}, {"-foreground", "#555555"}});
  event_keys.grid({{"-row", 3}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "w"}, {"-pady", "4 0"}});
  Themed total(*events_frame_, "ttk::label", {{"-textvariable", summary_->name()}, {"-font", "TkHeadingFont"}});
  total.grid({{"-row", 4}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "w"}, {"-pady", "6 0"}});

  schedule_list_->bind("<<TreeviewSelect>>", [this](const tk::Event&) {
    std::vector<std::string> chosen = schedule_list_->selection();
    if (chosen.empty()) return;
    std::size_t index = std::stoul(chosen.front().substr(1));
    if (index >= schedule_names_.size()) return;
    if (!searching_ && schedule_names_[index] == current_schedule_) return;
    searching_ = false;
    current_schedule_ = schedule_names_[index];
    guarded([&] { show_events(); });
  });
  schedule_list_->bind("<Insert>", [this](const tk::Event&) { new_schedule(); });
  schedule_list_->bind("<F2>", [this](const tk::Event&) { rename_schedule(); });
  schedule_list_->bind("<Delete>", [this](const tk::Event&) { delete_schedule(); });
  schedule_list_->bind("<Return>", [this](const tk::Event&) {
    event_table_->focus();
    std::vector<std::string> rows = event_table_->items();
    if (!rows.empty() && event_table_->selection().empty()) event_table_->select(rows.front());
  });
  event_table_->bind("<Insert>", [this](const tk::Event&) { add_event(); });
  event_table_->bind("<Return>", [this](const tk::Event&) { edit_event(); });
  event_table_->bind("<KP_Enter>", [this](const tk::Event&) { edit_event(); });
  event_table_->bind("<F2>", [this](const tk::Event&) { edit_event(); });
  event_table_->bind("<Double-Button-1>", [this](const tk::Event&) { edit_event(); });
  event_table_->bind("<Delete>", [this](const tk::Event&) { delete_event(); });
  event_table_->bind("<Escape>", [this](const tk::Event&) {
    if (searching_) leave_search();
  });
  search_entry_->bind("<Return>", [this](const tk::Event&) { search(search_text_->get()); });
  search_entry_->bind("<KP_Enter>", [this](const tk::Event&) { search(search_text_->get()); });
  search_entry_->bind("<Escape>", [this](const tk::Event&) { leave_search(); });
}

void MainWindow::build_analysis_tab() {
  analysis_ = std::make_unique<AnalysisTab>(*notebook_);
  notebook_->insert(1, analysis_->page, {{"-text", "Analysis"}, {"-underline", 0}});
}

SettingsPanel& MainWindow::settings_panel() {
  if (!settings_) {
    settings_ = std::make_unique<SettingsPanel>(
        *settings_page_, store_,
        [this](const std::string& what, const std::function<void()>& change) { return store_write(what, change); },
        start_settings_, screens_);
    if (sharing_) sharing_panel_ = std::make_unique<SharingPanel>(*settings_page_, 3, *sharing_);
  }
  return *settings_;
}

analysis::AnalysisPanel* MainWindow::analysis_panel() { return analysis_ ? analysis_->panel.get() : nullptr; }

const DisplaySettings& MainWindow::saved_settings() const { return settings_ ? settings_->saved() : start_settings_; }

void MainWindow::build_bar() {
  Themed bar(window_, "ttk::frame", {{"-padding", "8 0 8 8"}});
  bar.pack({{"-fill", "x"}, {"-side", "bottom"}});
  run_button_ = std::make_unique<tk::Button>(
      bar, [this] { run(); }, tk::Options{{"-text", "▶  RUN   F5"}, {"-width", 14}});
  run_button_->pack({{"-side", "left"}});
  impromptu_button_ = std::make_unique<tk::Button>(
      bar, [this] { impromptu(); }, tk::Options{{"-text", "IMPROMPTU   F6"}, {"-width", 16}});
  impromptu_button_->pack({{"-side", "left"}, {"-padx", "6 0"}});
  status_label_ = std::make_unique<Themed>(bar, "ttk::label", tk::Options{{"-textvariable", status_->name()}});
  status_label_->pack({{"-side", "left"}, {"-padx", "12 0"}, {"-fill", "x"}, {"-expand", 1}});
  Themed quit_hint(bar, "ttk::label", {{"-text", "Ctrl+Q quit"}, {"-foreground", "#555555"}});
  quit_hint.pack({{"-side", "right"}});
}

void MainWindow::bind_keys() {
  auto on = [this](std::string_view sequence, std::function<void()> action) {
    window_bindings_.emplace_back(
        sequence, window_.bind(
                      sequence, [action = std::move(action)](const tk::Event&) { action(); }, true));
  };
  on("<F5>", [this] { run(); });
  on("<Control-r>", [this] { run(); });
  on("<F6>", [this] { impromptu(); });
  on("<Control-i>", [this] { impromptu(); });
  on("<Control-n>", [this] { new_schedule(); });
  on("<Control-m>", [this] { move_event(); });
  on("<Control-f>", [this] {
    notebook_->select(*schedules_page_);
    search_entry_->focus();
    search_entry_->select_all();
  });
  // The timers bind the same keys.
  for (const std::string& sequence : platform::quit_keys(window_.interp())) {
    window_bindings_.emplace_back(sequence, window_.bind(
                                                sequence, [this](const tk::Event& event) { destroy_window1(&event); },
                                                true));
  }
  window_.protocol("WM_DELETE_WINDOW", [this] { destroy_window1(); });
  // Coming back to the window: what another window wrote on the file in the meantime shows.
  window_bindings_.emplace_back("<FocusIn>", window_.bind(
                                                  "<FocusIn>",
                                                  [this](const tk::Event&) {
                                                    try {
                                                      catch_up();
                                                    } catch (const SQLite::Exception&) {
                                                      // Held by another program: no message at each
                                                      // focus; the next write reports it.
                                                    }
                                                  },
                                                  true));
}

void MainWindow::show_status(const std::string& text, bool problem) {
  if (closed_) return;
  pending_status_ = false;  // a line about records not yet written sets it again after this
  status_->set(text);
  status_label_->configure({{"-foreground", problem ? problem_colour : ""}});
}

void MainWindow::background_error(const std::string& message, const std::string& info) {
  std::fprintf(stderr, "kelvo: %s\n", message.c_str());
  if (!info.empty() && info != message) std::fprintf(stderr, "%s\n", info.c_str());
  // The status line, not a dialog: a failing tick repeats, and dialogs would stack.
  show_status("Error: " + message, true);
}

bool MainWindow::store_write(const std::string& what, const std::function<void()>& change) {
  write_unwritten_records();
  try {
    catch_up();
    change();
    return true;
  } catch (const SQLite::Exception& e) {
    notices_.error("Kelvo", "Could not " + what + ": the schedule store refused the change.",
                   std::string(e.what()) + "\n\nNothing stored before was changed.\nDatabase: " + database_);
    try {
      reload_schedules(current_schedule_);  // a change made in part (a rename) shows as it is
    } catch (const SQLite::Exception&) {
      // Still failing: the window keeps showing what it showed, which is what is stored.
    }
    return false;
  }
}

bool MainWindow::catch_up() {
  if (closed_) return false;
  const std::int64_t version = store_.data_version();
  if (version == seen_version_) return false;
  seen_version_ = version;
  past_runs_.forget();  // the other window may have recorded runs
  if (searching_) {
    search(search_text_->get());
  } else {
    reload_schedules(current_schedule_);  // the selection stays where it still exists
  }
  return true;
}

void MainWindow::gone_elsewhere(const std::string& what) {
  guarded([this] {
    seen_version_ = store_.data_version();
    reload_schedules(current_schedule_);
  });
  notices_.error("Kelvo", what + " was changed or deleted elsewhere; the list now shows the file as it is.",
                 "Nothing was stored.\nDatabase: " + database_);
}

bool MainWindow::schedule_exists(const std::string& name) {
  try {
    return !store_.view(name).empty();
  } catch (const SQLite::Exception&) {
    return true;  // a store that cannot say: the write meets the same failure and reports it
  }
}

void MainWindow::reload_schedules(const std::string& select) {
  std::vector<CategoryRecord> categories = store_.load_categories();
  schedule_names_.clear();
  for (const CategoryRecord& c : categories) schedule_names_.push_back(c.category.display());
  show_schedule_list(select.empty() ? current_schedule_ : select);
}

void MainWindow::show_schedule_list(const std::string& select) {
  schedule_list_->clear();
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < schedule_names_.size(); ++i) {
    schedule_list_->insert("s" + std::to_string(i), {schedule_names_[i]});
    if (schedule_names_[i] == select) chosen = i;
  }
  searching_ = false;
  event_table_->configure({{"-displaycolumns", tcl_list(window_.interp(), {"position", "title", "minutes", "history"})}});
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
  std::optional<EventRecord> before = selected_event();
  if (!select && before && before->category.display() == current_schedule_) select = before->id;
  shown_events_ = current_schedule_.empty() ? std::vector<EventRecord>{} : store_.view(current_schedule_);
  event_table_->clear();
  std::string chosen;
  for (std::size_t i = 0; i < shown_events_.size(); ++i) {
    const EventRecord& e = shown_events_[i];
    event_table_->insert(event_row_id(i),
                         {std::to_string(i + 1), e.title.display(), e.time.display(), e.category.display(),
                          history_text(e.title)});
    if (select && e.id == *select) chosen = event_row_id(i);
  }
  past_runs_.release_memory();
  if (chosen.empty() && !shown_events_.empty()) chosen = event_row_id(0);
  if (!chosen.empty()) event_table_->select(chosen);
  events_frame_->configure(
      {{"-text", current_schedule_.empty() ? std::string("Events") : "Events of " + quoted(current_schedule_)}});
  refresh_summary();
}

void MainWindow::refresh_summary() {
  window_.interp().after_cancel(summary_tick_);
  if (closed_) return;
  if (searching_) {
    summary_->set(std::to_string(shown_events_.size()) +
                  (shown_events_.size() == 1 ? " event found" : " events found"));
  } else if (shown_events_.empty()) {
    summary_->set(schedule_names_.empty() ? "No schedules yet: Ctrl+N makes one." : "");
  } else {
    summary_->set(schedule_summary(total_minutes(shown_events_), std::time(nullptr)));
  }
  std::weak_ptr<int> alive = alive_;
  summary_tick_ = window_.interp().after(summary_period_ms, [this, alive] {
    if (!alive.expired()) refresh_summary();
  });
}

std::vector<std::vector<std::string>> MainWindow::event_rows() {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& item : event_table_->items()) {
    std::vector<std::string> values = event_table_->values(item);
    values.resize(4);
    rows.push_back(values);
  }
  return rows;
}

std::vector<std::string> MainWindow::event_history_texts() {
  std::vector<std::string> texts;
  for (const std::string& item : event_table_->items()) {
    std::vector<std::string> values = event_table_->values(item);
    texts.push_back(values.size() > 4 ? values[4] : std::string());
  }
  return texts;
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

void MainWindow::select_event(const Value& id) {
  for (std::size_t i = 0; i < shown_events_.size(); ++i) {
    if (shown_events_[i].id == id) event_table_->select(event_row_id(i));
  }
}

std::optional<EventRecord> MainWindow::selected_event() {
  std::vector<std::string> chosen = event_table_->selection();
  if (chosen.empty()) return std::nullopt;
  std::size_t index = std::stoul(chosen.front().substr(3));
  if (index >= shown_events_.size()) return std::nullopt;
  return shown_events_[index];
}

void MainWindow::open_dialog(const std::string& title, const std::string& intro, std::vector<FormField> fields,
                             const std::string& ok_text, FormDialog::Accept accept) {
  if (dialog_ || closed_) return;
  std::weak_ptr<int> alive = alive_;
  dialog_ =
      std::make_unique<FormDialog>(window_, title, intro, std::move(fields), ok_text, std::move(accept), [this, alive] {
        // Released once the dialog's own callback has returned.
        window_.interp().after_idle([this, alive] {
          if (!alive.expired()) dialog_.reset();
        });
      });
}

void MainWindow::new_schedule() {
  open_dialog("New schedule", "A schedule starts with its first event; add more once it is made.",
              {{"Schedule name", ""}, {"First event", ""}, {"Minutes", "5", FormField::Kind::minutes}}, "Create",
              [this](const std::vector<std::string>& v) -> std::string {
                std::string name = trimmed(v[0]);
                if (std::string problem = schedule_name_problem(name); !problem.empty()) return problem;
                for (const std::string& existing : schedule_names_) {
                  if (existing == name) return "There is a schedule named " + quoted(name) + " already.";
                }
                if (std::string problem = title_problem(v[1]); !problem.empty()) return problem;
                if (std::string problem = minutes_problem(v[2]); !problem.empty()) return problem;
                if (!store_write("make the schedule", [&] { store_.add(trimmed(v[1]), *parse_minutes(v[2]), name); })) {
                  return "Not stored: the schedule store refused it.";
                }
                guarded([&] { reload_schedules(name); });
                show_status("Schedule " + quoted(name) + " made.");
                return {};
              });
}

void MainWindow::rename_schedule() {
  if (current_schedule_.empty() || searching_) return;
  std::string old_name = current_schedule_;
  open_dialog("Rename schedule", "", {{"New name", old_name}}, "Rename",
              [this, old_name](const std::vector<std::string>& v) -> std::string {
                std::string name = trimmed(v[0]);
                if (std::string problem = schedule_name_problem(name); !problem.empty()) return problem;
                if (name == old_name) return {};
                for (const std::string& existing : schedule_names_) {
                  if (existing == name) return "There is a schedule named " + quoted(name) + " already.";
                }
                std::size_t moved = 0;  // all events in one commit, or none
                if (!store_write("rename the schedule",
                                 [&] { moved = app::rename_schedule(store_, old_name, name); })) {
                  return "Not renamed: the schedule store refused the change.";
                }
                if (moved == 0) {
                  gone_elsewhere("The schedule " + quoted(old_name));
                  return {};
                }
                guarded([&] { reload_schedules(name); });
                show_status("Schedule renamed to " + quoted(name) + ".");
                return {};
              });
}

void MainWindow::delete_schedule() {
  if (current_schedule_.empty() || searching_ || dialog_) return;
  std::string name = current_schedule_;
  std::size_t count = shown_events_.size();
  if (!notices_.confirm("Delete schedule", "Delete the schedule " + quoted(name) + " and its " + std::to_string(count) +
                                               (count == 1 ? " event?" : " events?"))) {
    return;
  }
  int removed = 0;
  if (!store_write("delete the schedule", [&] { removed = store_.delete_category(name); })) return;
  if (removed == 0) {
    gone_elsewhere("The schedule " + quoted(name));
    return;
  }
  std::string next;
  for (const std::string& existing : schedule_names_) {
    if (existing == name) break;
    next = existing;
  }
  guarded([&] { reload_schedules(next); });
  show_status("Schedule " + quoted(name) + " deleted.");
  schedule_list_->focus();
}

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
                  guarded([this] { reload_schedules(current_schedule_); });
                  show_status("Nothing stored: the schedule " + quoted(schedule) + " is gone.", true);
                  return {};
                }
                if (!store_write("add the event", [&] { store_.add(trimmed(v[0]), *parse_minutes(v[1]), schedule); })) {
                  return "Not stored: the schedule store refused it.";
                }
                current_schedule_ = schedule;
                guarded([&] {
                  show_events();
                  if (!shown_events_.empty()) select_event(shown_events_.back().id);
                });
                event_table_->focus();
                return {};
              });
}

void MainWindow::edit_event() {
  std::optional<EventRecord> chosen = selected_event();
  if (!chosen) return;
  Value id = chosen->id;
  open_dialog("Edit event", "",
              {{"Title", chosen->title.display()}, {"Minutes", chosen->time.display(), FormField::Kind::minutes}},
              "Save",
              [this, id, shown_title = chosen->title.display()](const std::vector<std::string>& v) -> std::string {
                if (std::string problem = title_problem(v[0]); !problem.empty()) return problem;
                if (std::string problem = minutes_problem(v[1]); !problem.empty()) return problem;
                int changed = 0;
                if (!store_write("change the event",
                                 [&] { changed = store_.update(id, trimmed(v[0]), *parse_minutes(v[1])); })) {
                  return "Not stored: the schedule store refused it.";
                }
                if (changed == 0) {
                  gone_elsewhere("The event " + quoted(shown_title));
                  return {};
                }
                if (searching_) {
                  search(search_text_->get());
                } else {
                  guarded([&] { show_events(id); });
                }
                select_event(id);
                event_table_->focus();
                return {};
              });
}

void MainWindow::delete_event() {
  std::optional<EventRecord> chosen = selected_event();
  if (!chosen || dialog_) return;
  std::string schedule = chosen->category.display();
  bool last = false;
  try {
    last = store_.view(schedule).size() <= 1;
  } catch (const SQLite::Exception&) {
    // Unknown here; the delete below meets the same failure and reports it.
  }
  std::string question = "Delete the event " + quoted(chosen->title.display()) + "?";
  if (last) question += " It is the last event of " + quoted(schedule) + ", so the schedule goes with it.";
  if (!notices_.confirm("Delete event", question)) return;
  // The neighbour below (or above) keeps the selection.
  std::optional<Value> next;
  for (std::size_t i = 0; i < shown_events_.size(); ++i) {
    if (shown_events_[i].id == chosen->id) {
      if (i + 1 < shown_events_.size())
        next = shown_events_[i + 1].id;
      else if (i > 0)
        next = shown_events_[i - 1].id;
    }
  }
  int deleted = 0;
  if (!store_write("delete the event", [&] { deleted = store_.delete_(chosen->id); })) return;
  if (deleted == 0) {
    gone_elsewhere("The event " + quoted(chosen->title.display()));
    return;
  }
  if (searching_) {
    search(search_text_->get());
  } else if (last) {
    guarded([&] { reload_schedules(); });
  } else {
    guarded([&] { show_events(next); });
  }
  event_table_->focus();
}

void MainWindow::move_event() {
  std::optional<EventRecord> chosen = selected_event();
  if (!chosen) return;
  std::string from = chosen->category.display();
  std::vector<std::string> others;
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
                if (to == from) return {};
                int moved = 0;
                if (!store_write("move the event", [&] { moved = store_.save(to, id); })) {
                  return "Not moved: the schedule store refused it.";
                }
                if (moved == 0) {
                  gone_elsewhere("The event " + quoted(title));
                  return {};
                }
                if (searching_) {
                  search(search_text_->get());
                } else {
                  guarded([&] { reload_schedules(from); });
                }
                show_status("Moved to " + quoted(to) + ".");
                return {};
              });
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
    shown_events_ = store_.search(Value(wanted), minutes ? Value(*minutes) : Value());
    searching_ = true;
    event_table_->clear();
    for (std::size_t i = 0; i < shown_events_.size(); ++i) {
      const EventRecord& e = shown_events_[i];
      event_table_->insert(event_row_id(i),
                           {std::to_string(i + 1), e.title.display(), e.time.display(), e.category.display(),
                          history_text(e.title)});
    }
    past_runs_.release_memory();
    event_table_->configure(
        {{"-displaycolumns", tcl_list(window_.interp(), {"position", "title", "minutes", "schedule", "history"})}});
    if (!shown_events_.empty()) event_table_->select(event_row_id(0));
    events_frame_->configure({{"-text", "Found for " + quoted(wanted)}});
    refresh_summary();
  });
  if (!shown_events_.empty()) event_table_->focus();
}

void MainWindow::leave_search() {
  std::optional<EventRecord> chosen = searching_ ? selected_event() : std::nullopt;
  searching_ = false;
  search_text_->set("");
  guarded([&] {
    reload_schedules(chosen ? chosen->category.display() : current_schedule_);
    if (chosen) select_event(chosen->id);
  });
  event_table_->configure({{"-displaycolumns", tcl_list(window_.interp(), {"position", "title", "minutes", "history"})}});
  event_table_->focus();
}

std::optional<RunArguments> MainWindow::run_arguments() {
  std::optional<EventRecord> chosen = selected_event();
  std::string schedule = chosen ? chosen->category.display() : current_schedule_;
  if (schedule.empty()) return std::nullopt;
  return build_run_arguments(store_, schedule, chosen ? std::optional<Value>(chosen->id) : std::nullopt,
                             screens_.main.width, screens_.main.height, saved_settings(),
                             iso_date(std::time(nullptr)));
}

bool MainWindow::run_enabled() { return run_button_->cget("-state") != "disabled"; }

void MainWindow::set_run_buttons() {
  if (closed_) return;
  bool open = (timer_ && timer_->timer_exists) || (impromptu_ && quicktimer::impromptu_exists);
  // ttk's "active" is only the look under the mouse: an enabled button is "normal".
  for (tk::Button* b : {run_button_.get(), impromptu_button_.get()}) {
    b->configure({{"-state", open ? tk::DISABLED : tk::NORMAL}});
  }
}

std::optional<TimerMonitors> MainWindow::timer_monitors() {
  return platform::timer_monitors(window_.interp(), saved_settings().extend_screen, &screens_);
}

void MainWindow::run() {
  if (closed_ || dialog_ || (timer_ && timer_->timer_exists) || (impromptu_ && quicktimer::impromptu_exists)) return;
  timer_monitors();  // the main display's size as it is now, for the timer's own arguments
  std::optional<RunArguments> args;
  guarded([&] { args = run_arguments(); });
  if (!args) {
    show_status("Nothing to run: make a schedule with an event first.", true);
    return;
  }
  write_unwritten_records();
  timer_.reset();  // a finished timer not yet released
  const DisplaySettings& s = args->settings;
  for (tk::Button* b : {run_button_.get(), impromptu_button_.get()}) b->configure({{"-state", tk::DISABLED}});
  try {
    timer_ = std::make_unique<TimerScreenOne>(
        args->selected_row, args->schedule, args->screen_width, args->screen_height, s.selected_theme, s.selected_font,
        s.selected_labels, s.selected_mode, s.time_up_text, s.timer_foreground, s.flash_time_up, s.time_up_sign,
        s.enable_sound, s.sound_begins_int, s.extend_screen, args->date, store_, *this);
    timer_->show_paused = s.show_paused == "Yes";
    timer_->show_stages(stages_of(s));
    if (sharing_) sharing_->attach(*timer_);
    show_status("Running " + quoted(args->schedule.front()[4].display()) + ".");
  } catch (const std::exception& e) {
    timer_.reset();
    set_run_buttons();
    notices_.error("Kelvo", "The timer could not start.", e.what());
  }
}

void MainWindow::impromptu() {
  if (closed_ || dialog_ || (timer_ && timer_->timer_exists) || (impromptu_ && quicktimer::impromptu_exists)) return;
  const DisplaySettings& s = saved_settings();
  timer_monitors();  // the main display's size as it is now, for the timer's own arguments
  impromptu_.reset();
  for (tk::Button* b : {run_button_.get(), impromptu_button_.get()}) b->configure({{"-state", tk::DISABLED}});
  try {
    impromptu_ = std::make_unique<ImpromptuScreenOne>(screens_.main.width, screens_.main.height, s.selected_theme,
                                                      s.selected_font, s.selected_mode, s.time_up_text,
                                                      s.timer_foreground, s.flash_time_up, s.time_up_sign,
                                                      s.enable_sound, s.sound_begins_int, s.extend_screen, *this);
    impromptu_->show_paused = s.show_paused == "Yes";
    impromptu_->show_stages(stages_of(s));
    show_status("Impromptu timer: Up and Down set the minutes, space starts.");
  } catch (const std::exception& e) {
    impromptu_.reset();
    set_run_buttons();
    notices_.error("Kelvo", "The impromptu timer could not start.", e.what());
  }
}

void MainWindow::run_button_state(std::string_view state) {
  if (closed_) return;
  past_runs_.forget();  // a closing timer has just recorded its events
  if (state == tk::DISABLED) {
    for (tk::Button* b : {run_button_.get(), impromptu_button_.get()}) b->configure({{"-state", tk::DISABLED}});
  } else {
    set_run_buttons();
  }
  // The closing timer is still inside its own teardown: release it only once that returned.
  std::weak_ptr<int> alive = alive_;
  window_.interp().after_idle([this, alive] {
    if (!alive.expired()) release_closed_timers();
  });
}

void MainWindow::release_closed_timers() {
  if (timer_ && !timer_->timer_exists) {
    timer_.reset();
    if (!closed_) show_status("Timer closed.");
  }
  if (impromptu_ && !quicktimer::impromptu_exists) impromptu_.reset();
  write_unwritten_records();
  set_run_buttons();
  past_runs_.forget();
  if (!closed_) guarded([this] { show_events(); });  // "Past runs" now include the run that closed
}

void MainWindow::write_unwritten_records() {
  PendingRecords& pending = store_.pending_records();
  if (pending.write()) {
    // Told once per record: a record that was refused again is not news.
    show_status(std::to_string(pending.size()) + " timing record(s) not yet written (" + pending.last_refusal() +
                    "); trying again.",
                true);
    pending_status_ = true;
  }
  if (!pending.empty()) {
    arm_retry();
  } else if (pending_status_) {
    show_status("");
  }
}

void MainWindow::take_in_journal() {
  PendingRecords& pending = store_.pending_records();
  pending.set_journal(database_ + ".pending");
  pending.written_now = [this](const PendingRecord&, const std::string& line) {
    std::string text = line + ".";
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    show_status(text);
  };
  records_hook_ =
      std::make_unique<platform::DisplayLossHook>([this] { return store_.pending_records().write_or_keep(); });
  const std::string journal = quoted(pending.journal_path());
  try {
    PendingRecords::Taken taken = pending.take_in_journal();
    std::string left_out;
    if (taken.unreadable > 0) {
      left_out = " (" + std::to_string(taken.unreadable) + " unreadable line(s) of it left out)";
      std::fprintf(stderr, "kelvo: %zu unreadable line(s) in %s left out\n", taken.unreadable,
                   pending.journal_path().c_str());
    }
    if (taken.refused) {
      show_status(std::to_string(taken.records) + " timing record(s) kept in " + journal +
                      " not yet written; trying again" + left_out + ".",
                  true);
      pending_status_ = true;
      arm_retry();
    } else if (taken.records > 0 || taken.unreadable > 0) {
      show_status(std::to_string(taken.records) + " timing record(s) kept in " + journal + " at the last quit written now" +
                      left_out + ".",
                  taken.unreadable > 0);
    }
  } catch (const std::exception& e) {
    show_status("The timing records kept in " + journal + " could not be read: " + e.what(), true);
  }
}

void MainWindow::arm_retry() {
  if (closed_) return;
  window_.interp().after_cancel(retry_tick_);
  std::weak_ptr<int> alive = alive_;
  retry_tick_ = window_.interp().after(retry_period_ms, [this, alive] {
    if (!alive.expired()) write_unwritten_records();
  });
}

void MainWindow::destroy_window1(const tk::Event*) {
  if (closed_) return;
  // A running timer closes through its teardown, so the event on show is recorded.
  if (timer_ && timer_->timer_exists) {
    try {
      timer_->timer_destroy();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kelvo: while closing the timer: %s\n", e.what());
    }
  }
  if (impromptu_ && quicktimer::impromptu_exists) {
    try {
      impromptu_->impromptu_destroy();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kelvo: while closing the impromptu timer: %s\n", e.what());
    }
  }
  write_unwritten_records();
  PendingRecords& pending = store_.pending_records();
  if (!pending.empty()) {
    // Whatever the store's reason, the records go to the journal, and the next start writes them.
    const std::string count = std::to_string(pending.size()) + " timing record(s)";
    const std::string detail = "Database: " + database_ + "\n" + pending.unwritten_message();
    try {
      pending.keep_in_journal();
      notices_.error("Kelvo",
                     count + " could not be written to the database. They are kept in " + pending.journal_path() +
                         " and written at the next start.",
                     detail);
    } catch (const std::exception& e) {
      notices_.error("Kelvo", count + " could not be written and are lost.", detail + "\n" + e.what());
    }
  }
  closed_ = true;
  tk::Interp& interp = window_.interp();
  interp.after_cancel(summary_tick_);
  interp.after_cancel(retry_tick_);
  dialog_.reset();
  // The program's main window: destroying it ends the event loop.
  window_.destroy();
}

}  // namespace kelvo::app
