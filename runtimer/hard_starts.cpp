/*
 * Works out when the events of a run on the clock are due, and whether the run should wait, start
 * the next event or move on. clock_run joins the plan with the titles, and the queries read that
 * ClockRun with a position and, where it matters, the current time given by the caller. They keep
 * no state, so the answers change only with what is passed in.
 */
#include "runtimer/hard_starts.h"

#include <chrono>
#include <utility>

namespace kelvo::runtimer {

namespace {

constexpr std::int64_t half_a_day = 12 * 60 * 60;

std::int64_t epoch_seconds(WallTime at) {
  return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

// Going back 24 hours from noon lands between 11:00 and 13:00 even when the clocks change by an
// hour, so the date is surely the one before.
CalendarDate day_before(CalendarDate date) { return local_date(local_instant(date, 12 * 60) - 24 * 60 * 60); }

}  // namespace

ClockRun clock_run(const ScheduleClock& clock, const std::vector<int>& allowances, std::vector<std::string> titles,
                   WallTime now) {
  const std::int64_t at = epoch_seconds(now);
  const CalendarDate today = local_date(at);
  std::int64_t start = planned_start(clock, today);
  // A show may run past midnight. At 00:30 a start of 23:00 is 22.5 hours ahead today, so
  // yesterday's is taken and the show is 1.5 hours in; a start of 09:00 is 8.5 hours ahead and
  // stays today's. A schedule with its own date is not moved.
  if (!clock.date && start - at > half_a_day) start = planned_start(clock, day_before(today));
  return {plan_on_the_clock(start, allowances, clock.hard_starts), std::move(titles)};
}

WallTime instant(std::int64_t epoch) { return WallTime{} + std::chrono::seconds(epoch); }

WallTime planned_at(const ClockRun& run, int position) {
  // A position past the last event means the end of the plan.
  if (position < 0 || position >= static_cast<int>(run.plan.events.size())) return instant(run.plan.end);
  return instant(run.plan.events[static_cast<std::size_t>(position)].at);
}

bool is_hard_start(const ClockRun& run, int position) {
  return position >= 0 && position < static_cast<int>(run.plan.events.size()) &&
         run.plan.events[static_cast<std::size_t>(position)].hard;
}

std::optional<int> next_hard_start(const ClockRun& run, int position) {
  for (int p = std::max(position + 1, 0); p < static_cast<int>(run.plan.events.size()); ++p) {
    if (is_hard_start(run, p)) return p;
  }
  return std::nullopt;
}

// Before the show has begun, any event waits for its planned time; afterwards only a hard start
// does. Once that time has come there is no wait, so a late run goes straight on.
std::optional<WallTime> start_wait(const ClockRun& run, int position, bool show_begun, int step, WallTime now) {
  if (step <= 0 || position < 0 || position >= static_cast<int>(run.plan.events.size())) return std::nullopt;
  if (show_begun && !is_hard_start(run, position)) return std::nullopt;
  const WallTime at = planned_at(run, position);
  if (now >= at) return std::nullopt;
  return at;
}

std::string hard_start_name(const ClockRun& run, int position) {
  const std::string title = position >= 0 && position < static_cast<int>(run.titles.size())
                                ? run.titles[static_cast<std::size_t>(position)]
                                : "";
  return end_time_text(planned_at(run, position)) + " " + title;
}

long long seconds_until(WallTime at, WallTime now) {
  if (at <= now) return 0;
  // Rounded up, so 0.2 seconds left still reads as 1 and 0 comes only at the instant itself.
  return std::chrono::ceil<std::chrono::seconds>(at - now).count();
}

// Looks at the very next event only; a hard start further on does not count yet.
std::optional<MustStart> must_start(const ClockRun& run, int running, WallTime now) {
  const int ahead = running + 1;
  if (running < 0 || !is_hard_start(run, ahead)) return std::nullopt;
  const WallTime at = planned_at(run, ahead);
  if (now < at) return std::nullopt;
  return MustStart{ahead, std::chrono::floor<std::chrono::seconds>(now - at).count()};
}

std::string must_start_text(const ClockRun& run, const MustStart& due) {
  return hard_start_name(run, due.position) + " must start now";
}

// No grace means the run stays put. Overdue seconds are rounded down, so with a grace of 30 it
// stays at 29.9 seconds and moves on at 30.
bool moves_on_by_itself(const MustStart& due, std::optional<int> grace) { return grace && due.overdue >= *grace; }

std::string break_text(const ClockRun& run, int position, WallTime now) {
  return "Break — " + hard_start_name(run, position) + " in " +
         duration_text(seconds_until(planned_at(run, position), now));
}

std::string pre_show_text(long long seconds_left) {
  if (seconds_left <= 0) return "Starting…";
  return "Starts in " + duration_text(seconds_left);
}

const std::vector<std::string>& grace_choices() {
  static const std::vector<std::string> choices{"Off", "0:30", "1 min", "2 min", "5 min"};
  return choices;
}

// "Off" is left out of the table and gives none, as does any unknown text. A choice added to
// grace_choices needs its seconds here too, or it acts as "Off".
std::optional<int> grace_seconds(const std::string& choice) {
  static const std::vector<std::pair<std::string, int>> seconds{
      {"0:30", 30}, {"1 min", 60}, {"2 min", 120}, {"5 min", 300}};
  for (const auto& [name, value] : seconds) {
    if (name == choice) return value;
  }
  return std::nullopt;
}

}  // namespace kelvo::runtimer
