// The main window's Analysis tab: the recorded dates newest first, the records of the chosen
// date with the day's totals and its bar chart, the history per event title over all dates,
// deleting a date or everything (after a question), and CSV export.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/analysis/bar_chart.h"
#include "app/analysis/dialogs.h"
#include "app/analysis/history.h"
#include "app/analysis/start_table.h"
#include "app/analysis/tk_widgets.h"
#include "kelvo_db/kelvo_db.h"
#include "tk/widget.h"

namespace kelvo::analysis {

class AnalysisPanel {
 public:
  // Builds the panel into parent (packed to fill it) and shows the newest date. The store must
  // outlive the panel. Empty members of dialogs are Tk's own dialogs.
  AnalysisPanel(const tk::Widget& parent, KelvoDb& db, Dialogs dialogs = {});
  // Destroys the panel's widgets, and with them every callback that points here.
  ~AnalysisPanel();
  AnalysisPanel(const AnalysisPanel&) = delete;
  AnalysisPanel& operator=(const AnalysisPanel&) = delete;

  // Reads the store again, keeping the chosen date while it exists; also runs whenever the
  // panel is mapped (its tab is chosen). Store failures pass to the caller.
  void refresh();
  // Chooses the "History by title" tab; its table is worked out over every record when the tab
  // is shown after the records were read again. Store failures pass to the caller.
  void show_history();
  bool history_current() const { return history_current_; }
  // Shows that date; false when it is not among the listed dates.
  bool select_date(const Value& date);
  const std::optional<Value>& selected_date() const { return selected_date_; }
  const std::vector<Value>& dates() const { return dates_; }  // as listed, newest first

  // The buttons' actions. Each asks first or asks for a file; store and file failures are shown
  // in an error dialog, and the outcome in the status line.
  void delete_selected_date();
  void delete_all();
  void export_selected_date();
  void export_all();

  // How many times records were deleted here, for views that show figures over the records.
  std::size_t deletions() const { return deletions_; }

  tk::Frame& frame() { return root_; }
  // Widget paths, for tests and for giving the keyboard focus.
  const std::string& dates_tree() const { return dates_tree_.path(); }
  const std::string& records_tree() const { return records_tree_.path(); }
  const std::string& history_tree() const { return history_tree_.path(); }
  const std::string& starts_tree() const { return starts_.tree(); }
  // Chooses the "Starts" tab: the chosen date's runs, planned against actual start.
  void show_starts();
  const std::string& chart_canvas() const { return chart_.canvas_path(); }
  std::string status_text() const;

 private:
  void show_date(const std::optional<Value>& date);
  void on_date_chosen();
  void fill_history();
  void fill_history_when_idle();
  bool history_tab_shown() const;
  void update_buttons();
  void set_status(const std::string& text);
  void export_to_file(const std::optional<Value>& date, const std::string& initial_file, std::size_t records);

  KelvoDb& db_;
  std::weak_ptr<void> alive_;
  std::string parent_path_;
  std::string map_binding_;
  tk::Frame root_;
  tk::Frame side_;
  AnyWidget dates_tree_;
  tk::Button delete_date_button_;
  tk::Button delete_all_button_;
  tk::Button export_date_button_;
  tk::Button export_all_button_;
  AnyWidget status_;
  AnyWidget views_;
  tk::Frame day_;
  AnyWidget heading_;
  AnyWidget records_tree_;
  BarChart chart_;
  tk::Frame history_page_;
  AnyWidget history_tree_;
  StartTable starts_;
  Dialogs dialogs_;

  std::vector<Value> dates_;
  std::optional<Value> selected_date_;
  std::size_t selected_records_ = 0;
  bool history_current_ = false;  // the history table shows the records as last read
  std::size_t deletions_ = 0;
  std::shared_ptr<int> self_ = std::make_shared<int>(0);  // deferred callbacks check it
};

}  // namespace kelvo::analysis
