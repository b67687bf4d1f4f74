#include "kelvo_db/pending_record.h"

#include <SQLiteCpp/Exception.h>

#include <cstdio>
#include <filesystem>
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

}  // namespace

std::ostream& operator<<(std::ostream& out, const PendingRecord& r) {
  return out << "PendingRecord{" << r.date << ", " << r.title << ", " << r.time_given << ", " << r.time_used << ", "
             << r.extra_time << '}';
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
  if (waiting.empty() && !also_write) return nullptr;
  bool keep_also = true;
  try {
    ShortBusyTimeout timeout(store);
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
    std::size_t first_new = 0;
    while (first_new < waiting.size() && waiting[first_new].answered) ++first_new;
    if (first_new == waiting.size()) return nullptr;  // every refusal was answered before
    std::size_t count = waiting.size() - first_new;
    for (std::size_t i = first_new; i < waiting.size(); ++i) waiting[i].answered = true;
    return refusal(e, records_named(count, waiting[first_new].record) + (count == 1 ? " was" : " were") +
                          " not written (" + reason + "); " + (count == 1 ? "it is" : "they are") +
                          " kept and written later");
  }
  clear_run = false;
  if (!keep_also) also_write = nullptr;
  std::deque<Waiting> written = std::exchange(waiting, {});
  bool from_journal = false;
  for (const Waiting& w : written) from_journal = from_journal || w.in_journal;
  // Stored now: the journal's copies must not be taken in again at the next start.
  if (from_journal && !journal.empty()) {
    try {
      remove_journal(journal);
    } catch (const std::system_error& e) {
      // The records are stored; the next start would store them again.
      std::fprintf(stderr, "kelvo: %s: remove it by hand, its records are in the database now\n", e.what());
    }
  }
  if (written_now) {
    for (const Waiting& w : written) {
      if (w.answered) written_now(w.record, records_named(1, w.record) + " was written now");
    }
  }
  return nullptr;
}

std::string PendingRecords::unwritten_message() const {
  if (waiting.empty()) return {};
  std::string named = records_named(waiting.size(), waiting.front().record);
  if (waiting.size() == 1) return named + " was not written (" + reason + ")";
  return named + " were not written (" + reason + ")";
}

std::size_t PendingRecords::keep_in_journal() {
  if (journal.empty()) throw std::logic_error("no journal file is set for the timing records");
  std::vector<PendingRecord> fresh;
  for (const Waiting& w : waiting) {
    if (!w.in_journal) fresh.push_back(w.record);
  }
  if (!fresh.empty()) append_to_journal(journal, fresh);
  for (Waiting& w : waiting) w.in_journal = true;
  return waiting.size();
}

std::string PendingRecords::write_or_keep() noexcept {
  std::string message;
  try {
    write();
    if (waiting.empty()) return {};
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

PendingRecords::Taken PendingRecords::take_in_journal() {
  Taken taken;
  if (journal.empty()) return taken;
  JournalContents contents = read_journal(journal);
  taken.unreadable = contents.unreadable;
  taken.records = contents.records.size();
  for (PendingRecord& r : contents.records) waiting.push_back({std::move(r), false, true});
  clear_run = taken.records > 0;
  if (taken.records == 0) {
    // Nothing to store: an empty or unreadable journal is not taken in twice either.
    if (std::filesystem::exists(journal)) remove_journal(journal);
    return taken;
  }
  taken.refused = write();
  return taken;
}

}  // namespace kelvo
