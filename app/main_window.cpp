// The main window: its notebook and button bar, its keys, its status line and keeping up with
// what other windows write on the file.
#include "app/main_window.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "app/input_checks.h"
#include "app/main_window_parts.h"
#include "app/theme.h"
#include "kelvo_db/pending_record.h"
#include "platform/display_loss.h"
#include "platform/display_rules.h"
#include "platform/monitors.h"
#include "platform/screen_scaling.h"
#include "platform/window_manager.h"

#include "app/analysis/analysis_panel.h"

namespace kelvo::app {

// The page is in the notebook from the start; its panel is built when the tab is first chosen.
class AnalysisTab {
 public:
  explicit AnalysisTab(Notebook& notebook) : page(notebook, "ttk::frame", {{"-padding", "7.5p"}}) {}
  void build(KelvoDb& store) {
    if (!panel) panel = std::make_unique<analysis::AnalysisPanel>(page, store);
  }
  Themed page;
  std::unique_ptr<analysis::AnalysisPanel> panel;  // after the page: goes before it
};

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
  runs_.reset();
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
  // Small enough for a 1024x768 monitor (900x580 at 96 dpi), large enough for every button of the
  // tabs; in points, so that it grows with the text on a HiDPI screen, and never past the monitor.
  const MonitorArea room = zoomed_window_room(platform::work_area(interp, screens_.main));
  interp.call({"wm", "minsize", window_.path(), std::min(platform::pixels_of_points(interp, 675), room.width),
               std::min(platform::pixels_of_points(interp, 435), room.height)});
  summary_ = std::make_unique<tk::StringVar>(interp);
  status_ = std::make_unique<tk::StringVar>(interp);
  search_text_ = std::make_unique<tk::StringVar>(interp);

  // The look first: every widget made from here on takes it.
  appearance_ = std::make_unique<Appearance>(interp, stored_appearance(store_));
  window_.configure({{"-background", palette_in_use(interp).background}});  // made before the look
  Themed outer(window_, "ttk::frame", {{"-padding", "6p"}});
  notebook_ = std::make_unique<Notebook>(outer);
  notebook_->pack({{"-fill", "both"}, {"-expand", 1}});
  schedules_page_ = std::make_unique<Themed>(*notebook_, "ttk::frame", tk::Options{{"-padding", "7.5p"}});
  settings_page_ = std::make_unique<Themed>(*notebook_, "ttk::frame", tk::Options{{"-padding", "7.5p"}});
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
    if (shown != schedules_page_->path() || !analysis_panel() || analysis_panel()->deletions() == analysis_deletions_) {
      return;
    }
    analysis_deletions_ = analysis_panel()->deletions();
    past_runs_.forget();
    guarded([this] { show_events(); });
  });

  build_schedules_tab(*schedules_page_);
  build_analysis_tab();
  // The presentation window enabled by default whatever the displays now (see open_store).
  start_settings_ = settings_in_file();
  // The pages are in the resource folder, the working folder by now.
  guarded([&] { sharing_ = std::make_unique<Sharing>(store_, interp, "share"); });
  runs_ = std::make_unique<TimerRuns>(window_, store_, database_, notices_, screens_, *this, timer_hooks());
  build_bar();  // packed before the notebook, so a small window shrinks the notebook, not the bar
  outer.pack({{"-fill", "both"}, {"-expand", 1}});
  bind_keys();

  // The past runs read years of records for the titles shown: they follow the first paint of the
  // events table (its redraw waits for idle, as does this), so the window shows without waiting.
  auto painted = std::make_shared<std::string>();
  *painted = interp.bind(
      event_table_->path(), "<Expose>",
      [this, painted](const tk::Event&) {
        window_.interp().unbind(event_table_->path(), "<Expose>", *painted);
        std::weak_ptr<int> alive = alive_;
        window_.interp().after_idle([this, alive] {
          if (alive.expired() || closed_) return;
          past_runs_shown_ = true;
          if (!searching_) guarded([this] { show_events(); });
        });
      },
      true);
  reload_schedules();
  seen_version_ = store_.data_version();
  refresh_summary();
  show_status("Database: " + database_);
  if (!schedule_names_.empty()) schedule_list_->focus();
  runs_->start();  // the journal of the last quit taken in, then the offer of a stored run
}

