// The timers the main window opens: the schedule timer and the impromptu timer, the offer to go
// on with a run that ended before its last event, and the timing records written again until the
// store takes them (kept in the journal beside the database at a quit when it still refuses).
// The window owns it and tells it what happens; what it needs of the window comes as hooks, so it
// knows nothing of the window's other parts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/notices.h"
#include "app/run_arguments.h"
#include "app/settings.h"
#include "host/host_window.h"
#include "kelvo_db/kelvo_db.h"
#include "platform/monitors.h"
#include "quicktimer/impromptu_screen_one.h"
#include "runtimer/timer_screen_one.h"
#include "tk/toplevel.h"
#include "tk/variable.h"
#include "tk/widget.h"

namespace kelvo::platform {
class DisplayLossHook;
}

namespace kelvo::app {

class Themed;

class TimerRuns {
 public:
  // What the window lends: each is set by the window before the first timer opens.
  struct Hooks {
    std::function<const DisplaySettings&()> settings_now;            // the settings a run starts with
    std::function<void(const std::string& line, bool problem)> say;  // on the status line
    std::function<std::optional<RunArguments>()> chosen_run;         // what RUN runs; none: nothing
    std::function<bool()> dialog_open;                               // a dialog of the window is open
    std::function<void()> runs_recorded;                             // a closed timer recorded its events: show them
    std::function<void()> past_runs_stale;             // the past runs are to be read again when next shown
    std::function<void()> back_to_schedules;           // the keyboard back on the schedule list
    std::function<void(TimerScreenOne& timer)> share;  // the schedule timer, shared with the pages
    std::function<std::string()> offer_before;         // the widget the resume offer is packed above
  };

  // window: the main window, in which the offer shows; host: the contract the timers get.
  TimerRuns(tk::Toplevel window, KelvoDb& store, std::string database, Notices& notices,
            platform::ScreenLayout& screens, HostWindow& host, Hooks hooks);
  // Cancels its ticks and closes the timers their teardown did not; never throws.
  ~TimerRuns();
  TimerRuns(const TimerRuns&) = delete;
  TimerRuns& operator=(const TimerRuns&) = delete;

  // The RUN and IMPROMPTU buttons, which stay disabled while a timer is open.
  void use_buttons(tk::Button& run, tk::Button& impromptu);
  void set_run_buttons();

  // At start, once the window is built: the journal of the last quit taken in, then the offer
  // of a stored run.
  void start();

  void run();
  void impromptu();
  // The offer to go on with a run that ended uncleanly (kept until answered) or was closed
  // before its last event (for a minute after it closed).
  void resume_run();
  void discard_run();
  std::string resume_offer() const;  // the offer's text; "" while none is shown
  static constexpr int resume_offer_seconds = 60;

  TimerScreenOne* timer() { return timer_.get(); }
  ImpromptuScreenOne* impromptu_timer() { return impromptu_.get(); }
  // The host contract's two calls from a timer.
  void run_button_state(std::string_view state);
  std::optional<TimerMonitors> timer_monitors();

  // Before each change of the store: the records waiting are written first.
  void write_unwritten_records();
  // The status line now says something else than the records not yet written.
  void status_line_replaced() { pending_status_ = false; }
  // At quit: closes the timers (their events recorded), writes what waits and keeps in the
  // journal what the store refused, asking the operator when the journal cannot take it. False
  // when the operator chose not to quit; then nothing has ended. True: the ticks are cancelled.
  bool close_for_quit();

 private:
  bool may_open() const;
  void say(const std::string& line, bool problem = false);
  void release_closed_timers();
  // Shows the offer when the store holds a run to go on with.
  void offer_resume();
  // Removes a stored run that cannot go on (a value no run holds, a schedule or event gone) and
  // says why on the status line; false for a run that can go on. Store failures pass on.
  bool discard_unusable_run(const RunState& state);
  void hide_resume_offer();
  void start_timer(const RunArguments& args, const std::optional<RunState>& resume);
  void arm_retry();
  void take_in_journal();
  bool keep_unwritten_records();
  void cancel_ticks() noexcept;

  tk::Toplevel window_;
  KelvoDb& store_;
  std::string database_;
  Notices& notices_;
  platform::ScreenLayout& screens_;
  HostWindow& host_;
  Hooks hooks_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // deferred callbacks check it
  tk::Button* run_button_ = nullptr;
  tk::Button* impromptu_button_ = nullptr;
  std::unique_ptr<TimerScreenOne> timer_;
  std::unique_ptr<ImpromptuScreenOne> impromptu_;
  bool pending_status_ = false;  // the status line says records are not yet written
  // Keeps the waiting records in the journal should the display go away.
  std::unique_ptr<platform::DisplayLossHook> records_hook_;
  std::unique_ptr<Themed> resume_frame_;  // the offer, while shown
  std::unique_ptr<tk::StringVar> resume_text_;
  std::string resume_expiry_tick_;
  std::string retry_tick_;
  bool closed_ = false;  // the quit went through
};

}  // namespace kelvo::app
