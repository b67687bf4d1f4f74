// The schedule timer: its control window, the clock of the running event, time-up, time
// adjustment and the analysis records it leaves in the store.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_window.h"
#include "host/timer_observer.h"
#include "kelvo_db/clock_plan.h"
#include "kelvo_db/kelvo_db.h"
#include "kelvo_db/value.h"
#include "platform/timer_look.h"
#include "platform/window_fit.h"
#include "runtimer/catch_up_window.h"
#include "runtimer/event_starts.h"
#include "runtimer/run_commands.h"
#include "runtimer/run_core.h"
#include "runtimer/show_standing.h"
#include "runtimer/timer_screen_two.h"
#include "runtimer/timer_windows.h"
#include "runtimer_export.h"
#include "tk/font.h"
#include "tk/interp.h"
#include "tk/second_chain.h"
#include "tk/toplevel.h"
#include "tk/variable.h"
#include "tk/wall_clock.h"
#include "tk/wall_clock_watch.h"
#include "tk/widget.h"

namespace kelvo {

namespace platform {
class DisplayLossHook;
}

// The host builds each entry as {position, id, title, time, category}; the timer reads the
// title at 2 and the allowance in whole minutes at 3 (of selected_row only the position at 0).
using ScheduleEntry = std::vector<Value>;

namespace runtimer {
inline const std::string LOGO = "icon.icns";
}

// Its windows' fields are its part TimerWindows (runtimer/timer_windows.h).
class RUNTIMER_EXPORT TimerScreenOne : public runtimer::TimerWindows {
 public:
  // Refuses a selected_row without a whole, non-negative position at 0 (std::invalid_argument)
  // before any window exists. A failure after the windows exist destroys them again before it
  // reaches the caller, since nothing could close them once the object is gone.
  TimerScreenOne(const ScheduleEntry& selected_row, const std::vector<ScheduleEntry>& schedule, int screen_width,
                 int screen_height, const std::string& selected_theme, const std::string& selected_font,
                 const std::string& selected_labels, const std::string& selected_mode, const std::string& time_up_text,
                 const std::string& timer_foreground, const std::string& flash_time_up, const std::string& time_up_sign,
                 const std::string& enable_sound, int sound_begins_int, const std::string& extend_screen,
                 const Value& date, KelvoDb& kelvodb, HostWindow& kelvowindow,
                 const std::optional<RunState>& resume_from = std::nullopt, const ScheduleClock& on_the_clock = {});
  // Cancels what is still pending and destroys windows that teardown did not; never throws.
  ~TimerScreenOne();
  TimerScreenOne(const TimerScreenOne&) = delete;
  TimerScreenOne& operator=(const TimerScreenOne&) = delete;

  // Every key and button of the control window and every command of a controller page: asks the
  // run's table of commands first, and a refusal is shown on the status line for
  // notice_seconds counted seconds and returned to the caller.
  // `cause` is what the start of an event it moves to is logged as.
  runtimer::CommandAnswer run_command(runtimer::RunCommand command,
                                      runtimer::StartCause cause = runtimer::StartCause::key);
  // Each event's start, logged with its record; the next event's start is logged as moved by
  // next_start_cause (then key again).
  runtimer::EventStarts event_starts;
  runtimer::StartCause next_start_cause = runtimer::StartCause::key;

  // Event sequencing.
  void next_event(int incr_decr, const tk::Event* event = nullptr);
  void set_up_count();

  // The clock: one tick per second on both windows. Called directly, a tick counts one second;
  // fired late by its own timer (a stalled event loop), it counts every second that passed.
  void count_down();
  void count_up();
  void pause_event(const tk::Event* event = nullptr);
  void end_loop(const tk::Event* event = nullptr);

  // Time-up and alerts.
  void set_up_time_up();
  void time_up();
  void play_sound();
  void notify(const std::string& title, const std::string& text);

