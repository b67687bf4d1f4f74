/*
 * Collects the events still to come, words a plan of cuts for them, offers it in a window and
 * writes the accepted cuts into a schedule. remaining_run builds the run, aim_at_hard_start may
 * trim it, and the plan is made from the result before plan_lines, CatchUpWindow or apply_plan use
 * it. run.events, run.positions and plan.cuts are matched by index, so a run must not be trimmed
 * or reordered once its plan exists. The window ends through accept, cancel or dismiss, and open_
 * lets only the first of them take effect.
 */
#include "runtimer/catch_up_window.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "kelvo_db/event_limits.h"
#include "runtimer/show_standing.h"
#include "tk/interp.h"

namespace kelvo {

namespace {

// A wait this short for another program's lock keeps the count on time.
constexpr int read_busy_timeout_ms = 5;

std::string minutes_text(int minutes) { return std::to_string(minutes) + " min"; }

}  // namespace

// Works in two passes: the schedule alone decides which events are in the run, then the store adds
// history and limits. A store that fails therefore costs details, not events.
RemainingRun remaining_run(const std::vector<ScheduleEntry>& schedule, std::size_t from, KelvoDb& store) {
  RemainingRun run;
  std::vector<std::string> titles;
  std::vector<Value> ids;
  for (std::size_t i = from; i < schedule.size(); ++i) {
    const ScheduleEntry& entry = schedule[i];
    // An entry needs its id at position 1, title at 2 and minutes at 3.
    if (entry.size() < 4) continue;
    std::optional<int> minutes = read_minutes(entry[3]).minutes;
    if (!minutes) continue;  // the timer refuses it when it gets there
    forecast::RemainingEvent event;
    event.title = entry[2].display();
    event.minutes = *minutes;
    run.events.push_back(event);
    // Skipped entries leave gaps, so the index in the run is not the index in the schedule: from
    // 2, with entry 3 unreadable, the positions are 2, 4, 5.
    run.positions.push_back(i);
    titles.push_back(event.title);
    ids.push_back(entry[1]);
  }
  try {
    store.set_busy_timeout(read_busy_timeout_ms);
    std::map<std::int64_t, EventLimit> limits = event_limits(store);
    std::map<std::string, forecast::TitleFigures> figures = forecast::titles_figures(store, titles);
    for (std::size_t k = 0; k < run.events.size(); ++k) {
      // A title without figures gets default ones here, as operator[] adds the missing key.
      run.events[k].history = figures[run.events[k].title];
      if (!ids[k].is_integer()) continue;
      auto found = limits.find(ids[k].integer());
      if (found == limits.end()) continue;
      run.events[k].floor_minutes = found->second.floor_minutes;
      run.events[k].fixed = found->second.fixed;
    }
  } catch (const SQLite::Exception&) {
    run.history_read = false;
    // Without the store each event counts as free to be cut down to one minute.
    for (forecast::RemainingEvent& e : run.events) {
      e.history = {};
      e.floor_minutes = 1;
      e.fixed = false;
    }
  }
  try {
    // Put back after a full read and after a database error alike, or later users of this
    // connection would give up on a lock after 5 ms.
    store.set_busy_timeout(KelvoDb::busy_timeout_ms);
  } catch (const SQLite::Exception&) {
    // Only a closed connection refuses it.
  }
  return run;
}

// The new allowance comes from the minutes held in the run, not from the schedule's present value,
// so applying the same plan twice gives the same result: 30 minutes with a cut of 5 become 25 both
// times. An uncut event keeps its value as it was.
void apply_plan(std::vector<ScheduleEntry>& schedule, const RemainingRun& run, const forecast::CatchUpPlan& plan) {
  for (std::size_t k = 0; k < run.events.size() && k < plan.cuts.size(); ++k) {
    if (plan.cuts[k] == 0 || run.positions[k] >= schedule.size()) continue;
    schedule[run.positions[k]].at(3) = Value(run.events[k].minutes - plan.cuts[k]);
  }
}

void aim_at_hard_start(RemainingRun& run, std::size_t hard_start, const std::string& title,
                       const std::string& time_of_day) {
  // Relies on positions rising, as remaining_run leaves them. With positions 2, 4, 5 and a hard
  // start at 5, the first two are kept.
  std::size_t kept = 0;
  while (kept < run.positions.size() && run.positions[kept] < hard_start) ++kept;
  run.positions.resize(kept);
  run.events.resize(std::min(kept, run.events.size()));
  run.aim = "start " + title + " at " + time_of_day;
}

std::vector<std::string> plan_lines(int behind_seconds, const RemainingRun& run, const forecast::CatchUpPlan& plan) {
  std::vector<std::string> lines;
  if (plan.needed == 0) {
    lines.emplace_back("Not behind by a minute or more: nothing to shorten.");
    return lines;
  }
  // As the status line writes durations (m:ss, h:mm:ss from an hour on).
  const std::string behind = runtimer::duration_text(behind_seconds);
  // needed is what has to be won back and short_by what the cuts leave over, in minutes. 12 and 0
  // give the list of cuts alone, 12 and 3 add the line about ending 3 min late, and 12 and 12 give
  // no list, only that nothing can be shortened.
  const bool cuts = plan.short_by < plan.needed;
  const std::string aim = run.aim.empty() ? "end on time" : run.aim;
  lines.push_back(std::string("Behind by ") + behind + (cuts ? ". To " + aim + ", shorten:" : "."));
  for (std::size_t k = 0; k < run.events.size() && k < plan.cuts.size(); ++k) {
    if (plan.cuts[k] == 0) continue;
    const forecast::RemainingEvent& e = run.events[k];
    lines.push_back(e.title + ": " + std::to_string(e.minutes) + " → " + minutes_text(e.minutes - plan.cuts[k]) +
                    " (−" + std::to_string(plan.cuts[k]) + ")");
  }
  if (plan.short_by == plan.needed) {
    lines.emplace_back("Nothing can be shortened: the events to come are fixed or at their shortest.");
  } else if (plan.short_by > 0) {
    lines.push_back("That ends " + minutes_text(plan.short_by) +
                    " late: the other events are fixed or at their shortest.");
  }
  if (!run.history_read) lines.emplace_back("(Past runs and limits could not be read just now.)");
  return lines;
}

CatchUpWindow::CatchUpWindow(const tk::Toplevel& owner, int behind_seconds, const RemainingRun& run,
                             const forecast::CatchUpPlan& plan, std::function<void()> accept,
                             std::function<void()> closed)
    : window_(owner.interp()),
      lines_(plan_lines(behind_seconds, run, plan)),
      accept_(std::move(accept)),
      closed_(std::move(closed)),
      offers_plan_(plan.needed > plan.short_by) {
  tk::Interp& interp = owner.interp();
  // Kept hidden until it is filled and placed, so it does not appear empty or jump.
  window_.withdraw();
  window_.title("Back on time");
  interp.call({"wm", "transient", window_.path(), owner.path()});
  window_.attributes("-topmost", true);  // over the control window, which may be topmost itself
  tk::Frame body(window_, {{"-padding", "16 12"}});
  body.pack({{"-fill", "both"}, {"-expand", 1}});
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    tk::Label line(body, {{"-text", lines_[i]}, {"-anchor", "w"}, {"-justify", "left"}, {"-font", "TkDefaultFont 20"}});
    line.pack({{"-fill", "x"}, {"-padx", i == 0 ? 0 : 16}, {"-pady", 2}});
  }
  tk::Frame buttons(body, {});
  buttons.pack({{"-fill", "x"}, {"-pady", "12 0"}});
  tk::Button cancel_button(buttons, [this] { cancel(); }, {{"-text", "Cancel (Esc)"}});
  cancel_button.pack({{"-side", "right"}});
  if (offers_plan_) {
    tk::Button accept_button(buttons, [this] { this->accept(); },
                             {{"-text", "Accept (Return)"}, {"-default", "active"}});
    accept_button.pack({{"-side", "right"}, {"-padx", "0 8"}});
  }
  // Bound even when there is no Accept button; accept itself ignores the key when the plan offers
  // no cut.
  window_.bind("<Return>", [this](const tk::Event&) { this->accept(); });
  window_.bind("<KP_Enter>", [this](const tk::Event&) { this->accept(); });
  window_.bind("<Escape>", [this](const tk::Event&) { cancel(); });
  window_.protocol("WM_DELETE_WINDOW", [this] { cancel(); });

