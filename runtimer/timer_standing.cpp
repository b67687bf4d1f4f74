// TimerScreenOne's part in where the show stands: the status line and the presentation
// window's line written from the run's one standing, the P key's catch-up plan, the short notices.
#include "runtimer/timer_screen_one.h"

#include <algorithm>
#include <climits>

#include "runtimer/schedule_entries.h"

namespace kelvo {

using runtimer::allowance_seconds;
using runtimer::entry_field;
using runtimer::entry_title;
using runtimer::optional_field;
using runtimer::RunCommand;

namespace {

// A status line as compose makes it (its parts are composed in runtimer/show_standing), or the
// time of day alone before the first event began.
std::string line_text(tk::WallTime now, const std::optional<runtimer::Standing>& figures,
                      std::string (*compose)(const runtimer::StatusLine&),
                      std::optional<tk::WallTime> likely_end = std::nullopt) {
  return figures ? compose({now, *figures, likely_end}) : runtimer::time_of_day_text(now);
}

}  // namespace

void TimerScreenOne::show_standing() {
  if (!timer_exists || !status_text) return;
  const tk::WallTime now = tk::wall_now();
  const std::optional<runtimer::Standing> figures = core.standing_at(now);
  // A notice stands in the standing's place, cut to the line's width.
  const std::string& notice = !brief_notice_text.empty() ? brief_notice_text
                              : !record_notice.empty()   ? record_notice
                                                         : clock_warning_text;
  if (!notice.empty()) {
    status_text->set(
        platform::cut_to_width(*owner_interp, status_label_font->name(), status_font_size, notice, status_width));
  } else {
    status_text->set(line_text(now, figures, runtimer::status_line_text, likely_end_at(now)));
  }
  if (presentation_status_text) {
    presentation_status_text->set(line_text(now, figures, runtimer::presentation_line_text));
  }
}

std::string TimerScreenOne::status_line() const {
  const tk::WallTime now = tk::wall_now();
  return line_text(now, core.standing_at(now), runtimer::status_line_text, likely_end_at(now));
}

std::optional<tk::WallTime> TimerScreenOne::likely_end_at(tk::WallTime now) const {
  if (!run_history || index < 0 || index >= schedule_length) return std::nullopt;
  const auto shown = static_cast<std::size_t>(index);
  forecast::RemainingEvent running;
  running.title = entry_field(schedule[shown], 2).display();
  running.minutes = time_given / 60;
  if (auto found = run_history->find(running.title); found != run_history->end()) running.history = found->second;
  std::vector<forecast::RemainingEvent> to_come;
  for (std::size_t i = shown + 1; i < schedule.size(); ++i) {
    forecast::RemainingEvent e;
    e.title = entry_field(schedule[i], 2).display();
    e.minutes = read_minutes(entry_field(schedule[i], 3)).minutes.value_or(0);
    if (auto found = run_history->find(e.title); found != run_history->end()) e.history = found->second;
    to_come.push_back(e);
  }
  // Without any past runs the likely end is the projected one: not shown twice.
  bool any_history = running.history.runs > 0;
  for (const forecast::RemainingEvent& e : to_come) any_history = any_history || e.history.runs > 0;
  if (!any_history) return std::nullopt;
  const std::optional<runtimer::ClockRun>& clock = core.clock_run();
  if (!clock) return runtimer::later_by(now, forecast::likely_rest(running, core.seconds_used_shown(), to_come));
  // On the clock, segment by segment: each hard start begins at its time, or when the segment
  // ahead of it likely ends if that is later.
  tk::WallTime at = core.waiting() ? std::max(now, *core.waiting_for) : now;
  const int used = core.waiting() ? 0 : core.seconds_used_shown();
  std::vector<forecast::RemainingEvent> segment;
  forecast::RemainingEvent first = running;
  int first_used = used;
  for (std::size_t k = 0; k <= to_come.size(); ++k) {
    const int position = index + 1 + static_cast<int>(k);
    if (k == to_come.size() || runtimer::is_hard_start(*clock, position)) {
      at = runtimer::later_by(at, forecast::likely_rest(first, first_used, segment));
      if (k == to_come.size()) break;
      at = std::max(at, runtimer::planned_at(*clock, position));
      first = to_come[k];
      first_used = 0;
      segment.clear();
    } else {
      segment.push_back(to_come[k]);
    }
  }
  return at;
}

void TimerScreenOne::read_run_history() {
  if (run_history) return;
  std::vector<std::string> titles;
  for (const ScheduleEntry& entry : schedule) {
    if (entry.size() > 2) titles.push_back(entry[2].display());
  }
  // A wait of a few milliseconds at most for another program's lock: without the history, the
  // status line goes without the likely end.
  try {
    kelvodb.set_busy_timeout(5);
    run_history = forecast::titles_figures(kelvodb, titles);
  } catch (const SQLite::Exception&) {
    run_history.reset();
  }
  try {
    kelvodb.set_busy_timeout(KelvoDb::busy_timeout_ms);
  } catch (const SQLite::Exception&) {
    // Only a closed connection refuses it.
  }
}

std::optional<runtimer::Standing> TimerScreenOne::standing() const { return core.standing_at(tk::wall_now()); }

int TimerScreenOne::behind_seconds() {
  const std::optional<runtimer::Standing> now = standing();
  return now ? static_cast<int>(std::clamp<long long>(now->behind, INT_MIN, INT_MAX)) : 0;
}

void TimerScreenOne::propose_catch_up(const tk::Event*) {
  if ((catch_up_window && catch_up_window->is_open()) || !timer_one) return;
  const int behind = behind_seconds();
  RemainingRun run = remaining_run(schedule, static_cast<std::size_t>(index) + 1, kelvodb);
  // On the clock the plan aims where the standing does: the next hard start, then the end.
  if (const std::optional<runtimer::ClockRun>& clock = core.clock_run()) {
    if (const std::optional<int> aim = runtimer::next_hard_start(*clock, index)) {
      aim_at_hard_start(run, static_cast<std::size_t>(*aim), clock->titles[static_cast<std::size_t>(*aim)],
                        runtimer::end_time_text(runtimer::planned_at(*clock, *aim)));
    }
  }
  forecast::CatchUpPlan plan = forecast::catch_up_plan(run.events, behind);
  catch_up_window = std::make_unique<CatchUpWindow>(
      *timer_one, behind, run, plan,
      [this, run, plan] {
        // Only events still to come: one the operator moved to meanwhile keeps its allowance.
        forecast::CatchUpPlan cuts = plan;
        for (std::size_t k = 0; k < run.positions.size() && k < cuts.cuts.size(); ++k) {
          if (static_cast<int>(run.positions[k]) <= index) cuts.cuts[k] = 0;
        }
        apply_plan(schedule, run, cuts);
        // The run's allowances too: the projected end moves at once by the minutes cut.
        for (std::size_t k = 0; k < run.positions.size() && k < cuts.cuts.size(); ++k) {
          if (cuts.cuts[k] == 0) continue;
          core.set_allowance(static_cast<int>(run.positions[k]), (run.events[k].minutes - cuts.cuts[k]) * 60);
        }
        tell_observer();
      },
      [this] {
        // The object stays until the next P or the teardown: this runs inside its own handler.
        if (timer_one && timer_one->exists()) timer_one->focus();
      });
}

void TimerScreenOne::show_brief_notice(std::string text) {
  brief_notice_text = std::move(text);
  brief_notice_left = notice_seconds;
  show_standing();
}

void TimerScreenOne::age_brief_notice(int seconds) {
  if (brief_notice_text.empty()) return;
  brief_notice_left -= seconds;
  if (brief_notice_left > 0) return;
  brief_notice_text.clear();
  show_standing();
}

}  // namespace kelvo
