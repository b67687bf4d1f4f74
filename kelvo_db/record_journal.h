// The journal of analysis records the store could not take before the program ended: a text
// file of one JSON object a line, {"date":..,"title":..,"time_given":..,"time_used":..,
// "extra_time":..}, each value a JSON string, number or null as the record holds it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kelvo_db/pending_record.h"
#include "kelvo_db_export.h"

namespace kelvo {

KELVO_DB_EXPORT std::string journal_line(const PendingRecord& record);  // without the newline
// False when the line is not a record of this form.
KELVO_DB_EXPORT bool read_journal_line(const std::string& line, PendingRecord& record);

// Appends the records and syncs file and folder (so the lines survive a crash or power cut).
// Throws std::system_error.
KELVO_DB_EXPORT void append_to_journal(const std::filesystem::path& path, const std::vector<PendingRecord>& records);

struct JournalContents {
  std::vector<PendingRecord> records;
  std::size_t unreadable = 0;
};
// An absent file holds nothing. Throws std::system_error when it exists and cannot be read.
KELVO_DB_EXPORT JournalContents read_journal(const std::filesystem::path& path);
// Removes it and syncs the folder; an absent file is no error. Throws std::system_error.
KELVO_DB_EXPORT void remove_journal(const std::filesystem::path& path);

}  // namespace kelvo
