// TimerScreenOne's records: the analysis record of each event left, through the store's queue
// of pending records, the retry of those the store refused, the notice of what waits, and the
// ending that writes them without any window.
#include "kelvo_db/pending_record.h"
#include "runtimer/timer_screen_one.h"

#include <cstdint>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "runtimer/schedule_entries.h"

namespace kelvo {

using runtimer::entry_field;

void TimerScreenOne::timer_analysis() {
  PendingRecords& pending = kelvodb.pending_records();
  // Ten counted seconds or less leave no record, however long the overtime ran.
  if (time_used > 10) {
    time_used = (selected_mode == "Count Down" ? time_used : count_up_time) + time_up_t;
    // Behind any record still waiting, so the store keeps the order of the events.
    keep_first_failure(
        pending.add({date, entry_field(start_event, 2), Value(time_given), Value(time_used), Value(time_up_t)}));
  } else {
    keep_first_failure(pending.write());
  }
  time_up_t = 0;
  arm_record_retry();
}

void TimerScreenOne::keep_first_failure(std::exception_ptr failure) {
  note_unsaved_records(failure != nullptr);
  if (failure && !analysis_failure) analysis_failure = std::move(failure);
}

void TimerScreenOne::note_unsaved_records(bool newly_refused) {
  PendingRecords& pending = kelvodb.pending_records();
  if (pending.empty()) {
    if (record_notice.empty()) return;
    record_notice.clear();
    show_standing();
    return;
  }
  if (!newly_refused) return;
  // Those in memory and those kept in the journal already, which an earlier refusal put there.
  const std::size_t waiting = pending.size();
  const std::string title = "\"" + pending.oldest().title.display() + "\"";
  std::string notice = waiting == 1 ? "Record of " + title + " not saved yet"
                                    : std::to_string(waiting) + " records, from " + title + " on, not saved yet";
  // The file's name: the line is read across the room, and the journal lies beside the database.
  const std::string journal = std::filesystem::path(pending.journal_path()).filename().string();
  if (journal.empty()) {
    notice += " (" + pending.last_refusal() + ")";
  } else {
    // Kept at once, so that what the line says holds should the program end now.
    try {
      pending.keep_in_journal();
      notice += ": kept in " + journal;
    } catch (const std::system_error& e) {
      notice += ", nor kept: " + e.code().message();  // the main window names the file
    } catch (const std::exception& e) {
      notice += ", nor kept: " + std::string(e.what());
    }
  }
  record_notice = notice;
  show_standing();
}

// While records wait, the store is tried again every few seconds; each attempt waits a few
// milliseconds at most for another program's lock, so the count never waits on it.
void TimerScreenOne::arm_record_retry() {
  if (kelvodb.pending_records().empty() || interp_alive.expired()) return;
  owner_interp->after_cancel(record_retry_run);
  record_retry_run = owner_interp->after(record_retry_ms, [this] {
    std::exception_ptr failure = kelvodb.pending_records().write();
    note_unsaved_records(failure != nullptr);
    arm_record_retry();
    if (failure) std::rethrow_exception(failure);  // to Tk's error report
  });
}

void TimerScreenOne::report_analysis_failure() {
  if (!analysis_failure) return;
  std::exception_ptr failure = std::exchange(analysis_failure, nullptr);
  std::rethrow_exception(failure);
}

std::string TimerScreenOne::write_records_now() noexcept {
  try {
    if (timer_exists) {
      // An unclean end all the same: the run is offered at the next start, its record taken back.
      std::optional<RunState> last;
      if (index <= schedule_length - 1) last = run_state();
      const bool recorded = time_used > 10;
      kelvodb.pending_records().also_write = [&store = kelvodb, last, recorded] {
        if (!last) return false;
        RunState stored = *last;
        if (recorded) stored.recorded_id = store.last_insert_id();
        store.save_run_state(stored);
        return false;
      };
      timer_analysis();
      time_used = 0;  // recorded: a later teardown must not record it again
    }
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "the timing record of the event on show could not be made";
  }
  analysis_failure = nullptr;  // answered by what is returned instead
  return kelvodb.pending_records().write_or_keep();
}

}  // namespace kelvo
