#include "kelvo_db/pending_record.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "kelvo_db/kelvo_db.h"
#include "kelvo_db/record_journal.h"

namespace kelvo {

namespace {

std::string quoted_title(const PendingRecord& record) { return "\"" + record.title.display() + "\""; }

// "the timing record of "A"" or "3 timing records, from "A" on,"; `count` records from `first`.
std::string records_named(std::size_t count, const PendingRecord& first) {
  if (count == 1) return "the timing record of " + quoted_title(first);
  return std::to_string(count) + " timing records, from " + quoted_title(first) + " on,";
}

// The store's own failure with the message for the user in place of SQLite's, keeping the
// error code and the extended code SQLite gave.
std::exception_ptr refusal(const SQLite::Exception& original, const std::string& message) {
  SQLite::Exception failure = original;
  static_cast<std::runtime_error&>(failure) = std::runtime_error(message);
  return std::make_exception_ptr(failure);
}

// "the timing record of "A" was not written (database is locked); it is kept and written later".
std::exception_ptr not_written(const SQLite::Exception& original, std::size_t count, const PendingRecord& first) {
  return refusal(original, records_named(count, first) + (count == 1 ? " was" : " were") + " not written (" +
                               original.what() + "); " + (count == 1 ? "it is" : "they are") +
                               " kept and written later");
}

std::string written_line(std::size_t count, const PendingRecord& first) {
  return records_named(count, first) + (count == 1 ? " was" : " were") + " written now";
}

// The store's busy timeout, short for as long as it lives.
class ShortBusyTimeout {
 public:
  explicit ShortBusyTimeout(KelvoDb& s) : store(s) { store.set_busy_timeout(record_busy_timeout_ms); }
  ~ShortBusyTimeout() {
    try {
      store.set_busy_timeout(KelvoDb::busy_timeout_ms);
    } catch (const std::exception&) {
      // Only a closed connection refuses it, and a destructor must not throw.
    }
  }
  ShortBusyTimeout(const ShortBusyTimeout&) = delete;
  ShortBusyTimeout& operator=(const ShortBusyTimeout&) = delete;

