/*
 * Decides whether a stored run is consistent enough to go on from, and words how long ago it
 * stopped. run_state_problem tests one rule after another and returns the first one broken as a
 * phrase for a message, or an empty string when all hold. The order matters: presence and single
 * ranges come first, because later steps dereference the instants and add up the counters. Some
 * instants are in seconds and others in milliseconds, and each is compared in its own unit.
 */
#include "kelvo_db/run_state_check.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string_view>
#include <utility>

namespace kelvo {

namespace {

bool seconds_in_range(std::int64_t seconds) { return seconds >= 0 && seconds <= max_allowance_seconds; }

std::string seconds_problem(std::string_view what, std::int64_t seconds) {
  return "its " + std::string(what) + " (" + std::to_string(seconds) +
         " seconds) is outside what a run can hold (0 to " + std::to_string(max_allowance_seconds) + " seconds)";
}

// "300,0,420": the seconds given to each event left, each one a counter as above.
std::string given_problem(const std::string& list) {
  // For "300,0,420" the parts start at 0, 4 and 6. The last finds no comma, so its end is capped
  // at the length 9, and `from` becomes 10, which ends the loop. An empty list has no part to
  // check and gives no problem.
  std::string::size_type from = 0;
  while (from < list.size()) {
    const std::string::size_type comma = std::min(list.find(',', from), list.size());
    const Value part(list.substr(from, comma - from));
    const std::optional<long double> seconds = whole_number(part);
    if (!seconds || *seconds < 0 || *seconds > static_cast<long double>(max_allowance_seconds)) {
      return "the time given to an event it left (" + part.repr() + ") is outside what a run can hold (0 to " +
             std::to_string(max_allowance_seconds) + " seconds)";
    }
    from = comma + 1;
  }
  return {};
}

}  // namespace

std::string run_state_problem(const RunState& s, std::int64_t now) {
  // Has to come first: the event's start is dereferenced further down without another test.
  if (s.format != run_state_format || !s.event_start) {
    return "it was stored by an older version of Kelvo, without the times a resume counts from";
  }
  const std::pair<const char*, std::int64_t> counters[] = {
      {"time given", s.time_given},
      {"time used", s.time_used},
      {"time counted up", s.count_up_time},
      {"overtime", s.overtime},
  };
  for (const auto& [what, seconds] : counters) {
    if (!seconds_in_range(seconds)) return seconds_problem(what, seconds);
  }
  // Still to count: below 0 for a moment when a minute is taken from less than a minute left
  // (the next tick starts the overtime), as far as the time given can go.
  if (s.event_time < -max_allowance_seconds || s.event_time > max_allowance_seconds) {
    return "its time still to count (" + std::to_string(s.event_time) + " seconds) is outside what a run can hold";
  }
  const bool count_down = s.mode == Value("Count Down");
  if (!count_down && !(s.mode == Value("Count Up"))) return "its count mode " + s.mode.repr() + " is not known";
  // Only the counter of the mode in use is added to the overtime. Both terms have passed their own
  // check, yet together they can still exceed the limit, so the sum is tested too.
  const std::int64_t used = (count_down ? s.time_used : s.count_up_time) + s.overtime;
  if (used > max_allowance_seconds) return seconds_problem("time used with its overtime", used);
  // The upper bound leaves room for one more: position + 1 still fits an int.
  if (s.position < 0 || s.position > INT_MAX - 1) {
    return "its event position " + std::to_string(s.position) + " is not one a schedule has";
  }
  if (s.first_position < 0 || s.first_position > s.position) {
    return "its first event position " + std::to_string(s.first_position) + " is not one before its event's";
  }
  // These two are in whole seconds, so `now` itself is still accepted. An absent one passes.
  const std::pair<const char*, const std::optional<std::int64_t>*> instants[] = {
      {"start", &s.run_start},
      {"close", &s.closed_at},
  };
  for (const auto& [what, instant] : instants) {
    if (*instant && (**instant < 0 || **instant > now)) {
      return "its " + std::string(what) + " time (" + std::to_string(**instant) + ") is later than now or before 1970";
    }
  }
  // The anchors, in milliseconds: none later than the end of the second `now`.
  const std::int64_t latest_ms = (now + 1) * 1000;
  // `now` has lost its fraction of a second, so an instant within that second is accepted: with
  // `now` at 100, 100999 ms passes and 101000 ms does not.
  const std::pair<const char*, const std::optional<std::int64_t>*> anchors[] = {
      {"event's start", &s.event_start},
      {"pause's start", &s.paused_at},
      {"last sign of life", &s.alive_at},
  };
  for (const auto& [what, instant] : anchors) {
    if (*instant && (**instant < 0 || **instant >= latest_ms)) {
      return "its " + std::string(what) + " time (" + std::to_string(**instant / 1000) +
             ") is later than now or before 1970";
    }
  }
  if (s.uncounted_ms < 0) return "its pauses last a negative time (" + std::to_string(s.uncounted_ms) + " ms)";
  // Together with the next check this makes sure that a pause, where there is one, has a start not
  // before the event's, so the span measured below is not negative for it.
  if (s.paused && !s.paused_at) return "it is paused without the time its pause began";
  if (s.paused_at && *s.paused_at < *s.event_start) return "its pause began before its event";
  // The time its event has been on: since its start, less the time not counted.
  const std::int64_t until = s.paused_at ? *s.paused_at : now * 1000;
  // Without a pause the event's start may lie up to 999 ms after now * 1000, hence the floor of 0
  // and the extra second. An event begun 60000 ms before that point may have up to 61000 ms
  // uncounted.
  if (s.uncounted_ms > std::max<std::int64_t>(until - *s.event_start, 0) + 1000) {
    return "its pauses (" + std::to_string(s.uncounted_ms / 1000) + " seconds) are longer than its event has been on";
  }
  if (!s.schedule.is_text()) return "its schedule name " + s.schedule.repr() + " is not a text";
  if (!s.event_id.is_integer()) return "its event id " + s.event_id.repr() + " is not a whole number";
  return given_problem(s.finished_given);
}

// Division drops the remainder, so 119 seconds give "1 minute". Hours run up to 47, so the days
// start at 2.
std::string stopped_ago(std::int64_t seconds) {
  auto counted = [](std::int64_t n, const char* unit) {
    return "stopped " + std::to_string(n) + " " + unit + (n == 1 ? "" : "s") + " ago";
  };
  if (seconds < 60) return "stopped less than a minute ago";
  if (seconds < 60 * 60) return counted(seconds / 60, "minute");
  if (seconds < 48 * 60 * 60) return counted(seconds / (60 * 60), "hour");
  return counted(seconds / (24 * 60 * 60), "day");
}

// The sign of life is preferred and is in milliseconds already; the closing time is in seconds and
// is scaled to match. With neither there is no answer.
std::optional<std::int64_t> last_alive_ms(const RunState& state) {
  if (state.alive_at) return state.alive_at;
  if (state.closed_at) return *state.closed_at * 1000;
  return std::nullopt;
}

}  // namespace kelvo
