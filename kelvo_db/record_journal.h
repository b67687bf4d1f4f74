// The journal of analysis records the store could not take before the program ended: a text
// file of one JSON object a line, {"date":..,"title":..,"time_given":..,"time_used":..,
// "extra_time":..}, each value a JSON string, number or null as the record holds it. Its first
// line names it, {"journal":"<32 hex digits>"}, so that the store can note how far it has taken
// this very file in (a file without that line, of an older version, is named "").
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelvo_db/timing_record.h"
#include "kelvo_db_export.h"

namespace kelvo {

KELVO_DB_EXPORT std::string journal_line(const PendingRecord& record);  // without the newline
// False when the line is not a record of this form.
KELVO_DB_EXPORT bool read_journal_line(const std::string& line, PendingRecord& record);

// A journal (or its file of unreadable lines) that is a pipe, a device, a folder or a link:
// refused without reading it, since a read could wait for ever.
class KELVO_DB_EXPORT NotARegularFile : public std::runtime_error {
 public:
  explicit NotARegularFile(const std::filesystem::path& path);
};

// Reads a journal line by line with a buffer of its own, so memory stays bounded by the longest
// line. Opened without following a link and without waiting on a pipe; throws NotARegularFile
// or std::system_error.
class KELVO_DB_EXPORT JournalReader {
 public:
  explicit JournalReader(const std::filesystem::path& path);
  ~JournalReader();
  JournalReader(const JournalReader&) = delete;
  JournalReader& operator=(const JournalReader&) = delete;

  bool exists() const { return fd >= 0; }  // false for an absent file, which holds nothing
  const std::string& id() const { return name; }
  std::uint64_t first_record() const { return header_end; }  // the offset after the naming line
  std::uint64_t size() const { return bytes; }
  // The offset after the last line read.
  std::uint64_t offset() const { return position; }
  // Continues at this offset (a line's start).
  void seek(std::uint64_t offset);
  // The same, after counting the lines from there to the end.
  std::size_t seek_and_count(std::uint64_t offset);
  // The next line without its newline; false at the end. A last line without a newline (cut
  // short when the disk filled) is given too.
  bool next_line(std::string& line);

 private:
  void fill();
  std::filesystem::path path;
  int fd = -1;
  std::string name;
  std::uint64_t header_end = 0, bytes = 0, position = 0;
  std::string buffer;
  std::size_t start = 0;  // of the unread part of buffer
  bool at_eof = false;
};

// Writes a new journal at `path` with a new name: the lines of `rest` from its offset on (when
// given), then the records. It is synced and renamed over `path`, and the folder synced; until
// the rename the old file stays as it was, and a failed attempt leaves nothing behind. Returns
// the new name. Throws std::system_error (ENOSPC for a full disk).
KELVO_DB_EXPORT std::string replace_journal(const std::filesystem::path& path, JournalReader* rest,
                                            const std::vector<PendingRecord>& records);
// Appends the records (a new file gets its naming line first) and syncs file and folder.
// Throws std::system_error.
KELVO_DB_EXPORT void append_to_journal(const std::filesystem::path& path, const std::vector<PendingRecord>& records);
// Appends the lines, each with a newline, to `path` (made when absent, never overwritten) and
// syncs it. Throws NotARegularFile or std::system_error.
KELVO_DB_EXPORT void append_lines(const std::filesystem::path& path, const std::vector<std::string>& lines);

struct JournalContents {
  std::vector<PendingRecord> records;
  std::size_t unreadable = 0;
};
// Every record of the file at once (for small files and tests). An absent file holds nothing.
// Throws as JournalReader does.
KELVO_DB_EXPORT JournalContents read_journal(const std::filesystem::path& path);
// Removes it and syncs the folder; an absent file is no error. Throws std::system_error.
KELVO_DB_EXPORT void remove_journal(const std::filesystem::path& path);

}  // namespace kelvo