  // The warning and danger stages, off until the host sets them: the time labels take the
  // stage's colour from the tick whose seconds left reach its seconds (count-up: seconds before
  // the target), and a thin bar on both windows shows the part of the allowance used. Shown at
  // once for the time on show.
  void show_stages(const platform::timer_look::Stages& stages);
  // The stages' bars as both windows show them; none while the stages are off.
  const platform::timer_look::ProgressBars* stage_bars() const { return progress_bars.get(); }
  // The stage the windows show: "time up", "paused", else the time's colour stage ("danger",
  // "warning" or "counting").
  std::string_view stage_shown() const;
  // The stage the time shows (counting while the stages are off), and its seconds left.
  platform::timer_look::StageReached count_stage_shown() const {
    return progress_bars ? platform::timer_look::stage_reached(stages, seconds_left_shown)
                         : platform::timer_look::StageReached::counting;
  }
  int seconds_left() const { return seconds_left_shown; }

  // Messages to the speaker (M, the number keys, Delete): the presets and flashing the host
  // chose; until it chooses, the default presets without flashing.
  void set_messages(const platform::timer_look::MessageSettings& settings);

  // Where the show stands now (see show_standing.h): none before the first event began. The
  // status line of the control window shows it, written by status_line().
  std::optional<runtimer::Standing> standing() const;
  std::string status_line() const;
  // The time of day and ahead/behind on the presentation window too, below its labels; off
  // until the host turns it on, so the presentation window looks as before without it.
  void show_clock_on_presentation();

  // On the clock (runtimer/timer_clock.cpp): a pre-show before the planned start, a break before
  // a hard start the show reached early, "must start now" once one is late. auto_start false:
  // the operator's Right starts an event at its time. grace: seconds past a hard start after
  // which the run moves on to it by itself; none: never.
  void set_clock_settings(bool start_by_itself, std::optional<int> grace_seconds);
  // One tick of the wait for a planned start (its own timer runs it; tests run it by hand).
  void wait_tick();
  // "pre_show" or "break" while an event waits for its planned start, else "".
  std::string waiting_kind() const;
  const std::string& clock_warning() const { return clock_warning_text; }

  // Time adjustment, in whole minutes. Minutes beyond the largest allowance the store takes
  // (max_minutes) are not added: the status line says so for notice_seconds counted seconds.
  void add_time();
  void pre_subtract_time(const tk::Event* event = nullptr);
  void subtract_time();
  // One minute more or less at once (the + and - keys), also in overtime. A minute added in
  // overtime first covers the overtime run so far, and the rest of it is counted again; a
  // minute taken away in overtime makes that much of the time counted overtime. Both go into
  // time_given as the menus' minutes do.
  void add_one_minute();
  void subtract_one_minute();

  // How far behind its planned end the run is, in seconds (negative: ahead), were the events
  // still to come to take their allowances: the standing's figure, 0 before the first event.
  int behind_seconds();
  // The P key: the plan to get back on time for the events still to come, in a small window;
  // accepting it shortens their allowances in this run's own copy of the schedule (and so the
  // time given of their records), never the schedule in the store.
  void propose_catch_up(const tk::Event* event = nullptr);
  std::unique_ptr<CatchUpWindow> catch_up_window;  // while the plan is shown

  // Records the event being left. Records go through the store's queue of pending records: one
  // the store refuses waits there, is tried again every few seconds and before the next one,
  // and its refusal is thrown once, at the end of the next_event or timer_destroy that met it.
  void timer_analysis();
  // Closes the timer: ticks cancelled, record written, windows destroyed, host called back.
  // Also what the host calls to close a running timer on quit; a second call does nothing.
  // A store failure met on the way is thrown after all of that has run.
  void timer_destroy(const tk::Event* event = nullptr);

  // Records the event on show, as leaving it would, and writes every record waiting, touching
  // no window: for an ending that cannot run the teardown (the display went away). What the
  // store still refuses goes to the queue's journal when it has one. Returns what could not be
  // written and where it is kept, or "" when everything is in the store.
  std::string write_records_now() noexcept;

  // While the store refuses records of this run, the status line says so instead of where the
  // show stands ("Record of "Welcome" not saved yet: kept in k.db.pending"): the records are put
  // in the queue's journal as soon as they are refused. "" while none waits; the host shows it
  // too once the timer closed.
  const std::string& unsaved_records_notice() const { return record_notice; }
  // A short line on the status line in place of the standing, for notice_seconds counted seconds
  // (a refused adjustment); "" while none stands.
  const std::string& brief_notice() const { return brief_notice_text; }
  static constexpr int notice_seconds = 10;

