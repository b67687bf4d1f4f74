#include "app/timer_runs.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "app/input_checks.h"
#include "app/journal_progress.h"
#include "app/quoted.h"
#include "app/ttk.h"
#include "kelvo_db/pending_record.h"
#include "kelvo_db/run_state_check.h"
#include "platform/display_loss.h"

namespace kelvo::app {

namespace {

constexpr int retry_period_ms = 3000;  // unwritten analysis records are tried again

}  // namespace

TimerRuns::TimerRuns(tk::Toplevel window, KelvoDb& store, std::string database, Notices& notices,
                     platform::ScreenLayout& screens, HostWindow& host, Hooks hooks)
    : window_(std::move(window)),
      store_(store),
      database_(std::move(database)),
      notices_(notices),
      screens_(screens),
      host_(host),
      hooks_(std::move(hooks)) {}

TimerRuns::~TimerRuns() {
  cancel_ticks();
  store_.pending_records().written_now = nullptr;  // the store outlives the window
  alive_.reset();
  // The timers' own destructors cancel their ticks and close what teardown did not.
  timer_.reset();
  impromptu_.reset();
}

void TimerRuns::use_buttons(tk::Button& run, tk::Button& impromptu) {
  run_button_ = &run;
  impromptu_button_ = &impromptu;
}

void TimerRuns::start() {
  take_in_journal();
  offer_resume();
}

bool TimerRuns::may_open() const {
  return !closed_ && !hooks_.dialog_open() && !(timer_ && timer_->timer_exists) &&
         !(impromptu_ && quicktimer::impromptu_exists);
}

void TimerRuns::say(const std::string& line, bool problem) {
  if (!closed_) hooks_.say(line, problem);
}

void TimerRuns::set_run_buttons() {
  if (closed_) return;
  bool open = (timer_ && timer_->timer_exists) || (impromptu_ && quicktimer::impromptu_exists);
  // ttk's "active" is only the look under the mouse: an enabled button is "normal".
  for (tk::Button* b : {run_button_, impromptu_button_}) {
    b->configure({{"-state", open ? tk::DISABLED : tk::NORMAL}});
  }
}

std::optional<TimerMonitors> TimerRuns::timer_monitors() {
  std::optional<TimerMonitors> monitors =
      platform::timer_monitors(window_.interp(), hooks_.settings_now().extend_screen, &screens_);
  if (monitors) monitors->keep_full_hd_text = hooks_.settings_now().keep_full_hd_text == "Yes";
  return monitors;
}

void TimerRuns::run() {
  if (!may_open()) return;
  timer_monitors();  // the main display's size as it is now, for the timer's own arguments
  std::optional<RunArguments> args;
  args = hooks_.chosen_run();
  if (!args) {
    say("Nothing to run: make a schedule with an event first.", true);
    return;
  }
  hide_resume_offer();  // the new run takes the stored one's place
  start_timer(*args, std::nullopt);
}

void TimerRuns::start_timer(const RunArguments& run_args, const std::optional<RunState>& resume) {
  const RunArguments* args = &run_args;
  write_unwritten_records();
  timer_.reset();  // a finished timer not yet released
  const DisplaySettings& s = args->settings;
  for (tk::Button* b : {run_button_, impromptu_button_}) b->configure({{"-state", tk::DISABLED}});
  try {
    timer_ = std::make_unique<TimerScreenOne>(
        args->selected_row, args->schedule, args->screen_width, args->screen_height, s.selected_theme, s.selected_font,
        s.selected_labels, s.selected_mode, s.time_up_text, s.timer_foreground, s.flash_time_up, s.time_up_sign,
        s.enable_sound, s.sound_begins_int, s.extend_screen, args->date, store_, host_, resume);
    timer_->show_paused = s.show_paused == "Yes";
    timer_->show_stages(stages_of(s));
    timer_->set_messages(messages_of(s));
    if (s.show_clock == "Yes") timer_->show_clock_on_presentation();
    hooks_.share(*timer_);
    say("Running " + quoted(args->schedule.front()[4].display()) + ".");
  } catch (const std::exception& e) {
    timer_.reset();
    set_run_buttons();
    notices_.error("Kelvo", "The timer could not start.", e.what());
  }
}

void TimerRuns::impromptu() {
  if (!may_open()) return;
  const DisplaySettings& s = hooks_.settings_now();
  timer_monitors();  // the main display's size as it is now, for the timer's own arguments
  impromptu_.reset();
  for (tk::Button* b : {run_button_, impromptu_button_}) b->configure({{"-state", tk::DISABLED}});
  try {
    impromptu_ = std::make_unique<ImpromptuScreenOne>(screens_.main.width, screens_.main.height, s.selected_theme,
                                                      s.selected_font, s.selected_mode, s.time_up_text,
                                                      s.timer_foreground, s.flash_time_up, s.time_up_sign,
                                                      s.enable_sound, s.sound_begins_int, s.extend_screen, host_);
    impromptu_->show_paused = s.show_paused == "Yes";
    impromptu_->show_stages(stages_of(s));
    impromptu_->set_messages(messages_of(s));
    say("Impromptu timer: Up and Down set the minutes, space starts.");
  } catch (const std::exception& e) {
    impromptu_.reset();
    set_run_buttons();
    notices_.error("Kelvo", "The impromptu timer could not start.", e.what());
  }
}

void TimerRuns::run_button_state(std::string_view state) {
  if (closed_) return;
  hooks_.past_runs_stale();  // a closing timer has just recorded its events
  if (state == tk::DISABLED) {
    for (tk::Button* b : {run_button_, impromptu_button_}) b->configure({{"-state", tk::DISABLED}});
  } else {
    set_run_buttons();
  }
  // The closing timer is still inside its own teardown: release it only once that returned.
  std::weak_ptr<int> alive = alive_;
  window_.interp().after_idle([this, alive] {
    if (!alive.expired()) release_closed_timers();
  });
}

void TimerRuns::release_closed_timers() {
  const bool timer_closed = timer_ && !timer_->timer_exists;
  std::string unsaved;  // the timer's line for records the store refused, told once more here
  if (timer_closed) {
    unsaved = timer_->unsaved_records_notice();
    timer_.reset();
    if (!closed_) say("Timer closed.");
  }
  if (impromptu_ && !quicktimer::impromptu_exists) impromptu_.reset();
  write_unwritten_records();
  if (!unsaved.empty() && !closed_ && !store_.pending_records().empty()) {
    say("Timer closed. " + unsaved + "; trying again.", true);
    pending_status_ = true;
  }
  set_run_buttons();
  if (!closed_) hooks_.runs_recorded();          // "Past runs" now include the run that closed
  if (timer_closed && !closed_) offer_resume();  // a run closed before its last event
}

namespace {

// "12:31": minutes and seconds.
std::string minutes_and_seconds(std::int64_t seconds) {
  seconds = std::max<std::int64_t>(seconds, 0);
  std::string s = std::to_string(seconds % 60);
  return std::to_string(seconds / 60) + ":" + (s.size() < 2 ? "0" + s : s);
}

// The seconds used on the stored event, as its record would count them.
std::int64_t seconds_used(const RunState& state) {
  return (state.mode == Value("Count Down") ? state.time_used : state.count_up_time) + state.overtime;
}

// The store's busy timeout short while it lives: the window never waits on another program's lock.
class BriefWait {
 public:
  explicit BriefWait(KelvoDb& s) : store(s) { store.set_busy_timeout(record_busy_timeout_ms); }
  ~BriefWait() {
    try {
      store.set_busy_timeout(KelvoDb::busy_timeout_ms);
    } catch (const std::exception&) {
      // Only a closed connection refuses it.
    }
  }
  BriefWait(const BriefWait&) = delete;
  BriefWait& operator=(const BriefWait&) = delete;

