// The main window "Kelvo": schedules and their events, the settings, RUN and IMPROMPTU. It is
// the host the timers are given: it keeps each timer alive while it runs, re-enables RUN when
// it closes, and on quit closes a running timer through its teardown so its record is written.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/analysis/history.h"
#include "app/appearance.h"
#include "app/appearance_panel.h"
#include "app/forecast_line.h"
#include "app/form_dialog.h"
#include "app/notices.h"
#include "app/past_runs.h"
#include "app/reflow.h"
#include "app/run_arguments.h"
#include "app/settings_panel.h"
#include "app/sharing.h"
#include "app/sharing_panel.h"
#include "app/timer_runs.h"
#include "app/title_filter.h"
#include "app/ttk.h"
#include "app/undo_history.h"
#include "host/host_window.h"
#include "kelvo_db/kelvo_db.h"
#include "kelvo_db/pending_record.h"
#include "platform/monitors.h"
#include "quicktimer/impromptu_screen_one.h"
#include "runtimer/timer_screen_one.h"
#include "tk/toplevel.h"
#include "tk/variable.h"

namespace kelvo::analysis {
class AnalysisPanel;
}

namespace kelvo::platform {
class DisplayLossHook;
}

namespace kelvo::app {

class AnalysisTab;  // the Analysis tab, when the program is built with it

class MainWindow final : public HostWindow {
 public:
  // Builds the window inside window (the root "." in the program). database names the store's
  // file in messages. Reads the store; a failure there is SQLite::Exception, as at start-up.
  MainWindow(tk::Toplevel window, KelvoDb& store, std::string database, Notices& notices,
             platform::ScreenLayout screens);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The host contract.
  void destroy_window1(const tk::Event* event = nullptr) override;
  void run_button_state(std::string_view state) override;
  tk::Toplevel& window1() override { return window_; }
  // The monitors XRandR lists now: the main one for the control window, and for the
  // presentation window the one the settings name, else the one beside the main one. None when
  // RandR lists no monitor (the timers then place their windows themselves).
  std::optional<TimerMonitors> timer_monitors() override;

  // For the other tabs: the notebook ("Schedules", "Settings"), the store, and the schedules.
  Notebook& notebook() { return *notebook_; }
  tk::Widget& schedules_page() { return *schedules_page_; }
  tk::Widget& settings_page() { return *settings_page_; }
  SharingPanel* sharing_panel() { return sharing_panel_.get(); }  // once the Settings tab is built
  // The size and place the window opens with ("WxH+X+Y"): every text of its tables and settings
  // shown whole, within its monitor's work area.
  std::string default_geometry() const;
  KelvoDb& store() { return store_; }
  std::string current_schedule() const { return current_schedule_; }
  void reload_schedules(const std::string& select = {});
  // Reads the lists again when another connection (another window on the file) has written
  // since they were read, keeping the selection where it still exists; true when it had.
  bool catch_up();
  // Runs a store change; on failure shows the error, reloads what is shown and returns false.
  bool store_write(const std::string& what, const std::function<void()>& change);

  // What the keys and buttons do.
  void select_schedule(const std::string& name);
  void select_event(const Value& id);
  void select_position(std::size_t position);  // the row at that place of the table, from 0
  std::optional<EventRecord> selected_event();
  void new_schedule();
  void rename_schedule();
  void delete_schedule();
  void add_event();
  void edit_event();
  void delete_event();
  void move_event();
  // One place up (step -1) or down (+1) in its schedule; the selection goes with it.
  void reorder_event(int step);
  void duplicate_schedule();
  // The newest change of this window undone or redone, each in one commit.
  void undo();
  void redo();
  void search(const std::string& text);
  void leave_search();
  // The filter box over the events table, as typing in it does: the rows whose title holds
  // text, whatever the case and the accents; over every schedule while all_schedules is on.
  void filter(const std::string& text);
  void filter_all_schedules(bool on);
  void clear_filter();  // Escape in the box: every row again, the focus back on the table
  void run();
  void impromptu();
  // The offer to go on with a run that ended uncleanly (kept until answered) or was closed
  // before its last event (for a minute after it closed).
  void resume_run();
  void discard_run();
  std::string resume_offer() const;  // the offer's text; "" while none is shown
  static constexpr int resume_offer_seconds = TimerRuns::resume_offer_seconds;

  // What is shown, for tests.
  std::vector<std::string> schedule_names() const { return schedule_names_; }
  std::vector<std::vector<std::string>> event_rows();        // position, title, minutes, schedule
  std::vector<std::string> event_history_texts();            // the "Past runs" column, row by row
  bool past_runs_shown() const { return past_runs_shown_; }  // filled in once the table was first painted
  std::string summary() const { return summary_->get(); }
  // The likely end by history below the total, and the titles without history.
  std::string forecast() const { return forecast_line_ ? forecast_line_->likely() : std::string(); }
  std::string forecast_missing() const { return forecast_line_ ? forecast_line_->missing() : std::string(); }
  std::string status() const { return status_->get(); }
  bool run_enabled();
  bool searching() const { return searching_; }
  const UndoHistory& history() const { return history_; }
  std::string filter_text() const { return search_text_->get(); }
  Entry& filter_box() { return *search_entry_; }
  Treeview& schedule_list() { return *schedule_list_; }
  Treeview& event_table() { return *event_table_; }
  FormDialog* dialog() { return dialog_.get(); }
  SettingsPanel& settings_panel();            // built here when the Settings tab has not been shown yet
  AppearancePanel& appearance_panel();        // the same
  analysis::AnalysisPanel* analysis_panel();  // null until the Analysis tab is first shown
  TimerScreenOne* timer() { return runs_ ? runs_->timer() : nullptr; }
  ImpromptuScreenOne* impromptu_timer() { return runs_ ? runs_->impromptu_timer() : nullptr; }
  // The arguments RUN would give the schedule timer now; none when there is nothing to run.
  std::optional<RunArguments> run_arguments();
  std::size_t unwritten_records() const { return store_.pending_records().size(); }
  bool closed() const { return closed_; }