 private:
  KelvoDb& store;
};

// The store's note of how far each journal was taken in (bytes of the file named so). The table
// exists only while a journal is partly taken in; it goes once none is left.
bool has_notes(KelvoDb& store) {
  SQLite::Statement query(store.connection(),
                          "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='journal_taken'");
  return query.executeStep() && query.getColumn(0).getInt() > 0;
}

std::uint64_t noted_offset(KelvoDb& store, const std::string& name) {
  if (!has_notes(store)) return 0;
  SQLite::Statement query(store.connection(), "SELECT taken FROM journal_taken WHERE name=?");
  query.bind(1, name);
  if (!query.executeStep()) return 0;
  const std::int64_t taken = query.getColumn(0).getInt64();
  return taken > 0 ? static_cast<std::uint64_t>(taken) : 0;
}

void note_offset(KelvoDb& store, const std::string& name, std::uint64_t offset) {
  store.connection().exec("CREATE TABLE IF NOT EXISTS journal_taken(name TEXT PRIMARY KEY,taken INTEGER)");
  SQLite::Statement insert(store.connection(), "INSERT OR REPLACE INTO journal_taken(name,taken) VALUES(?,?)");
  insert.bind(1, name);
  insert.bind(2, static_cast<std::int64_t>(offset));
  insert.exec();
}

// With no journal left, its notes go. A store that refuses keeps them, which is harmless: no
// later journal has the same name.
void forget_notes(KelvoDb& store) noexcept {
  try {
    if (has_notes(store)) store.connection().exec("DROP TABLE journal_taken");
  } catch (const SQLite::Exception&) {
    // Tried again after the next journal.
  }
}

// Unreadable lines held at most before they are appended to their file, in bytes (a line is
// held whole however long).
constexpr std::size_t bad_bytes_a_batch = 4 << 20;

// Another program on the same file took in part of the journal since its note was read.
struct TakenElsewhere {};

}  // namespace

PendingRecords& KelvoDb::pending_records() {
  if (!pending) pending = std::make_shared<PendingRecords>(*this);
  return *pending;
}

PendingRecords::PendingRecords(KelvoDb& s) : store(s) {}

std::vector<PendingRecord> PendingRecords::records() const {
  std::vector<PendingRecord> out;
  for (const Waiting& w : waiting) out.push_back(w.record);
  return out;
}

std::exception_ptr PendingRecords::add(PendingRecord record) {
  waiting.push_back({std::move(record)});
  return write();
}

std::exception_ptr PendingRecords::write() {
  if (waiting.empty() && !also_write && backlog.lines == 0) return nullptr;
  bool keep_also = true;
  std::size_t from_journal = 0;
  bool journal_answered = false;
  PendingRecord journal_first;
  try {
    ShortBusyTimeout timeout(store);
    if (backlog.lines > 0) {
      // The journal's records are older than any in memory: they go first.
      journal_answered = backlog.answered;
      journal_first = backlog.first;
      try {
        take_in_backlog({}, backlog.lines, from_journal);
      } catch (const SQLite::Exception&) {
        throw;
      } catch (const std::exception& e) {
        // The file cannot be read or its unreadable lines cannot be kept: what waits behind it waits too.
        throw SQLite::Exception(e.what(), SQLITE_IOERR);
      }
    }
    // All or none, so the store keeps the order in which the events ended.
    store.in_one_commit([&] {
      for (const Waiting& w : waiting) {
        const PendingRecord& r = w.record;
        store.add_analysis(r.date, r.title, r.time_given, r.time_used, r.extra_time);
      }
      if (clear_run) store.clear_run_state();
      if (also_write) keep_also = also_write();
    });
  } catch (const SQLite::Exception& e) {
    reason = e.what();
    if (from_journal > 0 && journal_answered && written_now) {
      written_now(journal_first, written_line(from_journal, journal_first));
    }
    std::size_t count = 0;
    const PendingRecord* first = nullptr;
    if (backlog.lines > 0 && !backlog.answered) {
      backlog.answered = true;
      count += backlog.lines;
      first = &backlog.first;
    }
    std::size_t first_new = 0;
    while (first_new < waiting.size() && waiting[first_new].answered) ++first_new;
    for (std::size_t i = first_new; i < waiting.size(); ++i) waiting[i].answered = true;
    count += waiting.size() - first_new;
    if (first == nullptr && first_new < waiting.size()) first = &waiting[first_new].record;
    if (count == 0 || first == nullptr) return nullptr;  // every refusal was answered before
    return not_written(e, count, *first);
  }
  clear_run = false;
  if (!keep_also) also_write = nullptr;
  std::deque<Waiting> written = std::exchange(waiting, {});
  if (written_now) {
    if (from_journal > 0 && journal_answered) written_now(journal_first, written_line(from_journal, journal_first));
    for (const Waiting& w : written) {
      if (w.answered) written_now(w.record, records_named(1, w.record) + " was written now");
    }
  }
  return nullptr;
}

const PendingRecord& PendingRecords::oldest() const {
  return backlog.lines > 0 ? backlog.first : waiting.front().record;
}

std::string PendingRecords::unwritten_message() const {
  if (empty()) return {};
  const PendingRecord& first = oldest();
  std::string named = records_named(size(), first);
  if (size() == 1) return named + " was not written (" + reason + ")";
  return named + " were not written (" + reason + ")";
}

void PendingRecords::resolve_backlog(JournalReader& in) {
  if (in.id() != backlog.name) {
    backlog = {};
    backlog.name = in.id();
  }
  std::uint64_t offset = in.first_record();
  try {
    offset = std::max(offset, noted_offset(store, in.id()));
  } catch (const SQLite::Exception&) {
    // The note cannot be read now (another program holds the store): as far as this program took it.
    offset = std::max(offset, backlog.offset);
  }
  backlog.offset = std::min(offset, in.size());
  backlog.lines = in.seek_and_count(backlog.offset);
  backlog.first = {};
  for (std::string line; in.next_line(line);) {
    if (read_journal_line(line, backlog.first)) break;
  }
  in.seek(backlog.offset);
}

void PendingRecords::take_in_backlog(const Progress& progress, std::size_t total, std::size_t& written) {
  JournalReader in(journal);
  if (!in.exists()) {
    backlog = {};
    return;
  }
  resolve_backlog(in);
  // Lines taken in so far, unreadable ones too, so that the end is the whole.
  auto tell = [&] {
    if (progress) progress(total - std::min(total, backlog.lines), total);
  };
  tell();
  std::uint64_t noted = backlog.offset == in.first_record() ? noted_offset(store, backlog.name) : backlog.offset;
  for (;;) {
    std::vector<PendingRecord> batch;
    std::vector<std::string> bad;
    std::size_t lines = 0, bad_bytes = 0;
    std::string line;
    // A batch of lines, not of records, so that a file of unreadable lines is kept a bounded
    // part at a time too.
    while (lines < journal_batch && bad_bytes < bad_bytes_a_batch && in.next_line(line)) {
      ++lines;
      if (line.empty()) continue;  // no record, nor anything else to keep
      PendingRecord record;
      if (read_journal_line(line, record)) {
        batch.push_back(std::move(record));
      } else {
        bad_bytes += line.size();
        bad.push_back(line);
      }
    }
    if (lines == 0) break;
    const std::uint64_t end = in.offset();
    // Kept before the commit that passes them: a program ended in between keeps them twice, never
    // not at all.
    if (!bad.empty() && end > backlog.bad_until) {
      append_lines(bad_lines_path(), bad);
      unreadable += bad.size();
      backlog.bad_until = end;
    }
    if (!batch.empty()) backlog.first = batch.front();
    try {
      store.in_one_commit([&] {
        if (noted_offset(store, backlog.name) != noted) throw TakenElsewhere{};
        for (const PendingRecord& r : batch)
          store.add_analysis(r.date, r.title, r.time_given, r.time_used, r.extra_time);
        if (clear_run) store.clear_run_state();
        note_offset(store, backlog.name, end);
      });
    } catch (const TakenElsewhere&) {
      resolve_backlog(in);  // from where the other program got to
      noted = backlog.offset;
      continue;
    }
    clear_run = false;
    noted = end;
    backlog.offset = end;
    backlog.lines -= std::min(backlog.lines, lines);
    written += batch.size();
    tell();
  }
  // All in the store: the file goes, then its note.
  remove_journal(journal);
  backlog = {};
  forget_notes(store);
}

PendingRecords::Taken PendingRecords::take_in_journal(const Progress& progress) {
  Taken taken;
  if (journal.empty()) return taken;
  JournalReader in(journal);
  if (!in.exists()) {
    forget_notes(store);
    return taken;
  }
  resolve_backlog(in);
  const std::size_t total = backlog.lines;
  clear_run = total > 0;
  const std::size_t put_aside = unreadable;
  std::size_t written = 0;
  try {
    ShortBusyTimeout timeout(store);
    take_in_backlog(progress, total, written);
  } catch (const SQLite::Exception& e) {
    reason = e.what();
    backlog.answered = true;
    taken.refused = not_written(e, backlog.lines, backlog.first);
  }
  taken.records = written + backlog.lines;
  taken.unreadable = unreadable - put_aside;
  return taken;
}

std::string PendingRecords::write_kept(const std::string& path, bool with_journal) {
  std::optional<JournalReader> rest;
  if (with_journal) {
    rest.emplace(path);
    if (rest->exists()) resolve_backlog(*rest);
  }
  return replace_journal(path, rest ? &*rest : nullptr, records());
}

std::size_t PendingRecords::keep_in_journal() {
  if (journal.empty()) throw std::logic_error("no journal file is set for the timing records");
  if (waiting.empty()) return backlog.lines;
  bool answered = backlog.answered;
  for (const Waiting& w : waiting) answered = answered || w.answered;
  const std::string name = write_kept(journal, true);
  // The records are the journal's now, written from there like any other of its records.
  backlog = {};
  backlog.name = name;
  backlog.answered = answered;
  waiting.clear();
  JournalReader in(journal);
  resolve_backlog(in);
  return backlog.lines;
}

std::size_t PendingRecords::keep_elsewhere(const std::string& path) {
  // Only what waits in memory: the journal beside the database is still whole and taken in there.
  write_kept(path, false);
  const std::size_t kept = waiting.size();
  waiting.clear();
  return kept;
}

std::string PendingRecords::write_or_keep() noexcept {
  std::string message;
  try {
    write();
    if (empty()) return {};
    message = unwritten_message();
    if (journal.empty()) return message;
    keep_in_journal();
    return message + "; kept in " + journal + " and written at the next start";
  } catch (const std::exception& e) {
    return (message.empty() ? std::string("the timing records could not be written") : message) +
           ", and could not be kept: " + e.what();
  } catch (...) {
    return "the timing records could not be written";
  }
}

}  // namespace kelvo
