// Analysis records on their way to the store: one record type and one queue for every writer
// (the schedule timer that makes them, the main window that retries them after the timer
// closed), and the journal file that keeps them across a quit when the store still refuses.
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "kelvo_db/value.h"
#include "kelvo_db_export.h"

namespace kelvo {

class KelvoDb;

// One analysis record, the arguments of add_analysis in their order; the times in seconds.
struct PendingRecord {
  Value date, title, time_given, time_used, extra_time;
  friend bool operator==(const PendingRecord&, const PendingRecord&) = default;
};

KELVO_DB_EXPORT std::ostream& operator<<(std::ostream& out, const PendingRecord& record);

// Records wait here, oldest first, until the store takes them. Every write attempt writes all
// of them in one commit, waiting at most a few milliseconds for another program's lock, so a
// caller on the GUI thread never stalls on it. Each record's refusal is answered once (the
// exception returned by the attempt that first met it) and its late success once (written_now).
// Used from the store's thread only.
class KELVO_DB_EXPORT PendingRecords {
 public:
  explicit PendingRecords(KelvoDb& store);

  // Puts the record at the end and writes everything waiting. Returns the failure for the
  // records refused for the first time (null when all were written or every refused one was
  // answered before): a SQLite::Exception with SQLite's own codes and a message naming them.
  std::exception_ptr add(PendingRecord record);
  // Writes everything waiting; returns as add does.
  std::exception_ptr write();

  bool empty() const { return waiting.empty(); }
  std::size_t size() const { return waiting.size(); }
  std::vector<PendingRecord> records() const;

  // Writes that join every attempt's commit after the records, and make an attempt even when no
  // record waits: the running timer's state, so that the store never holds an event's record
  // without the state that moved past it (nor the reverse). Returns false when it is not
  // needed after a commit that took it (a closed run's last state), true to stay.
  std::function<bool()> also_write;

  // Told of each record written after its refusal was answered, with a line for the user.
  std::function<void(const PendingRecord& record, const std::string& line)> written_now;

  // The journal beside the database ("kelvodb.db.pending"): records still waiting when the
  // program ends are kept there and taken in at the next start.
  void set_journal(std::string path) { journal = std::move(path); }
  const std::string& journal_path() const { return journal; }
  // Appends every waiting record the journal does not hold yet (one JSON object a line) and
  // syncs it to disk. Returns how many the journal holds now; throws std::system_error (or
  // std::logic_error without a journal) when they could not be kept.
  std::size_t keep_in_journal();
  // Takes the journal's records in at the end of the queue, oldest first, and writes them.
  // The journal is removed once the store holds them, so each is stored once. The stored run
  // goes in the same commit: the journal holds the record of the event it was on (the run was
  // closed while the store refused), so resuming it would record that event twice. Lines that are
  // not a record are left out and counted in `unreadable`.
  struct Taken {
    std::size_t records = 0;
    std::size_t unreadable = 0;
    std::exception_ptr refused;  // as write returns
  };
  Taken take_in_journal();

  // "the timing record of "A" was not written (database is locked)" for what waits; "" when
  // nothing does.
  std::string unwritten_message() const;
  // SQLite's message for the last refusal ("database is locked").
  const std::string& last_refusal() const { return reason; }
  // For an ending that cannot wait (the display went away): writes what waits and keeps what
  // the store still refuses in the journal. Returns what could not be written and where it
  // is kept, or "" when everything is in the store. Never throws.
  std::string write_or_keep() noexcept;

 private:
  struct Waiting {
    PendingRecord record;
    bool answered = false;    // its refusal was returned once already
    bool in_journal = false;  // the journal holds it
  };
  KelvoDb& store;
  std::deque<Waiting> waiting;
  std::string journal;     // the file's path; "" for none
  std::string reason;      // SQLite's message for the last refusal
  bool clear_run = false;  // the stored run goes with the next commit (taken-in journal records)
};

// A busy timeout short enough for a write on the GUI thread between two ticks, in ms.
inline constexpr int record_busy_timeout_ms = 5;

}  // namespace kelvo
