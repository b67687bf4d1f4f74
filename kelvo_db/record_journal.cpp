/*
 * Turns records into one-line JSON objects and back, and keeps files of such lines on disk.
 * Writing runs from journal_line through write_all to Fd::sync_and_close, and then to sync_folder
 * when the folder may have gained or changed a name, since syncing a file alone does not keep its
 * folder entry. Reading runs from open_regular through JournalReader, which hands out raw lines
 * and tracks byte offsets, to read_journal_line, which parses a line with Reader. Malformed lines
 * are answered with false, so a caller can put them aside and go on, while failures of the file
 * itself are thrown.
 */
#include "kelvo_db/record_journal.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <system_error>
#include <utility>

namespace kelvo {

std::ostream& operator<<(std::ostream& out, const PendingRecord& r) {
  return out << "PendingRecord{" << r.date << ", " << r.title << ", " << r.time_given << ", " << r.time_used << ", "
             << r.extra_time << '}';
}

namespace {

// The order is shared with field(): an index has to mean the same member in both, because
// journal_line and read_journal_line pair a name with its value by index alone.
constexpr const char* field_names[] = {"date", "title", "time_given", "time_used", "extra_time"};

// Gives a pointer into the record, so one table serves for reading a member and for filling it.
// The index is not checked and has to be below the number of field names.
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
      // Room for the backslash, the u, four hex digits and the ending zero.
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
    // Seventeen significant digits are enough to read the same double back. The longest such text,
    // with sign, point and a three-digit exponent, has 24 characters.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value.real());
    // A real such as 3.0 prints as "3", which Reader::value would take for an integer, so it
    // becomes "3.0"; "1e+20" already shows what it is and is left alone.
    std::string text = buffer;
    // A real stays a real when it is read back.
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    out += text;
  } else {
    append_string(out, value.text());
  }
}

// A cursor over one line that moves forward only. Its methods answer false at the first mismatch
// without going back, so a caller has to give up the whole line then. It refers to the text
// without copying it, so the text must outlive the reader.
class Reader {
 public:
  explicit Reader(const std::string& text) : s(text) {}
  void blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
  }
  // Skips blanks first, then moves past the character only when it matches; after false the same
  // character can still be tried as something else.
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
  // Appends to `out` without clearing it, and may leave a part there on failure, so callers pass
  // an empty string. A line that ends before the closing quote gives false, which is how a record
  // cut short inside a text is noticed.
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
          // All four digits must lie within the line before any is read; a shorter escape makes
          // the line unreadable.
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
  // The first character decides between text and the rest. The quote is only looked at here, since
  // string() takes it itself.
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
    // Gathers characters that may occur in a number without checking their order; the conversion
    // below does that by having to use them all. "1-2" is gathered whole, strtoll stops at the
    // minus, and the value is refused.
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '+' ||
                            s[i] == '.' || s[i] == 'e' || s[i] == 'E')) {
      ++i;
    }
    std::string number = s.substr(start, i - start);
    if (number.empty()) return false;
    char* end = nullptr;
    // The conversions set errno on a range error but do not clear it on success, so an old value
    // would make a good number look out of range.
    errno = 0;
    // The spelling decides the type: "12" becomes an integer and "12.0" a real, matching what
    // append_value writes. An integer too large for long long is refused, not rounded.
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
  // Writes the code as one to three UTF-8 bytes: 0x00e9 becomes 0xc3 0xa9. The escapes
  // append_string makes are all below 0x80 and come back as the single byte they were.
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

// Closing may change errno, so the code of the first failure is saved and put back for fail to
// report.
[[noreturn]] void fail_closing(int fd, const std::string& what, const std::filesystem::path& path) {
  const int error = errno;
  ::close(fd);
  errno = error;
  fail(what, path);
}

// Makes a created, renamed or removed name last through a crash. A bare file name has no parent
// path, so the current folder is synced for it.
void sync_folder(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("cannot open the folder of", path);
  int synced = ::fsync(fd);
  ::close(fd);
  if (synced != 0) fail("cannot sync the folder of", path);
}

// Opens without following a link and without waiting for a pipe's writer, then refuses anything
// but a regular file. -1 for an absent file when `flags` has no O_CREAT.
int open_regular(const std::filesystem::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ENOENT && (flags & O_CREAT) == 0) return -1;
    if (errno == ELOOP) throw NotARegularFile(path);  // a link
    fail("cannot open", path);
  }
  // Asks about the descriptor, not the path, so the answer is for the very file that was opened
  // even if the name has been given to another since.
  struct stat status {};
  if (::fstat(fd, &status) != 0) fail_closing(fd, "cannot examine", path);
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    throw NotARegularFile(path);
  }
  // Reads and writes of a regular file never wait on O_NONBLOCK; it goes all the same.
  if (::fcntl(fd, F_SETFL, flags & O_APPEND) != 0) fail_closing(fd, "cannot set up", path);
  return fd;
}

