// TimerScreenOne's stored run: what a resume after a crash needs, written with each record
// and change, and the run taken up again from it.
#include "kelvo_db/pending_record.h"
#include "runtimer/timer_screen_one.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "platform/display_rules.h"
#include "runtimer/schedule_entries.h"

namespace kelvo {

using runtimer::allowance_seconds;
using runtimer::entry_field;
using runtimer::entry_title;
using runtimer::optional_field;
using runtimer::RunCommand;

RunState TimerScreenOne::run_state() const {
  RunState state;
  state.schedule = optional_field(start_event, 4);
  state.event_id = optional_field(start_event, 1);
  state.position = index;
  state.title = optional_field(start_event, 2);
  state.date = date;
  state.started = run_started;
  state.mode = Value(selected_mode);
  state.event_time = event_time;
  state.time_given = time_given;
  state.time_used = time_used;
  state.count_up_time = count_up_time;
  state.overtime = time_up_t;
  state.in_overtime = in_time_up;
  state.paused = pause_value;
  note_standing(state);
  return state;
}

// What where the show stands needs after a resume: the run's start, its first event and what
// each event left was given.
void TimerScreenOne::note_standing(RunState& state) const {
  if (core.run_start) {
    state.run_start = std::chrono::duration_cast<std::chrono::seconds>(core.run_start->time_since_epoch()).count();
  }
  state.first_position = std::min<std::int64_t>(core.first_run_index, state.position);
  const std::vector<int>& given_when_left = core.given_when_left;
  std::string given;
  for (std::size_t i = 0; i < given_when_left.size(); ++i) given += (i ? "," : "") + std::to_string(given_when_left[i]);
  state.finished_given = given;
}

// The standing of the run as stored: its start, its first event and the time given to each
// event left, so that the status line goes on from where it stood (the time the program was
// down counts as the room waiting). A state of an older kind keeps the resume's own start.
void TimerScreenOne::take_standing(const RunState& r) {
  if (!r.run_start) return;
  core.run_start = tk::WallTime(std::chrono::seconds(*r.run_start));
  core.first_run_index = static_cast<int>(std::clamp<std::int64_t>(r.first_position, 0, index));
  std::vector<int>& given_when_left = core.given_when_left;
  std::size_t i = 0;
  std::string::size_type from = 0;
  while (i < given_when_left.size() && from <= r.finished_given.size()) {
    const std::string::size_type comma = std::min(r.finished_given.find(',', from), r.finished_given.size());
    try {
      given_when_left[i] = std::stoi(r.finished_given.substr(from, comma - from));
    } catch (const std::exception&) {
      given_when_left[i] = 0;  // not a number: as an event not left yet
    }
    ++i;
    from = comma + 1;
  }
}

// The state at the start of the event at `position`, before its first tick.
RunState TimerScreenOne::fresh_state(int position) const {
  const ScheduleEntry& entry = schedule[static_cast<std::size_t>(position)];
  RunState state;
  state.schedule = optional_field(entry, 4);
  state.event_id = optional_field(entry, 1);
  state.position = position;
  state.title = optional_field(entry, 2);
  state.date = date;
  state.started = run_started;
  state.mode = Value(selected_mode);
  try {
    state.event_time = allowance_seconds(entry);
  } catch (const std::exception&) {
    // The move reports an allowance it cannot use; the state keeps none.
  }
  state.time_given = state.event_time;
  note_standing(state);
  return state;
}

// While the timer lives, every write of the store's queue carries the state as it is now (during
// a move, the state at the event moved to).
void TimerScreenOne::install_state_writer() {
  std::weak_ptr<int> alive = state_writer_alive;
  auto* self = this;
  kelvodb.pending_records().also_write = [self, alive, &store = kelvodb] {
    if (alive.expired()) return false;  // this timer is gone without its teardown
    if (!self->moving) {
      if (self->index > self->schedule_length - 1) {
        store.clear_run_state();
      } else {
        store.save_run_state(self->run_state());
      }
    } else if (self->moving_to) {
      store.save_run_state(*self->moving_to);
    } else {
      store.clear_run_state();
    }
    return true;
  };
}

void TimerScreenOne::store_run_state() {
  if (!timer_exists) return;
  seconds_since_state = 0;
  // A refusal of the state alone is not news: the next chance writes it. One of a record is
  // reported at the end of the next move or teardown, as when it was first met.
  keep_first_failure(kelvodb.pending_records().write());
  arm_record_retry();
}

void TimerScreenOne::count_toward_state(int seconds) {
  age_brief_notice(seconds);
  seconds_since_state += seconds;
  if (seconds_since_state >= run_state_period) store_run_state();
}

void TimerScreenOne::continue_resumed() {
  const RunState r = *std::exchange(resumed, std::nullopt);
  take_standing(r);
  time_given = static_cast<int>(r.time_given);
  time_used = static_cast<int>(r.time_used);
  time_up_t = static_cast<int>(r.overtime);
  event_time = static_cast<int>(r.event_time);
  count_up_time = static_cast<int>(r.count_up_time);
  fit_time_to(std::max(event_time, count_up_time));
  if (r.in_overtime) {
    set_up_time_up();
    time_up();
  } else if (r.paused) {
    // Shown as stored, not counted, until space resumes it.
    event_time_formatted = time_text(selected_mode == "Count Down" ? event_time : count_up_time);
    time_str->set(event_time_formatted);
    pause_event();
  } else if (selected_mode == "Count Down") {
    count_down();
  } else {
    count_up();
  }
}

}  // namespace kelvo
