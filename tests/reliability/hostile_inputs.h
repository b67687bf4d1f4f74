// The texts every surface is tried with: titles, schedule names, time-up texts and signs that
// would do harm if any layer took them for Tcl script, SQL, markup, an option or a file name,
// and texts no layer may choke on. Each must be stored, recorded and exported exactly as it went
// in, and shown as Tk shows every text (tk::shown_text). Rows that name a file name the marker,
// which must never come to exist.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kelvo_db/kelvo_db.h"

namespace kelvo::test {

struct HostileText {
  enum class Writer {
    kelvo,               // stored through the store, as the application stores it
    other_program_text,  // put in the file by the sqlite3 program, as text
    other_program_blob,  // put in the file by the sqlite3 program, as a blob
  };
  std::string why;
  std::string text;
  Writer writer = Writer::kelvo;
};

// The table; marker is an absolute path.
std::vector<HostileText> hostile_texts(const std::filesystem::path& marker);

// Adds an event as the writer would: the store's own add, or the sqlite3 program writing into
// the file while the store stays open (a blob writer stores the title as a blob; schedule names
// stay text, since the store looks schedules up by text).
void add_event(KelvoDb& store, const std::string& database, HostileText::Writer writer, const std::string& title,
               int minutes, const std::string& schedule);

// Runs one statement through the sqlite3 program (another program than ours).
void run_sqlite3(const std::string& database, const std::string& sql);
// text as an SQL literal of its bytes: X'..' for a blob, CAST(X'..' AS TEXT) for text.
std::string sql_bytes(const std::string& text, bool blob);

// Values of unexpected types in the integer columns, as another program may leave them, each
// an SQL literal, and what the timer makes of it as a time in minutes.
struct OddValue {
  std::string why;
  std::string sql;  // the literal
  Value stored;     // what the store reads back
  bool refused;     // the timer refuses it as a time, naming the title and the value
  // The end of the refusal ("found \"abc\""), or the time shown on loading.
  std::string says;
};
std::vector<OddValue> odd_values();

}  // namespace kelvo::test
