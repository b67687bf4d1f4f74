#include "runtimer/run_core.h"

#include <algorithm>
#include <utility>

#include "kelvo_db/run_state_check.h"
#include "platform/timer_look.h"

namespace kelvo::runtimer {

using std::chrono::milliseconds;

std::optional<ResumedCount> count_at(int time_given, WallTime event_start, milliseconds uncounted, WallTime now) {
  const milliseconds on = std::chrono::duration_cast<milliseconds>(now - event_start) - uncounted;
  if (on < milliseconds::zero()) return std::nullopt;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(on);
  ResumedCount count;
  count.into_second = on - seconds;
  // Seconds past what an int holds are far past any allowance: overtime at its largest.
  const long long whole = std::min<long long>(seconds.count(), max_allowance_seconds * 2);
  const int given = std::max(time_given, 0);
  if (whole < given) {
    count.counted = static_cast<int>(whole);
    return count;
  }
  count.counted = given;
  count.overtime = static_cast<int>(whole - given);
  count.in_overtime = true;
  return count;
}

RunCore::RunCore(std::string count_mode, RunClock clocks)
    : mode(std::move(count_mode)),
      count_chain(clocks.steady),
      time_up_chain(clocks.steady),
      wait_chain(clocks.steady),
      clock(std::move(clocks)) {}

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
  if (waiting()) return CountState::waiting;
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
  if (run_start && on_schedule() && !waiting()) {
    given_when_left[static_cast<std::size_t>(index)] = time_given;
    if (static_cast<std::size_t>(index) < left_at.size()) left_at[static_cast<std::size_t>(index)] = wall_now();
  }
  waiting_for.reset();
  pause_value = false;
  pause_anchor.reset();
  in_time_up = false;
  index += step;
}

void RunCore::start_event(int allowance) {
  event_time = allowance;
  time_given = allowance;
  time_used = 0;
  count_up_time = 0;
  time_up_t = 0;
  waiting_for.reset();
  const WallTime now = wall_now();
  event_began = now;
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
  uncounted = {};
  pause_anchor.reset();
  count_chain.start();
}

EventAnchors RunCore::anchors() const {
  const tk::SecondChain::TimePoint now = count_chain.now();
  const WallTime wall = wall_now();
  auto on_wall = [&](tk::SecondChain::TimePoint at) {
    return wall - std::chrono::duration_cast<WallTime::duration>(now - at);
  };
  EventAnchors a;
  a.event_start = on_wall(event_anchor.value_or(now));
  a.uncounted = std::chrono::duration_cast<milliseconds>(uncounted);
  if (pause_value && pause_anchor) a.paused_at = on_wall(*pause_anchor);
  return a;
}

namespace {

std::int64_t unix_ms(WallTime at) { return std::chrono::duration_cast<milliseconds>(at.time_since_epoch()).count(); }

WallTime wall_of(std::int64_t ms) { return WallTime(milliseconds(ms)); }

}  // namespace

void RunCore::note_event(RunState& state) const {
  state.event_time = event_time;
  state.time_given = time_given;
  state.time_used = time_used;
  state.count_up_time = count_up_time;
  state.overtime = time_up_t;
  state.in_overtime = in_time_up;
  state.paused = pause_value;
  const EventAnchors a = anchors();
  state.event_start = unix_ms(a.event_start);
  state.uncounted_ms = a.uncounted.count();
  state.paused_at = a.paused_at ? std::optional<std::int64_t>(unix_ms(*a.paused_at)) : std::nullopt;
  state.alive_at = unix_ms(wall_now());
  state.format = run_state_format;
}

RunCore::TakenUp RunCore::take_up(const RunState& r) {
  const WallTime now = wall_now();
  const WallTime began = wall_of(r.event_start.value_or(unix_ms(now)));
  const tk::SecondChain::TimePoint steady_now = count_chain.now();
  // The event's monotonic anchor as far back as its start on the time of day.
  event_anchor = steady_now - std::chrono::duration_cast<tk::SecondChain::TimePoint::duration>(now - began);
  uncounted = milliseconds(std::max<std::int64_t>(r.uncounted_ms, 0));
  TakenUp taken;
  if (r.paused && !r.in_overtime) {
    event_time = static_cast<int>(r.event_time);
    time_given = static_cast<int>(r.time_given);
    time_used = static_cast<int>(r.time_used);
    count_up_time = static_cast<int>(r.count_up_time);
    time_up_t = static_cast<int>(r.overtime);
    taken.state = CountState::paused;
    return taken;
  }
  const int given = static_cast<int>(r.time_given);
  const ResumedCount at = count_at(given, began, milliseconds(r.uncounted_ms), now).value_or(ResumedCount{});
  time_given = given;
  time_used = at.counted;
  count_up_time = counts_down() ? 0 : at.counted;
  event_time = counts_down() ? given - at.counted : given;
  time_up_t = at.overtime;
  pause_value = false;
  in_time_up = false;
  // The next tick counts the second the count stands in, the one after it at its end.
  count_chain.start_at(steady_now - at.into_second);
  taken.state = at.in_overtime ? CountState::time_up : CountState::counting;
  taken.into_second = at.into_second;
  return taken;
}