TimerRuns::Hooks MainWindow::timer_hooks() {
  TimerRuns::Hooks hooks;
  hooks.settings_now = [this]() -> const DisplaySettings& { return saved_settings(); };
  hooks.say = [this](const std::string& line, bool problem) { show_status(line, problem); };
  hooks.chosen_run = [this] {
    std::optional<RunArguments> args;
    guarded([&] { args = run_arguments(); });
    return args;
  };
  hooks.dialog_open = [this] { return dialog_ != nullptr; };
  hooks.runs_recorded = [this] {
    past_runs_.forget();
    guarded([this] { show_events(); });
  };
  hooks.past_runs_stale = [this] { past_runs_.forget(); };
  hooks.back_to_schedules = [this] {
    if (!schedule_names_.empty()) schedule_list_->focus();
  };
  hooks.share = [this](TimerScreenOne& timer) {
    if (sharing_) sharing_->attach(timer);
  };
  hooks.offer_before = [this] { return window_.interp().call({"winfo", "parent", notebook_->path()}); };
  return hooks;
}

MainWindow::~MainWindow() {
  tk::Interp& interp = window_.interp();
  interp.after_cancel(summary_tick_);
  alive_.reset();
  dialog_.reset();
  analysis_.reset();
  runs_.reset();  // the timers, their ticks and the records' retry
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
  // The window's natural size (the tables' columns at their widths, the labels whole), within
  // what the window manager leaves of its monitor once its frame is drawn; the pages reflow and
  // scroll to fit a smaller one.
  tk::Interp& interp = window_.interp();
  interp.update_idletasks();
  const MonitorArea room = zoomed_window_room(platform::work_area(interp, screens_.main));
  const MonitorArea area = platform::work_area(interp, screens_.main);
  const int width = std::min(std::max(1040, std::stoi(interp.call({"winfo", "reqwidth", window_.path()}))), room.width);
  const int height =
      std::min(std::max(640, std::stoi(interp.call({"winfo", "reqheight", window_.path()}))), room.height);
  // Its frame's corner, so that the frame stands in the middle of the area.
  const int x = area.x + std::max(0, (area.width - (width + area.width - room.width)) / 2);
  const int y = area.y + std::max(0, (area.height - (height + area.height - room.height)) / 2);
  return window_geometry({x, y, width, height});
}

void MainWindow::grow_to_show_settings() {
  // Built after the window took its size: where its page is lower than its content and the
  // monitor has room, the window grows (once) to show it all.
  tk::Interp& interp = window_.interp();
  interp.update_idletasks();
  auto pixels = [&](const char* what, const std::string& path) {
    return std::stoi(interp.call({"winfo", what, path}));
  };
  const std::string canvas = settings_scroll_->canvas().path();
  const int missing = pixels("reqheight", canvas) - pixels("height", canvas);
  if (missing <= 0 || interp.call({"winfo", "ismapped", window_.path()}) != "1") return;
  const MonitorArea area = platform::work_area(interp, screens_.main);
  // "WxH+X+Y", X and Y the corner of the window manager's frame: the frame's own height is
  // known now the window is shown (its title bar above, a border as wide as the side's below).
  int width = 0, ignored = 0, x = 0, y = 0;
  const std::string now = interp.call({"wm", "geometry", window_.path()});
  if (std::sscanf(now.c_str(), "%dx%d%d%d", &width, &ignored, &x, &y) != 4) return;
  const int title = pixels("rooty", window_.path()) - y;
  const int border = pixels("rootx", window_.path()) - x;
  const bool frame_known = title >= 0 && border >= 0 && title + border < 128;
  const int frame = frame_known ? title + border : area.height - zoomed_window_room(area).height;
  const int height = pixels("height", window_.path());
  const int grown = std::min(height + missing, area.height - frame);
  if (grown <= height) return;
  // The frame's corner stays, moved up where the window would reach past the area.
  y = std::max(area.y, std::min(y, area.y + area.height - (grown + frame)));
  window_.geometry(window_geometry({x, y, width, grown}));
}

void MainWindow::build_analysis_tab() {
  analysis_ = std::make_unique<AnalysisTab>(*notebook_);
  notebook_->insert(1, analysis_->page, {{"-text", "Analysis"}, {"-underline", 0}});
}

