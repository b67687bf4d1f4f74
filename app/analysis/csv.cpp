/*
 * Writes and reads CSV text, chooses a separator for reading, protects cells that a spreadsheet
 * would take for formulas, and checks UTF-8. csv_write always uses commas and CRLF, while csv_read
 * takes the separator as an argument, which csv_separator can supply. The apostrophe functions are
 * a pair of their own, applied to cell text apart from the quoting.
 */
#include "app/analysis/csv.h"

namespace kelvo::analysis {

namespace {

std::string with_line(std::size_t line, const std::string& message) {
  return line == 0 ? message : "line " + std::to_string(line) + ": " + message;
}

}  // namespace

CsvError::CsvError(std::size_t line, const std::string& message)
    : std::runtime_error(with_line(line, message)), line_(line) {}

std::string csv_field(std::string_view field) {
  // A semicolon alone does not lead to quotes, since csv_write separates with commas. A quote
  // inside is doubled: a"b becomes "a""b".
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string csv_write(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += ',';
      out += csv_field(row[i]);
    }
    // The last row gets its line end too; csv_read does not take that for another record.
    out += "\r\n";
  }
  return out;
}

std::vector<CsvRecord> csv_read(std::string_view text, char separator) {
  // A UTF-8 byte order mark would otherwise become part of the first field and keep a quote there
  // from being seen as an opening one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<CsvRecord> records;
  std::size_t line = 1;
  std::size_t i = 0;
  const std::size_t n = text.size();
  // A line end at i: CRLF counts as one. Returns its length, 0 when there is none.
  auto line_end = [&](std::size_t at) -> std::size_t {
    if (at >= n) return 0;
    if (text[at] == '\n') return 1;
    if (text[at] == '\r') return at + 1 < n && text[at + 1] == '\n' ? 2 : 1;
    return 0;
  };
  while (i < n) {
    // Remembers the line where the record starts. Errors name that line, even when a quoted field
    // has run on over several more.
    CsvRecord record{line, {}};
    // The field is stored before the separator is looked at, so "a," ends with an empty second
    // field, and a blank line gives a record with one empty field.
    while (true) {  // one field per turn
      std::string field;
      if (i < n && text[i] == '"') {
        ++i;
        while (true) {
          if (i >= n) throw CsvError(record.line, "a quoted field is not closed");
          if (text[i] == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (std::size_t end = line_end(i)) {
            // A line break inside quotes belongs to the value and is kept as written, CRLF
            // included, but still counts towards the line number.
            field.append(text.substr(i, end));
            i += end;
            ++line;
            continue;
          }
          field += text[i++];
        }
        // After the closing quote just a separator, a line end or the end of the text may follow.
        if (i < n && text[i] != separator && line_end(i) == 0) {
          throw CsvError(record.line, "text after the closing quote of a field");
        }
      } else {
        while (i < n && text[i] != separator && line_end(i) == 0) {
          if (text[i] == '"') {
            throw CsvError(record.line,
                           "a quote inside an unquoted field (quote the whole field and double its quotes)");
          }
          field += text[i++];
        }
      }
      record.fields.push_back(std::move(field));
      if (i < n && text[i] == separator) {
        ++i;
        continue;
      }
      if (std::size_t end = line_end(i)) {
        i += end;
        ++line;
      }
      break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

char csv_separator(std::string_view text) {
  bool quoted = false;  // a doubled quote inside a quoted field turns it off and on again
  bool semicolon = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == ',') {
      // The first comma outside quotes decides at once, even after semicolons: a;b,c gives a
      // comma. A semicolon wins only if the whole text has no such comma.
      return ',';
    } else if (!quoted && c == ';') {
      semicolon = true;
    }
  }
  return semicolon ? ';' : ',';
}

std::string separator_name(char separator) { return separator == ';' ? "semicolons" : "commas"; }

namespace {

bool starts_a_formula(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

// Apostrophes, then a character that starts a formula.
bool needs_apostrophe(std::string_view text) {
  // Leading apostrophes are skipped so that text which already looks protected gets one more. '=1
  // is written as ''=1 and comes back as '=1; without this it would come back as =1.
  std::size_t first = text.find_first_not_of('\'');
  return first != std::string_view::npos && starts_a_formula(text[first]);
}

}  // namespace

std::string spreadsheet_cell(std::string_view text) {
  return needs_apostrophe(text) ? "'" + std::string(text) : std::string(text);
}

std::string from_spreadsheet_cell(std::string_view cell) {
  // Removes one apostrophe, and only where spreadsheet_cell would have added it, so 'tis keeps its
  // own.
  if (!cell.empty() && cell.front() == '\'' && needs_apostrophe(cell.substr(1))) cell.remove_prefix(1);
  return std::string(cell);
}

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    // min is the smallest code point that needs this many bytes. A lower result means an overlong
    // form: C0 80 decodes to 0, below 0x80.
    unsigned min = 0;
    unsigned code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    // The sequence is cut off by the end of the text. Checking here keeps the loop below within
    // bounds.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto follow = static_cast<unsigned char>(text[i + k]);
      if ((follow & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      code = (code << 6) | (follow & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and code points beyond Unicode are not UTF-8.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace kelvo::analysis