  // The run as the store keeps it for a resume after a crash: what the fields hold now.
  RunState run_state() const;
  // Stores it now (with any record waiting, in one commit); a refusal is simply tried again at
  // the next chance.
  void store_run_state();
  static constexpr int alive_period = 30;  // counted seconds between two signs the run goes on

  // Shown by both windows; replaced by each construction, so one schedule timer runs at a time.
  static std::unique_ptr<tk::StringVar> event_title;
  static std::unique_ptr<tk::StringVar> time_str;
  static std::unique_ptr<tk::StringVar> next_title;

  bool timer_exists = true;           // false after teardown
  TimerObserver* observer = nullptr;  // told after each change of what the windows show

  int screen_width;
  int screen_height;
  ScheduleEntry start_event;  // selected_row until the first next_event, then the entry shown
  std::vector<ScheduleEntry> schedule;
  std::string selected_theme;
  std::string selected_mode;
  std::string time_up_text;
  std::string selected_labels;
  std::string timer_foreground;
  KelvoDb& kelvodb;
  HostWindow& kelvowindow;
  std::string flash_time_up;
  std::string time_up_sign;
  std::string enable_sound;
  int sound_begins_int;  // seconds before the end at which the alert sound starts
  std::string extend_screen;
  Value date;

  // The run itself: position, count, pause, time-up, adjustments, standing. The fields below
  // that name its values are the run's own, so that callers read and set them as before.
  runtimer::RunCore core;
  int& index = core.index;
  int& schedule_length = core.schedule_length;
  int increment = 1;
  int decrement = -1;
  int& time_used = core.time_used;  // seconds counted on the event shown
  // Tk timer ids; "" for a chain never armed.
  std::string count_down_run;
  std::string count_up_run;
  std::string time_up_run;
  int& time_up_t = core.time_up_t;  // overtime seconds: overtime ticks run on the event shown
  bool& pause_value = core.pause_value;
  bool show_paused = false;            // the host's choice: the time dimmed on both windows while paused
  bool& in_time_up = core.in_time_up;  // from time-up until the next event or a minute added in overtime

  // Set from the first next_event on.
  int& event_time = core.event_time;  // seconds: still to count (count-down) or the target (count-up)
  int& time_given = core.time_given;  // seconds: the allowance as it is recorded, adjustments included
  std::string event_time_formatted;
  int next_index = 0;
  ScheduleEntry select_next_event;
  int& count_up_time = core.count_up_time;  // seconds counted up

  // Deadlines of the count chain (from the start of the event or a resume) and of the
  // overtime chain (from time-up): each tick is armed for the next whole second of its chain.
  tk::SecondChain& count_chain = core.count_chain;
  tk::SecondChain& time_up_chain = core.time_up_chain;

  // A refusal of the store met on the way, thrown once the operation has done its work.
  std::exception_ptr analysis_failure;
  std::string record_retry_run;  // Tk id of the next attempt to write the waiting records
  static constexpr int record_retry_ms = 3000;

 private:
  // The ticks as run directly (fired false) and as fired by their own timer (fired true).
  void count_down_tick(bool fired);
  void count_up_tick(bool fired);
  void show_second(int shown, int seconds_left);
  void time_up_tick(bool fired);
  // Time-up inside a count tick, after `counted` of the seconds it stood for.
  void start_overtime(int counted, bool fired);
  // The stage of a time with this many seconds left, on both windows.
  void show_stage(int seconds_left);
  // Out of time-up into the counting look, counting the event's remainder at once.
  void back_to_counting();
  // The space key of the control window.
  void pause_key(const tk::Event& event);
  // The keyboard focus to the control window, or to the message entry while it is open.
  void focus_control();
  void keep_first_failure(std::exception_ptr failure);
  // After each attempt to write the queue: the record notice made (and what was refused kept in
  // the journal) when records were refused for the first time, dropped once none waits.
  void note_unsaved_records(bool newly_refused);
  void show_brief_notice(std::string text);
  void age_brief_notice(int seconds);
  // Whole minutes of `minutes` the time given can still take under the largest allowance.
  int minutes_that_fit(int minutes);
  std::string record_notice;
  std::string brief_notice_text;
  int brief_notice_left = 0;  // counted seconds
  int status_width = 0;       // pixels the status line's text has
  void arm_record_retry();
  void report_analysis_failure();
  void release_windows() noexcept;
  // Both windows, built for the monitors the host tells as the timer opens.
  void build_windows(const std::string& font_family);
  // The sizes of each window's fonts fitted to its monitor; the presentation window's own fonts
  // where its sizes differ.
  void fit_to_monitors(const TimerMonitors& monitors, const std::string& font_family);
  // The time sizes fitted again once a time of this many seconds needs more digits of minutes.
  void fit_time_to(int seconds);
  // Each window's title and next labels show their texts cut to the window's width.
  void show_fitted_texts(const TimerMonitors& monitors);
  // The fonts of both windows at their sizes: by label mode, the time's, the title's.
  void size_fonts_for_mode();
  void size_time_fonts(bool overtime);
  void size_title_fonts();
  void tell_observer();