SettingsPanel& MainWindow::settings_panel() {
  if (!settings_) {
    settings_scroll_ = std::make_unique<ScrolledFrame>(*settings_page_);
    settings_ = std::make_unique<SettingsPanel>(
        settings_scroll_->content(), store_,
        [this](const std::string& what, const std::function<void()>& change) {
          if (!store_write(what, change)) return false;
          show_status("Settings saved.");
          return true;
        },
        start_settings_, screens_, &notices_);
    if (sharing_) sharing_panel_ = std::make_unique<SharingPanel>(settings_scroll_->content(), 4, *sharing_);
    appearance_panel_ = std::make_unique<AppearancePanel>(
        settings_scroll_->content(), 3, *appearance_, store_,
        [this](const std::string& what, const std::function<void()>& change) { return store_write(what, change); });
    // Once the page is first shown and laid out.
    auto shown = std::make_shared<std::string>();
    const std::string canvas = settings_scroll_->canvas().path();
    *shown = window_.interp().bind(canvas, "<Map>", [this, shown, canvas](const tk::Event&) {
      window_.interp().unbind(canvas, "<Map>", *shown);
      std::weak_ptr<int> alive = alive_;
      window_.interp().after_idle([this, alive] {
        if (!alive.expired() && !closed_) grow_to_show_settings();
      });
    });
  }
  return *settings_;
}

AppearancePanel& MainWindow::appearance_panel() {
  settings_panel();
  return *appearance_panel_;
}

analysis::AnalysisPanel* MainWindow::analysis_panel() { return analysis_ ? analysis_->panel.get() : nullptr; }

DisplaySettings MainWindow::settings_in_file() {
  DisplaySettings settings = load_settings(store_, true);
  for (const char* name : {"selected_theme", "timer_foreground"}) {
    if (!SettingsPanel::is_colour(window_.interp(), setting_value(settings, name)))
      set_setting(settings, name, setting_value(DisplaySettings{}, name));
  }
  return settings;
}

const DisplaySettings& MainWindow::saved_settings() const { return settings_ ? settings_->saved() : start_settings_; }

void MainWindow::build_bar() {
  Themed bar(window_, "ttk::frame", {{"-padding", "6p 0 6p 6p"}});
  bar.pack({{"-fill", "x"}, {"-side", "bottom"}});
  run_button_ = std::make_unique<tk::Button>(
      bar, [this] { run(); }, tk::Options{{"-text", "▶  RUN   F5"}, {"-width", 14}});
  run_button_->pack({{"-side", "left"}});
  impromptu_button_ = std::make_unique<tk::Button>(
      bar, [this] { impromptu(); }, tk::Options{{"-text", "IMPROMPTU   F6"}, {"-width", 16}});
  impromptu_button_->pack({{"-side", "left"}, {"-padx", "4.5p 0"}});
  runs_->use_buttons(*run_button_, *impromptu_button_);
  status_label_ = std::make_unique<Themed>(bar, "ttk::label", tk::Options{{"-textvariable", status_->name()}});
  status_label_->pack({{"-side", "left"}, {"-padx", "9p 0"}, {"-fill", "x"}, {"-expand", 1}});
  Themed quit_hint(bar, "ttk::label", {{"-text", "Ctrl+Z undo · Ctrl+Q quit"}, {"-style", hint_style}});
  quit_hint.pack({{"-side", "right"}});
}