  // Centred over the control window.
  interp.update_idletasks();
  // The window has not been on screen yet, so its requested size is asked for, while the owner's
  // real size is used. A 400x300 window over an owner of 1200x900 at 100,100 goes to 500,300: half
  // the spare width to its left, a third of the spare height above.
  const int width = std::stoi(interp.call({"winfo", "reqwidth", window_.path()}));
  const int height = std::stoi(interp.call({"winfo", "reqheight", window_.path()}));
  const int x = std::stoi(interp.call({"winfo", "rootx", owner.path()})) +
                (std::stoi(interp.call({"winfo", "width", owner.path()})) - width) / 2;
  const int y = std::stoi(interp.call({"winfo", "rooty", owner.path()})) +
                (std::stoi(interp.call({"winfo", "height", owner.path()})) - height) / 3;
  // A window larger than its owner could otherwise get a negative offset.
  window_.geometry("+" + std::to_string(std::max(0, x)) + "+" + std::to_string(std::max(0, y)));
  window_.deiconify();
  interp.call({"focus", "-force", window_.path()});
}

// Touches no Tk: the interpreter may be gone by now. The owner dismisses an open window first.
CatchUpWindow::~CatchUpWindow() = default;

void CatchUpWindow::dismiss() noexcept {
  if (!open_) return;
  open_ = false;
  try {
    // The window may have gone already together with its owner.
    if (window_.exists()) window_.destroy();
  } catch (const std::exception&) {
    // Nothing more can be done for a window Tk will not destroy.
  }
}

// The callback runs while the window is still there and close still uses this object afterwards,
// so accept must not release it; that is allowed in closed only.
void CatchUpWindow::accept() {
  if (!open_ || !offers_plan_) return;
  std::function<void()> accept = std::move(accept_);
  if (accept) accept();
  close();
}

void CatchUpWindow::cancel() {
  if (open_) close();
}

void CatchUpWindow::close() {
  // Cleared before the window is destroyed, so a dismiss from the closed callback finds nothing to
  // do.
  open_ = false;
  window_.destroy();
  // The owner may release this object from closed: run it from the stack, and last.
  std::function<void()> closed = std::move(closed_);
  if (closed) closed();
}

}  // namespace kelvo