  // The status line written again for now; on each tick and each change, through tell_observer.
  void show_standing();
  // The status font's size: as large as half the title's, as small as the widest line needs.
  void fit_status_line(int window_width);
  // The size of a line's font at which its widest text (made by compose, every digit the font's
  // widest one) fits the width, at most most.
  int fit_line(const tk::Font& font, int most, int window_width,
               const std::function<std::string(const runtimer::StatusLine&)>& compose) const;
  // Every font fitted again to the monitors, the presentation window's own fonts taken on.
  void refit_fonts();
  // The likely end by the past runs of the running event's title (from its time used so far)
  // and of the events to come; none until their history is read.
  std::optional<tk::WallTime> likely_end_at(tk::WallTime now) const;
  // The history of the schedule's titles, read once when the timer opens.
  void read_run_history();
  std::optional<std::map<std::string, forecast::TitleFigures>> run_history;

  platform::timer_look::Stages stages;
  std::unique_ptr<platform::timer_look::ProgressBars> progress_bars;  // while a stage is on
  int seconds_left_shown = 0;

  // The stored run: written with the record of each event left (one commit, so a crash
  // never leaves a record without the move past it), at a pause and an adjustment, never on a
  // tick (only its alive_at, every alive_period counted seconds); cleared at a normal end.
  std::optional<RunState> resumed;                                     // continued by the first next_event
  std::optional<RunState> moving_to;                                   // the state a move stores, while it writes
  bool moving = false;                                                 // next_event is writing: moving_to is the state
  Value run_started;                                                   // when the run began (kept across a resume)
  int seconds_since_state = 0;                                         // counted since the run last told it goes on
  std::shared_ptr<int> state_writer_alive = std::make_shared<int>(0);  // the queue's writer checks it
  void install_state_writer();
  void count_toward_state(int seconds);
  RunState fresh_state(int position) const;
  // The record of the event left with its start, when one was noted (timer_starts.cpp).
  std::optional<PendingRecord> with_start(PendingRecord record);
  void note_standing(RunState& state) const;
  void take_standing(const RunState& r);
  void continue_resumed();

  // On the clock.
  bool waits_for_the_clock(int step);
  void show_wait();
  void begin_waited_event(runtimer::StartCause cause);
  bool clock_command(runtimer::RunCommand command);
  void watch_hard_start();
  // The time of day stepped: the wait, or the watch of a hard start, reads it again now.
  void clock_was_set();
  void note_event_date();
  // The start of the event on show, as moved to by `cause`, for the start log (timer_starts.cpp).
  void note_start(runtimer::StartCause cause);
  bool auto_start = true;
  std::optional<int> grace;
  std::string wait_run;  // Tk id of the wait's next tick, or of a move on by itself
  std::string clock_warning_text;
  int moved_by_itself = -1;  // the hard start the run last moved on to by itself
  // On the clock, while the windows live: a step of the time of day runs clock_was_set.
  std::unique_ptr<tk::WallClockWatch> wall_clock_watch;

  tk::Interp* owner_interp;
  std::weak_ptr<void> interp_alive;
  // Runs write_records_now should the display go away while this timer lives.
  std::unique_ptr<platform::DisplayLossHook> display_loss_hook;
};

}  // namespace kelvo
