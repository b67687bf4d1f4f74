// Analysis records on their way to the store: one record type and one queue for every writer
// (the schedule timer that makes them, the main window that retries them after the timer
// closed), and the journal file that keeps them across a quit when the store still refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "kelvo_db/timing_record.h"
#include "kelvo_db_export.h"

namespace kelvo {

class JournalReader;
class KelvoDb;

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

  // What waits, in memory and in the journal's part not yet in the store.
  bool empty() const { return waiting.empty() && backlog.lines == 0; }
  std::size_t size() const { return waiting.size() + backlog.lines; }
  // The records waiting in memory (the journal's wait in their file).
  std::vector<PendingRecord> records() const;
  // The oldest record waiting, the journal's first when it has any; not empty() only.
  const PendingRecord& oldest() const;

  // Writes that join every attempt's commit after the records, and make an attempt even when no
  // record waits: the running timer's state, so that the store never holds an event's record
  // without the state that moved past it (nor the reverse). Returns false when it is not
  // needed after a commit that took it (a closed run's last state), true to stay.
  std::function<bool()> also_write;

  // Told of each record written after its refusal was answered, with a line for the user.
  std::function<void(const PendingRecord& record, const std::string& line)> written_now;

  // The journal beside the database ("kelvodb.db.pending"): records still waiting when the
  // program ends are kept there and taken in at the next start. Its lines that are not records
  // go to the file beside it, "kelvodb.db.pending.bad", appended and never overwritten.
  void set_journal(std::string path) { journal = std::move(path); }
  const std::string& journal_path() const { return journal; }
  std::string bad_lines_path() const { return journal + ".bad"; }
  // Writes a new journal with the journal's records not yet in the store and every record
  // waiting in memory, then renames it over the old one (which stays whole until then). The
  // records in memory are then the journal's, written from there. Returns how many the journal
  // holds now; throws std::system_error (ENOSPC for a full disk), NotARegularFile, or
  // std::logic_error without a journal, when they could not be kept: they stay in memory.
  std::size_t keep_in_journal();
  // Writes the same into a file elsewhere (the user's choice when the journal cannot be
  // written); the records then wait there, for the user to take back. Throws as keep_in_journal.
  std::size_t keep_elsewhere(const std::string& path);
  // Takes the journal in, oldest first, a batch of lines a commit: each commit notes in the
  // store how far into this very file it reached, so that each record is stored once whatever
  // ends the program in between, and memory stays bounded however long the file. The journal is
  // removed once the store holds it all. The stored run goes in the first commit: the journal
  // holds the record of the event it was on (the run was closed while the store refused), so
  // resuming it would record that event twice. Lines that are not a record are appended to
  // bad_lines_path() and counted in `unreadable`. `progress` is told how many of the journal's
  // lines are taken in (records and unreadable lines) and how many it held, after each commit
  // (and once before the first). When the store
  // refuses, the rest stays in the file and is taken in by the next write().
  struct Taken {
    std::size_t records = 0;     // in the journal when it was opened (its lines, at most)
    std::size_t unreadable = 0;  // lines appended to the file of unreadable lines
    std::exception_ptr refused;  // as write returns
  };
  using Progress = std::function<void(std::size_t done, std::size_t total)>;
  Taken take_in_journal(const Progress& progress = {});
  // Lines of the journal a commit when taking it in.
  static constexpr std::size_t journal_batch = 5000;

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
    bool answered = false;  // its refusal was returned once already
  };
  // The journal's part that is not in the store yet.
  struct Backlog {
    std::string name;             // the journal's name for the store's note; "" for an unnamed file
    std::uint64_t offset = 0;     // in bytes: the lines before it are in the store
    std::size_t lines = 0;        // lines from there on
    PendingRecord first;          // the first record left, for messages
    bool answered = false;        // its refusal was returned once already
    std::uint64_t bad_until = 0;  // its unreadable lines before this offset are kept already
  };
  // Finds where the store's note says this file was taken in up to, and what is left.
  void resolve_backlog(JournalReader& in);
  // Takes in the backlog from there, counting the records in `written`; throws SQLite::Exception
  // when the store refuses, std::system_error or NotARegularFile for the files.
  void take_in_backlog(const Progress& progress, std::size_t total, std::size_t& written);
  // A new journal at path with what waits in memory, after the journal's rest when asked.
  std::string write_kept(const std::string& path, bool with_journal);
  KelvoDb& store;
  std::deque<Waiting> waiting;
  Backlog backlog;
  std::string journal;         // the file's path; "" for none
  std::string reason;          // SQLite's message for the last refusal
  bool clear_run = false;      // the stored run goes with the next commit (taken-in journal records)
  std::size_t unreadable = 0;  // lines of the journal put aside so far
};
// A busy timeout short enough for a write on the GUI thread between two ticks, in ms.
inline constexpr int record_busy_timeout_ms = 5;

}  // namespace kelvo
