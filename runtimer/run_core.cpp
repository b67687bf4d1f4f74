#include "runtimer/run_core.h"

#include <algorithm>
#include <utility>

#include "kelvo_db/run_state_check.h"
#include "platform/timer_look.h"

namespace kelvo::runtimer {

RunCore::RunCore(std::string count_mode, RunClock clocks)
    : mode(std::move(count_mode)), count_chain(clocks.steady), time_up_chain(clocks.steady), clock(std::move(clocks)) {}

void RunCore::plan(std::vector<int> allowances) {
  schedule_length = static_cast<int>(allowances.size());
  given_when_left.assign(allowances.size(), 0);
  started_at.assign(allowances.size(), std::nullopt);
  left_at.assign(allowances.size(), std::nullopt);
  current_seconds = allowances;
  scheduled_seconds = std::move(allowances);
}

void RunCore::set_allowance(int position, int seconds) {
  if (position >= 0 && position < static_cast<int>(current_seconds.size())) {
    current_seconds[static_cast<std::size_t>(position)] = seconds;
  }
}

CountState RunCore::state() const {
  if (!on_schedule()) return CountState::off_schedule;
  if (in_time_up) return CountState::time_up;
  return pause_value ? CountState::paused : CountState::counting;
}

bool RunCore::ended_normally() const {
  if (index > schedule_length - 1) return true;
  // At the last event once its time is up (count-up: its target reached).
  return index == schedule_length - 1 && in_time_up;
}

WallTime RunCore::wall_now() const { return clock.wall ? clock.wall() : tk::wall_now(); }

void RunCore::move(int step) {
  if (run_start && on_schedule()) {
    given_when_left[static_cast<std::size_t>(index)] = time_given;
    if (static_cast<std::size_t>(index) < left_at.size()) left_at[static_cast<std::size_t>(index)] = wall_now();
  }
  pause_value = false;
  in_time_up = false;
  index += step;
}

void RunCore::start_event(int allowance) {
  event_time = allowance;
  time_given = allowance;
  time_used = 0;
  count_up_time = 0;
  time_up_t = 0;
  const WallTime now = wall_now();
  if (!run_start) {
    run_start = now;
    run_anchor = count_chain.now();
    first_run_index = index;
  }
  first_run_index = std::min(first_run_index, index);  // a step back before the first event run
  if (on_schedule() && static_cast<std::size_t>(index) < started_at.size()) {
    started_at[static_cast<std::size_t>(index)] = now;
    left_at[static_cast<std::size_t>(index)].reset();
  }
  event_anchor = count_chain.now();
  count_chain.start();
}

void RunCore::start_event() { start_event(on_schedule() ? current_seconds[static_cast<std::size_t>(index)] : 0); }

void RunCore::leave_counters() {
  time_used = 0;
  time_up_t = 0;
}

// A tick stands for one second, or, fired late, for every second that passed since its
// deadline: the time shown is the value of the last of them, and an allowance that ran out
// among them starts its overtime at the second it ran out.
CountTick RunCore::count_tick(bool fired) {
  CountTick tick;
  if (pause_value || index > schedule_length - 1) return tick;
  const int seconds = fired ? count_chain.seconds_due() : count_chain.one_second();
  // Counting up to the target is counting down what is left of it.
  const int left = counts_down() ? event_time : event_time - count_up_time;
  const platform::timer_look::CountDownStep step = platform::timer_look::count_down_step(left, seconds);
  if (counts_down()) {
    event_time -= step.counted;
  } else {
    count_up_time += step.counted;
  }
  time_used += step.counted;
  tick.counted = step.counted;
  tick.seconds_left = step.shown;
  if (step.runs_out) {
    tick.outcome = CountTick::Outcome::ran_out;
    return tick;
  }
  tick.outcome = CountTick::Outcome::shown;
  tick.shown = counts_down() ? step.shown : event_time - step.shown;
  return tick;
}

void RunCore::begin_overtime() {
  in_time_up = true;
  time_up_chain.start();
}

void RunCore::overtime_from(int counted) {
  time_up_chain.start_at(count_chain.taken_from() + std::chrono::seconds(counted));
}

OvertimeTick RunCore::overtime_tick(bool fired) {
  OvertimeTick tick;
  tick.seconds = fired ? time_up_chain.seconds_due() : time_up_chain.one_second();
  time_up_t += tick.seconds - 1;  // the seconds a late tick stands for beside its own
  tick.shown = time_up_t;
  ++time_up_t;
  return tick;
}

void RunCore::pause() { pause_value = true; }

void RunCore::resume() {
  pause_value = false;
  count_chain.start();
}

int RunCore::minutes_that_fit(int minutes) const {
  const long long room = (max_allowance_seconds - static_cast<long long>(time_given)) / 60;
  if (minutes <= room) return minutes;
  return static_cast<int>(std::max(room, 0LL));
}

void RunCore::add_minutes(int minutes) {
  event_time += minutes * 60;
  time_given += minutes * 60;
}

void RunCore::subtract_minutes(int minutes) {
  event_time -= minutes * 60;
  time_given -= minutes * 60;
}

MinuteChange RunCore::add_one_minute() {
  if (!on_schedule() || minutes_that_fit(1) == 0) return MinuteChange::refused;
  time_given += 60;
  if (!in_time_up) {
    event_time += 60;
    return MinuteChange::counting;
  }
  // The overtime run so far is time used: the minute given first covers it.
  const int over = std::min(time_up_t, 60);
  time_up_t -= over;
  time_used += over;
  if (counts_down()) {
    event_time = 60 - over;
  } else {
    count_up_time += over;
    event_time += 60;
  }
  // More than the minute is over: the overtime runs on.
  return over == 60 ? MinuteChange::overtime_goes_on : MinuteChange::back_to_counting;
}

MinuteChange RunCore::subtract_one_minute() {
  if (!on_schedule()) return MinuteChange::refused;
  const int minute = std::min(60, time_given);  // never less than no time given
  time_given -= minute;
  event_time -= minute;
  if (!in_time_up) return MinuteChange::counting;
  // The seconds counted beyond the smaller allowance are overtime.
  const int moved = std::min(minute, counted());
  if (!counts_down()) time_used -= moved;
  counted_seconds() -= moved;
  time_up_t += moved;
  if (counts_down()) event_time = 0;
  return MinuteChange::overtime_goes_on;
}

void RunCore::leave_overtime() {
  in_time_up = false;
  count_chain.start();
}

std::vector<int> RunCore::subtract_options() const {
  const int whole_minutes = event_time / 60;
  const int half = whole_minutes / 2;
  if (half == 0) return {0};
  const int step = half / 2;
  if (step == 0) return {1};
  std::vector<int> options;
  for (int v = whole_minutes; v > 0; v -= step) options.push_back(v);
  return options;
}

int RunCore::seconds_used_shown() const { return std::max(counted() + time_up_t - 1, 0); }

std::optional<Standing> RunCore::standing_at(WallTime now) const {
  if (!run_start) return std::nullopt;
  RunSoFar run;
  run.start = *run_start;
  run.allowances.assign(scheduled_seconds.begin() + first_run_index, scheduled_seconds.end());
  if (on_schedule()) {
    run.running = RunningEvent{time_given, seconds_used_shown()};
    run.to_come.assign(current_seconds.begin() + index + 1, current_seconds.end());
    // The seconds used move at each tick, the time of day all along: taken as of the tick that
    // counted the last of them, so that the figure is the same whenever in the second it is read
    // (the status line at the tick, the catch-up plan at a key between two ticks).
    if (!pause_value) {
      const tk::SecondChain& chain = in_time_up ? time_up_chain : count_chain;
      const auto since_tick = chain.now() - (chain.deadline() - std::chrono::seconds(1));
      if (since_tick > std::chrono::steady_clock::duration::zero() && since_tick < std::chrono::seconds(1)) {
        now -= std::chrono::duration_cast<WallTime::duration>(since_tick);
      }
    }
  }
  return where_the_show_stands(run, now);
}

std::vector<EventTimes> RunCore::event_times() const {
  std::vector<EventTimes> events(scheduled_seconds.size());
  std::optional<WallTime> planned = run_start;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EventTimes& e = events[i];
    const int position = static_cast<int>(i);
    e.planned_seconds = scheduled_seconds[i];
    if (position >= first_run_index && planned) {
      e.planned_start = planned;
      planned = later_by(*planned, scheduled_seconds[i]);
    }
    if (position == index && on_schedule()) {
      e.given_seconds = time_given;
    } else if (position < index && given_when_left[i] > 0) {
      e.given_seconds = given_when_left[i];
    } else {
      e.given_seconds = current_seconds[i];
    }
    if (i < started_at.size()) e.started = started_at[i];
    if (i < left_at.size()) e.left = left_at[i];
  }
  return events;
}

}  // namespace kelvo::runtimer
