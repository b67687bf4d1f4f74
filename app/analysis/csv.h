// CSV as RFC 4180 describes it: fields separated by commas, records by CRLF, a field with a
// comma, quote or line break in double quotes with its quotes doubled. Read, the separator may
// also be the semicolon that spreadsheets write in many locales.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::analysis {

// A file that cannot be read as we expect. line() is the 1-based line of the file where the
// offending record starts (as an editor counts lines), or 0 when the whole file is meant;
// what() starts with "line N: " when there is a line.
class CsvError : public std::runtime_error {
 public:
  CsvError(std::size_t line, const std::string& message);
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

struct CsvRecord {
  std::size_t line;  // where the record starts
  std::vector<std::string> fields;
};

// Quotes only the fields that need it; every record ends with CRLF.
std::string csv_field(std::string_view field);
std::string csv_write(const std::vector<std::vector<std::string>>& rows);

// Reads CRLF, LF or CR line ends and a leading UTF-8 byte order mark. An empty line is a record
// of one empty field; the line end after the last record is optional. Throws CsvError for a
// quoted field that is not closed, a quote inside an unquoted field or text after a closing quote.
std::vector<CsvRecord> csv_read(std::string_view text, char separator = ',');

// ';' when no line has a comma outside double quotes and some line a semicolon there; ','
// otherwise.
char csv_separator(std::string_view text);
// "commas" or "semicolons", for messages.
std::string separator_name(char separator);

// A spreadsheet runs a cell that begins with '=', '+', '-', '@', a tab or a CR as a formula.
// Such a cell is written with an apostrophe before it, which spreadsheets take as "text" and do
// not show; so is a cell that already begins with apostrophes followed by one of those, so
// that from_spreadsheet_cell, which takes away exactly that one apostrophe, gives back every
// text byte for byte.
std::string spreadsheet_cell(std::string_view text);
std::string from_spreadsheet_cell(std::string_view cell);

// Whether text is well-formed UTF-8.
bool is_utf8(std::string_view text);

}  // namespace kelvo::analysis