void MainWindow::bind_keys() {
  auto on = [this](std::string_view sequence, std::function<void()> action) {
    window_bindings_.emplace_back(sequence,
                                  window_.bind(
                                      sequence, [action = std::move(action)](const tk::Event&) { action(); }, true));
  };
  on("<F5>", [this] { run(); });
  on("<Control-r>", [this] { run(); });
  on("<F6>", [this] { impromptu(); });
  on("<Control-i>", [this] { impromptu(); });
  on("<Control-n>", [this] { new_schedule(); });
  on("<Control-m>", [this] { move_event(); });
  on("<Control-d>", [this] { duplicate_schedule(); });
  // Tk's virtual events of the desktop: Ctrl+Z, and Ctrl+Shift+Z, also with Caps Lock on.
  on("<<Undo>>", [this] { undo(); });
  on("<<Redo>>", [this] { redo(); });
  // Alt+S: the underlined S of the tab names the schedules, so the keyboard goes to their list
  // (Tk's own mnemonic would leave it on the tab's label when that tab is already shown). Alt+E
  // likewise to the first setting (there Tk's would find the tab still empty the first time:
  // the panel is built once the tab has changed).
  for (const char* sequence : {"<Alt-s>", "<Alt-S>"}) {
    on(sequence, [this] {
      notebook_->select(*schedules_page_);
      schedule_list_->focus();
    });
  }
  for (const char* sequence : {"<Alt-e>", "<Alt-E>"}) {
    on(sequence, [this] {
      notebook_->select(*settings_page_);
      settings_panel().focus_first();
    });
  }
  on("<Control-f>", [this] {
    notebook_->select(*schedules_page_);
    search_entry_->focus();
    search_entry_->select_all();
  });
  // The timers bind the same keys.
  for (const std::string& sequence : platform::quit_keys(window_.interp())) {
    window_bindings_.emplace_back(sequence,
                                  window_.bind(
                                      sequence, [this](const tk::Event& event) { destroy_window1(&event); }, true));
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
  if (runs_) runs_->status_line_replaced();  // a line about records not yet written sets it again after this
  status_->set(text);
  status_label_->configure({{"-style", problem ? problem_style : "TLabel"}});
}

void MainWindow::background_error(const std::string& message, const std::string& info) {
  std::fprintf(stderr, "kelvo: %s\n", message.c_str());
  if (!info.empty() && info != message) std::fprintf(stderr, "%s\n", info.c_str());
  // The status line, not a dialog: a failing tick repeats, and dialogs would stack.
  show_status("Error: " + message, true);
}

bool MainWindow::store_write(const std::string& what, const std::function<void()>& change) {
  std::optional<NextStep> step = std::move(next_step_);
  next_step_.reset();
  runs_->write_unwritten_records();
  try {
    catch_up();
    if (step) {
      const std::string shown = current_schedule_;
      if (UndoHistory::Step* done = history_.record(store_, std::move(step->what), std::move(step->schedules), change))
        done->shown_before = shown;
    } else {
      change();
    }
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
  const std::vector<std::string> names = schedule_names_;
  const std::vector<EventRecord> events = shown_events_;
  const std::vector<std::string> histories = event_history_texts();
  if (searching_) {
    search_again();
  } else {
    reload_schedules(current_schedule_);  // the selection stays where it still exists
  }
  // The settings too: RUN takes what the file holds, and the tab shows it.
  bool settings_changed = false;
  DisplaySettings in_file = settings_in_file();
  if (settings_) {
    settings_changed = !(in_file == settings_->saved());
    settings_->refresh(in_file);
  } else {
    settings_changed = !(in_file == start_settings_);
    start_settings_ = in_file;
  }
  // The status line tells what changed, not what this window did last.
  std::string told;
  if (names != schedule_names_ || events != shown_events_) {
    told = "The schedules were changed in another window";
  } else if (histories != event_history_texts()) {
    told = "The past runs were changed in another window";  // runs recorded, or records deleted
  }
  if (settings_changed) {
    told += told.empty() ? "The settings were changed in another window" : ", and so were the settings";
  }
  if (!told.empty()) {
    const bool kept = settings_changed && settings_ && settings_->unsaved();
    show_status(told + ": shown as the file holds them now" + (kept ? ", except your edits not saved yet." : "."));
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

std::optional<RunArguments> MainWindow::run_arguments() {
  std::optional<EventRecord> chosen = selected_event();
  std::string schedule = chosen ? chosen->category.display() : current_schedule_;
  if (schedule.empty()) return std::nullopt;
  return build_run_arguments(store_, schedule, chosen ? std::optional<Value>(chosen->id) : std::nullopt,
                             screens_.main.width, screens_.main.height, saved_settings(), iso_date(std::time(nullptr)));
}

bool MainWindow::run_enabled() { return run_button_->cget("-state") != "disabled"; }

void MainWindow::run() { runs_->run(); }
void MainWindow::impromptu() { runs_->impromptu(); }
void MainWindow::resume_run() { runs_->resume_run(); }
void MainWindow::discard_run() { runs_->discard_run(); }
std::string MainWindow::resume_offer() const { return runs_ ? runs_->resume_offer() : ""; }
void MainWindow::run_button_state(std::string_view state) {
  if (!closed_) runs_->run_button_state(state);
}
std::optional<TimerMonitors> MainWindow::timer_monitors() { return runs_->timer_monitors(); }

void MainWindow::destroy_window1(const tk::Event*) {
  if (closed_) return;
  if (!runs_->close_for_quit()) return;  // the operator chose to stay
  closed_ = true;
  window_.interp().after_cancel(summary_tick_);
  dialog_.reset();
  // The program's main window: destroying it ends the event loop.
  window_.destroy();
}

}  // namespace kelvo::app
