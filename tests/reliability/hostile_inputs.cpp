/*
 * Supplies the data of the hostile input tests and the means to get it into a database. Texts that
 * the application itself could store go in through the store; the others are turned into SQL
 * literals of their bytes and written by the sqlite3 program, so that invalid UTF-8 and values of
 * unexpected types reach the file unchanged by the store. The odd values carry their expected
 * outcome with them, which lets the tests for the timer and for the main window share one table.
 */
#include "tests/reliability/hostile_inputs.h"

#include <stdexcept>

#include "tests/support/store_files.h"

namespace kelvo::test {

std::vector<HostileText> hostile_texts(const std::filesystem::path& marker) {
  const std::string m = marker.string();
  // 100,000 characters, a script among them.
  std::string long_title = "A long title [exec touch " + m + "] ";
  while (long_title.size() < 100000) long_title += "abcdefghij";
  // The loop appends ten bytes at a time and can overshoot by up to nine. The cut is at the end,
  // so the command near the front stays whole.
  long_title.resize(100000);
  using W = HostileText::Writer;
  return {
      {"Tcl command substitution", "[exec touch " + m + "]"},
      {"Tcl variable substitution", "$env(HOME)"},
      {"a brace that ends one script and starts another", "x}; exec touch " + m + "; #"},
      {"an open brace alone", "{"},
      {"a backslash alone", "\\"},
      {"SQL that ends the statement", "'); DROP TABLE kelvo;--"},
      {"notification markup", "<b>x</b>"},
      {"a leading dash, as an option", "-command {exec touch " + m + "}"},
      {"a leading >, as a redirection", ">" + m},
      {"a leading |, as a pipe to open", "|touch " + m},
      {"non-ASCII text", "Gr\u00fc\u00dfe aus K\u00f6ln \u2014 \u6771\u4eac, na\u00efve caf\u00e9 \u2713 \U0001F3A4"},
      {"right-to-left text",
       "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 \u2014 "
       "\u05e9\u05dc\u05d5\u05dd"},
      {"100,000 characters", long_title},
      {"invalid UTF-8 put in the file by another program, as text", "Talk \xff\xfe end \xc0\x80 \xed\xa0\x80 \xe2\x82",
       W::other_program_text},
      {"invalid UTF-8 put in the file by another program, as a blob", "Blob \xff\x80\xbf talk", W::other_program_blob},
  };
}

std::string sql_bytes(const std::string& text, bool blob) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex = "X'";
  // Unsigned, because a negative char would give a negative index. The byte FF becomes "FF" from
  // digits[15] twice, and "<" (3C) becomes "3C".
  for (unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  hex += "'";
  return blob ? hex : "CAST(" + hex + " AS TEXT)";
}

void run_sqlite3(const std::string& database, const std::string& sql) {
  // A failed insert throws here, so a test stops at its cause instead of at a missing row later
  // on.
  if (run_and_wait({"/usr/bin/env", "sqlite3", database, sql}) != 0) {
    throw std::runtime_error("sqlite3 failed on " + database + ": " + sql.substr(0, 200));
  }
}

void add_event(KelvoDb& store, const std::string& database, HostileText::Writer writer, const std::string& title,
               int minutes, const std::string& schedule) {
  if (writer == HostileText::Writer::kelvo) {
    store.add(title, minutes, schedule);
    return;
  }
  run_sqlite3(database, "INSERT INTO kelvo(title, time, category) VALUES(" +
                            sql_bytes(title, writer == HostileText::Writer::other_program_blob) + ", " +
                            std::to_string(minutes) + ", " + sql_bytes(schedule, false) + ")");
}

// Refused values carry the end of the message, accepted ones the time shown: 2.0 is stored as 2
// and shown as "02:00". 99999999999 is a whole number, yet it would be 5,999,999,999,940 seconds,
// so it gets a message of its own.
std::vector<OddValue> odd_values() {
  const std::string whole = "the time must be a whole number of minutes, found ";
  return {
      {"text that is no number", "'abc'", Value("abc"), true, whole + "\"abc\""},
      {"a real with a fraction", "2.5", Value(2.5), true, whole + "2.5"},
      {"a blob", "X'0102'", Value(std::string("\x01\x02")), true, whole + "\"\\x01\\x02\""},
      {"NULL", "NULL", Value(), true, whole + "NULL"},
      {"more minutes than the timer's seconds can hold", "99999999999", Value(99999999999LL), true,
       "the time is too long, found 99999999999"},
      // SQLite's integer affinity makes whole numbers of these on the way in.
      {"a real without a fraction", "2.0", Value(2), false, "02:00"},
      {"text with blanks around a number", "' 7 '", Value(7), false, "07:00"},
  };
}

}  // namespace kelvo::test