 private:
  KelvoDb& store;
};

// What makes a stored run one that cannot go on: a value no run can hold, or a schedule or an
// event the store no longer has; "" for a run that can.
std::string stored_run_problem(KelvoDb& store, const RunState& state) {
  std::string problem = run_state_problem(state, static_cast<std::int64_t>(std::time(nullptr)));
  if (!problem.empty()) return problem;
  const std::vector<EventRecord> events = store.view(state.schedule);
  if (events.empty()) return "its schedule " + quoted(state.schedule.display()) + " is not in the database";
  const bool found =
      std::any_of(events.begin(), events.end(), [&](const EventRecord& e) { return e.id == state.event_id; });
  if (!found) return "its event " + quoted(state.title.display()) + " is no longer in the schedule";
  return {};
}

}  // namespace

// A stored run that cannot go on is named and removed; the schedules stay as they are.
bool TimerRuns::discard_unusable_run(const RunState& state) {
  const std::string problem = stored_run_problem(store_, state);
  if (problem.empty()) return false;
  std::fprintf(stderr, "kelvo: the stored run of %s cannot go on: %s\n", quoted(state.schedule.display()).c_str(),
               problem.c_str());
  try {
    BriefWait brief(store_);
    store_.clear_run_state();
    say("The stored run of " + quoted(state.schedule.display()) + " was discarded: " + problem + ".", true);
  } catch (const SQLite::Exception& e) {
    say("The stored run of " + quoted(state.schedule.display()) + " cannot go on (" + problem +
            ") and could not be discarded: " + e.what() + ".",
        true);
  }
  return true;
}

void TimerRuns::offer_resume() {
  hide_resume_offer();
  if (closed_ || (timer_ && timer_->timer_exists)) return;
  std::optional<RunState> state;
  try {
    state = store_.load_run_state();
  } catch (const SQLite::Exception& e) {
    std::fprintf(stderr, "kelvo: the stored run could not be read: %s\n", e.what());
    return;
  }
  if (!state) return;
  try {
    if (discard_unusable_run(*state)) return;
  } catch (const SQLite::Exception& e) {
    std::fprintf(stderr, "kelvo: the stored run could not be checked: %s\n", e.what());
    return;
  }
  long long offered_ms = -1;  // until answered
  if (state->closed_at) {
    const long long age = static_cast<long long>(std::time(nullptr)) - *state->closed_at;
    if (age >= resume_offer_seconds || age < 0) {
      // Closed early over a minute ago: its records are in the store, nothing is left to offer.
      try {
        BriefWait brief(store_);
        store_.clear_run_state();
      } catch (const SQLite::Exception&) {
        // Tried again at the next start; never offered.
      }
      return;
    }
    offered_ms = (resume_offer_seconds - age) * 1000;
  }
  tk::Interp& interp = window_.interp();
  auto in_quotes = [](const Value& v) { return "\"" + v.display() + "\""; };
  resume_text_ = std::make_unique<tk::StringVar>(interp, "Resume the run of " + in_quotes(state->schedule) + " at " +
                                                             in_quotes(state->title) + " (" +
                                                             minutes_and_seconds(seconds_used(*state)) + " used)");
  resume_frame_ = std::make_unique<Themed>(window_, "ttk::frame", tk::Options{{"-padding", "6p 6p 6p 0"}});
  Themed text(*resume_frame_, "ttk::label", {{"-textvariable", resume_text_->name()}});
  text.pack({{"-side", "left"}, {"-padx", "0 9p"}});
  tk::Button resume_button(
      *resume_frame_, [this] { resume_run(); }, tk::Options{{"-text", "Resume"}, {"-width", 10}});
  tk::Button discard_button(
      *resume_frame_, [this] { discard_run(); }, tk::Options{{"-text", "Discard"}, {"-width", 10}});
  resume_button.pack({{"-side", "left"}});
  discard_button.pack({{"-side", "left"}, {"-padx", "4.5p 0"}});
  resume_button.bind("<Return>", [this](const tk::Event&) { resume_run(); });
  discard_button.bind("<Return>", [this](const tk::Event&) { discard_run(); });
  // Above the notebook, where it is seen first; the notebook keeps the rest of the window.
  interp.call({"pack", resume_frame_->path(), "-side", "top", "-fill", "x", "-before", hooks_.offer_before()});
  resume_button.focus();
  if (offered_ms >= 0) {
    std::weak_ptr<int> alive = alive_;
    resume_expiry_tick_ = interp.after(static_cast<int>(offered_ms), [this, alive] {
      if (alive.expired()) return;
      hide_resume_offer();
      try {
        BriefWait brief(store_);
        if (std::optional<RunState> now = store_.load_run_state(); now && now->closed_at) store_.clear_run_state();
      } catch (const SQLite::Exception&) {
        // Left for the next start, which finds it past its minute.
      }
    });
  }
}

void TimerRuns::hide_resume_offer() {
  if (resume_expiry_tick_.size()) window_.interp().after_cancel(resume_expiry_tick_);
  resume_expiry_tick_.clear();
  if (resume_frame_) {
    resume_frame_->destroy();
    resume_frame_.reset();
    if (!closed_) hooks_.back_to_schedules();
  }
}

std::string TimerRuns::resume_offer() const { return resume_frame_ && resume_text_ ? resume_text_->get() : ""; }

void TimerRuns::resume_run() {
  if (!may_open()) return;
  hide_resume_offer();
  std::optional<RunState> state;
  std::optional<RunArguments> args;
  try {
    state = store_.load_run_state();
    if (!state || discard_unusable_run(*state)) return;
    DisplaySettings settings = hooks_.settings_now();
    settings.selected_mode = state->mode.display();  // the seconds stored are counted in its mode
    timer_monitors();
    args = build_run_arguments(store_, state->schedule.display(), state->event_id, screens_.main.width,
                               screens_.main.height, settings, state->date.display());
    if (!args || !(args->selected_row[1] == state->event_id)) {
      say("The run of " + quoted(state->schedule.display()) + " cannot go on: the event " +
              quoted(state->title.display()) + " is no longer in the schedule.",
          true);
      return;
    }
    // The record written when the run closed is taken back: the resumed event records its whole time.
    if (state->recorded_id) {
      BriefWait brief(store_);
      store_.in_one_commit([&] {
        store_.delete_analysis_record(*state->recorded_id);
        RunState open = *state;
        open.recorded_id.reset();
        open.closed_at.reset();
        store_.save_run_state(open);
      });
      state->recorded_id.reset();
      state->closed_at.reset();
    }
  } catch (const SQLite::Exception& e) {
    say(std::string("The run could not be resumed: ") + e.what() + ".", true);
    offer_resume();
    return;
  }
  start_timer(*args, state);
}

void TimerRuns::discard_run() {
  hide_resume_offer();
  try {
    BriefWait brief(store_);
    store_.clear_run_state();
    say("The stored run was discarded.");
  } catch (const SQLite::Exception& e) {
    say(std::string("The stored run could not be discarded: ") + e.what() + ".", true);
  }
}

void TimerRuns::write_unwritten_records() {
  PendingRecords& pending = store_.pending_records();
  if (pending.write()) {
    // Told once per record: a record that was refused again is not news.
    say(std::to_string(pending.size()) + " timing record(s) not yet written (" + pending.last_refusal() +
            "); trying again.",
        true);
    pending_status_ = true;
  }
  if (!pending.empty()) {
    arm_retry();
  } else if (pending_status_) {
    say("");
  }
}

void TimerRuns::take_in_journal() {
  PendingRecords& pending = store_.pending_records();
  pending.set_journal(database_ + ".pending");
  pending.written_now = [this](const PendingRecord&, const std::string& line) {
    std::string text = line + ".";
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    say(text);
  };
  records_hook_ =
      std::make_unique<platform::DisplayLossHook>([this] { return store_.pending_records().write_or_keep(); });
  const std::string journal = quoted(pending.journal_path());
  std::unique_ptr<JournalProgress> progress;
  try {
    PendingRecords::Taken taken = pending.take_in_journal([&](std::size_t done, std::size_t total) {
      // A journal of one commit is written before anyone could read a bar.
      if (total <= PendingRecords::journal_batch) return;
      if (!progress) progress = std::make_unique<JournalProgress>(window_.interp(), total);
      progress->show(done);
    });
    progress.reset();
    std::string left_out;
    if (taken.unreadable > 0) {
      left_out = " (" + std::to_string(taken.unreadable) + " unreadable line(s) of it kept in " +
                 quoted(pending.bad_lines_path()) + ")";
      std::fprintf(stderr, "kelvo: %zu unreadable line(s) in %s kept in %s\n", taken.unreadable,
                   pending.journal_path().c_str(), pending.bad_lines_path().c_str());
    }
    if (taken.refused) {
      say(std::to_string(taken.records) + " timing record(s) kept in " + journal + " not yet written; trying again" +
              left_out + ".",
          true);
      pending_status_ = true;
      arm_retry();
    } else if (taken.records > 0 || taken.unreadable > 0) {
      say(std::to_string(taken.records) + " timing record(s) kept in " + journal + " at the last quit written now" +
              left_out + ".",
          taken.unreadable > 0);
    }
  } catch (const std::exception& e) {
    progress.reset();
    std::fprintf(stderr, "kelvo: the timing records kept in %s could not be read: %s\n", pending.journal_path().c_str(),
                 e.what());
    say("The timing records kept in " + journal + " could not be read: " + e.what(), true);
  }
}

void TimerRuns::arm_retry() {
  if (closed_) return;
  window_.interp().after_cancel(retry_tick_);
  std::weak_ptr<int> alive = alive_;
  retry_tick_ = window_.interp().after(retry_period_ms, [this, alive] {
    if (!alive.expired()) write_unwritten_records();
  });
}

bool TimerRuns::keep_unwritten_records() {
  PendingRecords& pending = store_.pending_records();
  if (pending.empty()) return true;
  // Whatever the store's reason, the records go to the journal, and the next start writes them.
  // Should the journal itself refuse them (a full disk), they stay in memory until the operator
  // says where they go, or that they may be lost.
  std::string elsewhere;
  for (;;) {
    const std::string count = std::to_string(pending.size()) + " timing record(s)";
    const std::string detail = "Database: " + database_ + "\n" + pending.unwritten_message();
    try {
      pending.keep_in_journal();
      std::string message = count + " could not be written to the database. They are kept in " +
                            pending.journal_path() + " and written at the next start.";
      if (!elsewhere.empty()) message = elsewhere + (pending.empty() ? std::string() : "\n\n" + message);
      if (!pending.empty() || !elsewhere.empty()) notices_.error("Kelvo", message, detail);
      return true;
    } catch (const std::exception& e) {
      const auto* system = dynamic_cast<const std::system_error*>(&e);
      const std::string why = system != nullptr ? system->code().message() : e.what();
      const std::size_t in_memory = pending.records().size();
      const std::string lose = "Quit and lose " + std::to_string(in_memory) + " record" + (in_memory == 1 ? "" : "s");
      const int choice = notices_.choose("Kelvo: timing records not saved",
                                         std::to_string(in_memory) +
                                             " timing record(s) could not be written to the database, and could not "
                                             "be kept in " +
                                             pending.journal_path() + " either (" + why + ").\n\n" + detail,
                                         {"Retry", "Save elsewhere…", lose});
      if (choice == 0) {
        write_unwritten_records();
        if (pending.empty()) return true;
      } else if (choice == 1) {
        const std::string path = notices_.file_to_save("Save the timing records", "kelvo-records.pending");
        if (path.empty()) continue;
        try {
          const std::size_t kept = pending.keep_elsewhere(path);
          elsewhere = std::to_string(kept) + " timing record(s) are saved in " + path + ". To have them written, put " +
                      "that file beside the database as " + pending.journal_path() +
                      " (when there is none) and start Kelvo.";
        } catch (const std::exception& failed) {
          notices_.error("Kelvo", "The timing records could not be saved in " + path + ".", failed.what());
        }
      } else if (choice == 2) {
        return true;
      } else {
        return false;  // closed without an answer: nothing is lost, nothing ends
      }
    }
  }
}

bool TimerRuns::close_for_quit() {
  if (closed_) return true;
  // A running timer closes through its teardown, so the event on show is recorded.
  if (timer_ && timer_->timer_exists) {
    try {
      timer_->timer_destroy();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kelvo: while closing the timer: %s\n", e.what());
    }
  }
  if (impromptu_ && quicktimer::impromptu_exists) {
    try {
      impromptu_->impromptu_destroy();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kelvo: while closing the impromptu timer: %s\n", e.what());
    }
  }
  write_unwritten_records();
  if (!keep_unwritten_records()) return false;  // the operator chose to stay
  closed_ = true;
  cancel_ticks();
  return true;
}

void TimerRuns::cancel_ticks() noexcept {
  tk::Interp& interp = window_.interp();
  interp.after_cancel(retry_tick_);
  interp.after_cancel(resume_expiry_tick_);
  retry_tick_.clear();
  resume_expiry_tick_.clear();
}

}  // namespace kelvo::app