// One open file, closed when it goes unless sync_and_close ran (a failed close of a file whose
// failure is already being reported loses nothing more).
class Fd {
 public:
  // Takes over the descriptor. A negative one is accepted and not closed, which lets
  // replace_journal wrap the result of open first and check it afterwards.
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd; }
  // Syncs and closes, throwing on either failure (the one that tells whether the bytes are kept).
  void sync_and_close(const std::filesystem::path& path) {
    if (::fsync(fd) != 0) fail("cannot sync", path);
    // Given up before closing, so that the destructor does not close the same number again when
    // close fails. After a failed sync it is still held, and the destructor closes it.
    const int f = std::exchange(fd, -1);
    if (::close(f) != 0) fail("cannot close", path);
  }

 private:
  int fd;
};

// One write may take only a part, so this goes on from where it stopped until everything is out. A
// signal before any byte was written just means trying again.
void write_all(const Fd& fd, const std::string& text, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of nothing sets no error code, so one is supplied for the exception to carry.
      if (n == 0) errno = ENOSPC;
      fail("cannot write", path);
    }
    done += static_cast<std::size_t>(n);
  }
}

constexpr const char* header_field = "\"journal\"";

// Sixteen random bytes as 32 hex digits. A fresh name for each new file keeps an offset noted for
// one journal from being applied to another that has the same path.
std::string new_name() {
  unsigned char random[16];
  std::size_t got = 0;
  while (got < sizeof random) {
    ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "cannot name a new journal");
    got += static_cast<std::size_t>(n);
  }
  std::string hex;
  for (unsigned char b : random) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

std::string header_line(const std::string& name) { return std::string("{") + header_field + ":\"" + name + "\"}"; }

// The name in a naming line; false for any other line.
bool read_header(const std::string& line, std::string& name) {
  // The line has to hold this one field and nothing after it, so a record is not mistaken for a
  // naming line. `name` is changed only on success.
  Reader in(line);
  std::string field;
  if (!in.take('{') || !in.string(field) || field != "journal" || !in.take(':')) return false;
  std::string text;
  if (!in.string(text) || !in.take('}') || !in.at_end()) return false;
  name = std::move(text);
  return true;
}

constexpr std::size_t read_chunk = 1 << 20;  // bytes read at a time

}  // namespace

std::string journal_line(const PendingRecord& record) {
  // field() gives pointers to members that can be changed, so it needs a record that is not const.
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
  // Filled apart from the caller's record, which is left as it was unless the whole line turns out
  // well.
  PendingRecord read;
  do {
    std::string name;
    if (!in.string(name) || !in.take(':')) return false;
    std::size_t k = 0;
    while (k < std::size(field_names) && name != field_names[k]) ++k;
    Value value;
    if (!in.value(value)) return false;
    // The value has been parsed by now, so the cursor stands after it; continue goes to the loop's
    // condition, which looks for the next comma.
    if (k == std::size(field_names)) continue;  // a field of a later version
    *field(read, k) = std::move(value);
    seen[k] = true;
  } while (in.take(','));
  if (!in.take('}') || !in.at_end()) return false;
  // A missing field makes the line unreadable, while a null one is fine. Of a field given twice
  // the last value stays.
  for (bool s : seen) {
    if (!s) return false;
  }
  record = std::move(read);
  return true;
}

NotARegularFile::NotARegularFile(const std::filesystem::path& path)
    : std::runtime_error(path.string() + " is not a regular file") {}

JournalReader::JournalReader(const std::filesystem::path& p) : path(p), fd(open_regular(p, O_RDONLY)) {
  if (fd < 0) return;
  struct stat status {};
  if (::fstat(fd, &status) != 0) fail_closing(fd, "cannot examine", path);
  bytes = static_cast<std::uint64_t>(status.st_size);
  std::string first;
  if (next_line(first) && read_header(first, name)) {
    // With a name of 32 digits the naming line takes 46 bytes and its newline one more, so the
    // first record starts at offset 47.
    header_end = position;
  } else {
    seek(0);  // a file of an older version: its first line is a record
  }
}

JournalReader::~JournalReader() {
  if (fd >= 0) ::close(fd);  // read only: nothing is lost when closing fails
}

// Drops the lines already given out and adds up to one chunk behind the unread rest, so the buffer
// grows only while a single line is longer than what it holds. Positions in the buffer move down
// by the old `start`.
void JournalReader::fill() {
  if (start > 0) {
    buffer.erase(0, start);
    start = 0;
  }
  const std::size_t had = buffer.size();
  buffer.resize(had + read_chunk);
  ssize_t n = 0;
  do {
    n = ::read(fd, buffer.data() + had, read_chunk);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    buffer.resize(had);
    fail("cannot read", path);
  }
  buffer.resize(had + static_cast<std::size_t>(n));
  if (n == 0) at_eof = true;
}