void RunCore::resume_overtime(milliseconds into_second) { time_up_chain.start_at(time_up_chain.now() - into_second); }

void RunCore::start_event() { start_event(on_schedule() ? current_seconds[static_cast<std::size_t>(index)] : 0); }

void RunCore::on_the_clock(ClockRun run) { on_clock = std::move(run); }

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

void RunCore::pause() {
  pause_value = true;
  pause_anchor = count_chain.now();
}

// The resume's tick counts second counted() of the event: what the event has been on beyond
// its seconds counted is the time it did not count.
void RunCore::resume() {
  pause_value = false;
  pause_anchor.reset();
  const tk::SecondChain::TimePoint now = count_chain.now();
  if (event_anchor) {
    uncounted = std::max(now - *event_anchor - std::chrono::seconds(counted()), std::chrono::steady_clock::duration{});
  }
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

int RunCore::shown_paused() const {
  if (counts_down()) return time_used > 0 ? event_time + 1 : event_time;
  return std::max(count_up_time - 1, 0);
}

int RunCore::seconds_used_shown() const { return std::max(counted() + time_up_t - 1, 0); }

// The seconds used move at each tick, the time of day all along: taken as of the tick that
// counted the last of them, so that the figure is the same whenever in the second it is read
// (the status line at the tick, the catch-up plan at a key between two ticks).
WallTime RunCore::as_of_tick(WallTime now) const {
  if (pause_value || waiting()) return now;
  const tk::SecondChain& chain = in_time_up ? time_up_chain : count_chain;
  const auto since_tick = chain.now() - (chain.deadline() - std::chrono::seconds(1));
  if (since_tick > std::chrono::steady_clock::duration::zero() && since_tick < std::chrono::seconds(1)) {
    now -= std::chrono::duration_cast<WallTime::duration>(since_tick);
  }
  return now;
}

std::optional<Standing> RunCore::standing_at(WallTime now) const {
  if (!run_start) return std::nullopt;
  if (on_clock) return standing_on_the_clock(now);
  RunSoFar run;
  run.start = *run_start;
  run.allowances.assign(scheduled_seconds.begin() + first_run_index, scheduled_seconds.end());
  if (on_schedule()) {
    run.running = RunningEvent{time_given, seconds_used_shown()};
    run.to_come.assign(current_seconds.begin() + index + 1, current_seconds.end());
    now = as_of_tick(now);
  }
  return where_the_show_stands(run, now);
}

// Aimed at the planned start of the next hard start, else at the plan's end: the planned end is
// that instant itself, the projected one what the run leaves before it from now on.
std::optional<Standing> RunCore::standing_on_the_clock(WallTime now) const {
  const ClockRun& clock_plan = *on_clock;
  const std::optional<int> aim = on_schedule() ? next_hard_start(clock_plan, index) : std::nullopt;
  RunSoFar run;
  run.start = aim ? planned_at(clock_plan, *aim) : instant(clock_plan.plan.end);
  if (on_schedule()) {
    const auto here = static_cast<std::size_t>(index);
    if (waiting()) {
      // The break (or the wait before the show) and the whole allowance of the event waiting.
      const long long wait = seconds_until(*waiting_for, now);
      run.running = RunningEvent{current_seconds[here] + static_cast<int>(wait), 0};
    } else {
      run.running = RunningEvent{time_given, seconds_used_shown()};
    }
    const auto until = static_cast<std::ptrdiff_t>(aim ? *aim : schedule_length);
    run.to_come.assign(current_seconds.begin() + index + 1, current_seconds.begin() + until);
    now = as_of_tick(now);
  }
  Standing standing = where_the_show_stands(run, now);
  if (aim) standing.aim = hard_start_name(clock_plan, *aim);
  return standing;
}

std::vector<EventTimes> RunCore::event_times() const {
  std::vector<EventTimes> events(scheduled_seconds.size());
  std::optional<WallTime> planned = run_start;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EventTimes& e = events[i];
    const int position = static_cast<int>(i);
    e.planned_seconds = scheduled_seconds[i];
    if (on_clock) {
      e.planned_start = planned_at(*on_clock, position);  // the plan on the clock, as the standing has it
    } else if (position >= first_run_index && planned) {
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