  // A failed callback: printed to stderr and shown in the status line (never a modal dialog).
  void background_error(const std::string& message, const std::string& info);
  void show_status(const std::string& text, bool problem = false);

 private:
  void build();
  // Undoes a build that failed halfway: bindings, protocol and widgets go, ticks are cancelled.
  void take_down() noexcept;
  void build_schedules_tab(const tk::Widget& page);
  void build_bar();
  void build_analysis_tab();
  void grow_to_show_settings();
  // The Settings tab's saved settings, or those read at start while the tab is not built.
  const DisplaySettings& saved_settings() const;
  DisplaySettings settings_in_file();  // as stored, a colour Tk does not know replaced by the default
  void bind_keys();
  void show_schedule_list(const std::string& select);
  void show_events(std::optional<Value> select = std::nullopt);
  void refresh_summary();
  void read_forecast();
  // The filter: the rows of the table that match it attached, the others detached.
  void apply_filter();
  void show_filtered();
  void remember_titles();       // the filter's titles: those of shown_events_
  void forget_detached_rows();  // deletes the rows the filter left out (before the table is cleared)
  void show_all_events();       // every schedule's events, for the filter over all schedules
  void search_again();          // the search or the filter shown, read again after a change
  void open_dialog(const std::string& title, const std::string& intro, std::vector<FormField> fields,
                   const std::string& ok_text, FormDialog::Accept accept);
  // Where the keyboard goes once the dialog that is open has done its change and closed.
  void land_after_dialog(const tk::Widget& widget) { focus_after_dialog_ = widget.path(); }
  // A write that found nothing: says so and shows the file as it is. what: "The event “Beta”".
  void gone_elsewhere(const std::string& what);
  bool schedule_exists(const std::string& name);
  // What the timers may ask of this window.
  TimerRuns::Hooks timer_hooks();
  template <class F>
  void guarded(F&& f);
  // The next store_write is kept as one step of the undo history over these schedules.
  void record_next(std::string what, std::vector<std::string> schedules);
  std::string schedule_of(const Value& id) const;  // of the event shown with that id
  void show_history_result(const UndoHistory::Result& result, bool undoing);

  tk::Toplevel window_;
  KelvoDb& store_;
  std::string database_;
  Notices& notices_;
  platform::ScreenLayout screens_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);             // deferred callbacks check it
  std::vector<std::pair<std::string, std::string>> window_bindings_;  // sequence and id, on window_

  std::unique_ptr<Appearance> appearance_;  // before the widgets: they are made in its look
  std::unique_ptr<Notebook> notebook_;
  std::unique_ptr<Themed> schedules_page_;
  std::unique_ptr<Themed> settings_page_;
  std::unique_ptr<Treeview> schedule_list_;
  std::unique_ptr<Themed> events_frame_;
  std::unique_ptr<Treeview> event_table_;
  std::unique_ptr<Entry> search_entry_;
  std::unique_ptr<tk::StringVar> search_text_;
  std::unique_ptr<tk::IntVar> all_schedules_;  // the filter's toggle: 1 searches every schedule
  std::unique_ptr<tk::StringVar> summary_;
  std::unique_ptr<ForecastLine> forecast_line_;  // read with the past runs, after the first paint
  std::unique_ptr<tk::StringVar> status_;
  std::unique_ptr<Themed> status_label_;
  std::unique_ptr<tk::Button> run_button_;
  std::unique_ptr<tk::Button> impromptu_button_;
  DisplaySettings start_settings_;  // read at start, for RUN and IMPROMPTU until the tab is built
  std::unique_ptr<SettingsPanel> settings_;
  std::unique_ptr<FormDialog> dialog_;
  std::string focus_after_dialog_;  // "" : the focus goes back where it was before the dialog
  std::unique_ptr<AnalysisTab> analysis_;

  std::vector<std::string> schedule_names_;
  std::string current_schedule_;
  std::vector<EventRecord> shown_events_;  // the table's rows, in order
  // Past runs of the titles shown, read when first shown (at start, once the events table is
  // painted) and read again after a timer closed or records were deleted in the Analysis tab.
  PastRuns past_runs_{store_};
  bool past_runs_shown_ = false;
  std::size_t analysis_deletions_ = 0;  // the Analysis tab's deletions the past runs have seen
  std::string history_text(const Value& title);
  bool searching_ = false;
  bool all_rows_ = false;                   // while searching_: the rows are every schedule's, for the filter
  TitleFilter title_filter_;                // the titles of shown_events_, folded
  std::vector<std::string> detached_rows_;  // the rows of the table the filter left out
  std::int64_t seen_version_ = 0;           // the store's data_version when the lists were last read
  UndoHistory history_;                     // this window's own changes
  struct NextStep {
    std::string what;
    std::vector<std::string> schedules;
  };
  std::optional<NextStep> next_step_;  // for the next store_write

  // Before the timer: the timer tells the sharing when it goes.
  std::unique_ptr<Sharing> sharing_;  // none when the store refused its settings
  std::unique_ptr<SharingPanel> sharing_panel_;
  std::unique_ptr<ScrolledFrame> settings_scroll_;  // the Settings tab's content, built with its panel
  std::unique_ptr<AppearancePanel> appearance_panel_;
  // The timers, their resume offer and their records; after the sharing, which they tell when
  // the timer goes.
  std::unique_ptr<TimerRuns> runs_;
  std::string summary_tick_;
  bool closed_ = false;
};

}  // namespace kelvo::app