std::size_t JournalReader::seek_and_count(std::uint64_t offset) {
  if (fd < 0) return 0;
  seek(offset);
  std::size_t lines = 0;
  // Kept across chunks, since a line may span several. "a\nb" counts as two lines and "a\n" as
  // one, the same as next_line would give.
  bool open_line = false;  // bytes after the last newline seen
  while (!at_eof) {
    fill();
    for (char c : buffer) {
      if (c == '\n') {
        ++lines;
        open_line = false;
      } else {
        open_line = true;
      }
    }
    buffer.clear();
  }
  if (open_line) ++lines;
  seek(offset);
  return lines;
}

void JournalReader::seek(std::uint64_t offset) {
  if (fd < 0) return;
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) fail("cannot read", path);
  // The buffered bytes belong to the old place, and the end may have been reached there, so both
  // are forgotten along with the offset.
  buffer.clear();
  start = 0;
  at_eof = false;
  position = offset;
}

bool JournalReader::next_line(std::string& line) {
  if (fd < 0) return false;
  std::size_t scanned = start;
  for (;;) {
    std::size_t newline = buffer.find('\n', scanned);
    if (newline != std::string::npos) {
      line.assign(buffer, start, newline - start);
      // Counts the newline too, so offset() is the start of the next line and can be passed to
      // seek later.
      position += newline + 1 - start;
      start = newline + 1;
      return true;
    }
    if (at_eof) {
      if (start == buffer.size()) return false;
      line.assign(buffer, start, std::string::npos);
      position += buffer.size() - start;
      start = buffer.size();
      return true;
    }
    // Searching resumes after the bytes already looked at, so a long line is not scanned again for
    // each chunk. With 25 bytes buffered and `start` at 10, the 15 unread ones move to the front
    // and the search goes on at 15.
    scanned = buffer.size() - start;  // offsets move with fill's erase
    fill();
  }
}

std::string replace_journal(const std::filesystem::path& path, JournalReader* rest,
                            const std::vector<PendingRecord>& records) {
  const std::string name = new_name();
  // In the same folder as the journal, because a rename replaces a file in one step only within
  // one file system.
  const std::filesystem::path fresh = path.string() + ".new-" + name.substr(0, 8);
  Fd fd(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) fail("cannot write", path);  // named as the journal: the new file is no concern of the user's
  try {
    std::string text = header_line(name) + "\n";
    auto flush_full = [&] {
      if (text.size() < read_chunk) return;
      write_all(fd, text, path);
      text.clear();
    };
    if (rest != nullptr && rest->exists()) {
      // The lines are copied unparsed, so unreadable ones are carried over too, and a last line
      // without a newline gets one before the records follow.
      for (std::string line; rest->next_line(line); flush_full()) text += line + '\n';
    }
    for (const PendingRecord& r : records) {
      text += journal_line(r) + '\n';
      flush_full();
    }
    write_all(fd, text, path);
    // Before the rename: otherwise a crash could leave the journal's name on a file whose bytes
    // never reached the disk.
    fd.sync_and_close(path);
    if (::rename(fresh.c_str(), path.c_str()) != 0) fail("cannot replace", path);
  } catch (...) {
    ::unlink(fresh.c_str());  // a part of a journal is no journal; the old one is as it was
    throw;
  }
  // After the try block, since the fresh name no longer exists and there is nothing left to
  // unlink.
  sync_folder(path);
  return name;
}

void append_to_journal(const std::filesystem::path& path, const std::vector<PendingRecord>& records) {
  Fd fd(open_regular(path, O_WRONLY | O_APPEND | O_CREAT));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) fail("cannot examine", path);
  // An existing file of no bytes counts as new as well and gets its naming line.
  const bool created = status.st_size == 0;
  std::string text = created ? header_line(new_name()) + "\n" : std::string();
  for (const PendingRecord& r : records) text += journal_line(r) + "\n";
  write_all(fd, text, path);
  fd.sync_and_close(path);
  if (created) sync_folder(path);
}

void append_lines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  // Returns before opening, so that no empty file is made when there is nothing to put aside.
  if (lines.empty()) return;
  Fd fd(open_regular(path, O_WRONLY | O_APPEND | O_CREAT));
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  write_all(fd, text, path);
  fd.sync_and_close(path);
  sync_folder(path);
}

JournalContents read_journal(const std::filesystem::path& path) {
  JournalContents contents;
  JournalReader in(path);
  for (std::string line; in.next_line(line);) {
    // A blank line is passed over and counts neither as a record nor as unreadable.
    if (line.empty()) continue;
    PendingRecord record;
    if (read_journal_line(line, record)) {
      contents.records.push_back(std::move(record));
    } else {
      ++contents.unreadable;
    }
  }
  return contents;
}

void remove_journal(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return;
    fail("cannot remove", path);
  }
  sync_folder(path);
}

}  // namespace kelvo
