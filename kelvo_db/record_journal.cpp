/*
 * Turns pending records into lines of text and back, and moves those lines to and from a file on
 * disk. Writing builds the lines in memory through the append helpers, then hands the bytes to the
 * file and syncs it. Reading goes line by line through a small forward-only parser, and a record
 * counts only when its whole line fits. Both directions must agree on field names, escapes and the
 * mark that tells a real from an integer, or a value comes back changed.
 */
#include "kelvo_db/record_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

namespace kelvo {

namespace {

// Index i here and in field() must mean the same member, because writing and reading pair the two
// by position.
constexpr const char* field_names[] = {"date", "title", "time_given", "time_used", "extra_time"};

Value* field(PendingRecord& r, std::size_t i) {
  Value* fields[] = {&r.date, &r.title, &r.time_given, &r.time_used, &r.extra_time};
  return fields[i];
}

void append_string(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;  // other bytes as they are: a title's bytes come back unchanged
    }
  }
  out += '"';
}

void append_value(std::string& out, const Value& value) {
  if (value.is_null()) {
    out += "null";
  } else if (value.is_integer()) {
    out += std::to_string(value.integer());
  } else if (value.is_real()) {
    if (!std::isfinite(value.real())) {
      out += "null";  // SQLite stores no NaN, and JSON has no infinity
      return;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value.real());
    std::string text = buffer;
    // A real stays a real when it is read back.
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    out += text;
  } else {
    append_string(out, value.text());
  }
}

// Position i only grows, so a failed string() or value() cannot be retried as another form; a
// failed take() has passed blanks only. The text is held by reference and must outlive the reader.
class Reader {
 public:
  explicit Reader(const std::string& text) : s(text) {}
  void blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
  }
  bool take(char c) {
    blanks();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool at_end() {
    blanks();
    return i == s.size();
  }
  bool string(std::string& out) {
    if (!take('"')) return false;
    while (i < s.size()) {
      char c = s[i++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= s.size()) return false;
      char e = s[i++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (i + 4 > s.size()) return false;
          unsigned code = 0;
          for (int k = 0; k < 4; ++k) {
            char h = s[i++];
            code <<= 4;
            if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
            else return false;
          }
          utf8(out, code);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool value(Value& out) {
    blanks();
    if (i < s.size() && s[i] == '"') {
      std::string text;
      if (!string(text)) return false;
      out = Value(std::move(text));
      return true;
    }
    if (s.compare(i, 4, "null") == 0) {
      i += 4;
      out = Value();
      return true;
    }
    std::size_t start = i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '+' ||
                            s[i] == '.' || s[i] == 'e' || s[i] == 'E')) {
      ++i;
    }
    std::string number = s.substr(start, i - start);
    if (number.empty()) return false;
    char* end = nullptr;
    // strtoll and strtod set errno on overflow but never clear it, so a stale error would reject a
    // good number. 5 becomes an integer, 5.0 a real, and 9223372036854775808, one past the largest
    // long long, is refused.
    errno = 0;
    if (number.find_first_of(".eE") == std::string::npos) {
      long long whole = std::strtoll(number.c_str(), &end, 10);
      if (errno != 0 || *end != '\0') return false;
      out = Value(whole);
    } else {
      double real = std::strtod(number.c_str(), &end);
      if (errno != 0 || *end != '\0') return false;
      out = Value(real);
    }
    return true;
  }

 private:
  // Four hex digits give at most 0xffff, so three bytes are enough. For 0xe9 the two-byte branch
  // gives 0xc0 | 3 and 0x80 | 0x29, the bytes c3 a9.
  static void utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xc0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      out += static_cast<char>(0xe0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    }
  }
  const std::string& s;
  std::size_t i = 0;
};

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// A new or removed name is recorded in the folder, which an fsync of the file itself need not
// cover. A path without a folder part means the current one.
void sync_folder(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("cannot open the folder of", path);
  int synced = ::fsync(fd);
  ::close(fd);
  if (synced != 0) fail("cannot sync the folder of", path);
}

}  // namespace

std::string journal_line(const PendingRecord& record) {
  PendingRecord copy = record;
  std::string out = "{";
  for (std::size_t i = 0; i < std::size(field_names); ++i) {
    if (i > 0) out += ',';
    append_string(out, field_names[i]);
    out += ':';
    append_value(out, *field(copy, i));
  }
  return out + "}";
}

bool read_journal_line(const std::string& line, PendingRecord& record) {
  Reader in(line);
  if (!in.take('{')) return false;
  bool seen[std::size(field_names)] = {};
  // Filled aside, so the caller's record stays untouched when the line is refused.
  PendingRecord read;
  do {
    std::string name;
    if (!in.string(name) || !in.take(':')) return false;
    std::size_t k = 0;
    while (k < std::size(field_names) && name != field_names[k]) ++k;
    Value value;
    if (!in.value(value)) return false;
    // In a do-while, continue jumps to the take(',') test, so the unknown field's value is passed
    // over and the loop goes on or ends as usual.
    if (k == std::size(field_names)) continue;  // a field of a later version
    *field(read, k) = std::move(value);
    seen[k] = true;
  } while (in.take(','));
  if (!in.take('}') || !in.at_end()) return false;
  // A null value still counts as seen; a missing name refuses the line. Of a repeated name the
  // last value stays.
  for (bool s : seen) {
    if (!s) return false;
  }
  record = std::move(read);
  return true;
}

void append_to_journal(const std::filesystem::path& path, const std::vector<PendingRecord>& records) {
  std::string text;
  for (const PendingRecord& r : records) text += journal_line(r) + "\n";
  // Asked before open, which creates the file; afterwards the answer would be yes either way.
  bool created = !std::filesystem::exists(path);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot open", path);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The close below may overwrite errno, so the reason is saved first and put back for fail().
      // A write that returns 0 sets no errno, so a full disk is reported.
      int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      errno = error;
      fail("cannot write", path);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    fail("cannot sync", path);
  }
  if (::close(fd) != 0) fail("cannot close", path);
  if (created) sync_folder(path);
}

JournalContents read_journal(const std::filesystem::path& path) {
  JournalContents contents;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (!std::filesystem::exists(path)) return contents;
    fail("cannot read", path);
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    PendingRecord record;
    if (read_journal_line(line, record)) {
      contents.records.push_back(std::move(record));
    } else {
      ++contents.unreadable;  // a line cut short when the disk filled, say
    }
  }
  // getline ends the loop alike at the end of the file and on a read error; without this test a
  // half-read journal would pass for a whole one.
  if (in.bad()) fail("cannot read", path);
  return contents;
}

void remove_journal(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return;
    fail("cannot remove", path);
  }
  // Without this a power cut could bring the removed name back, and its records would be read
  // again.
  sync_folder(path);
}

}  // namespace kelvo
