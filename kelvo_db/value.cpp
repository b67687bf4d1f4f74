#include "kelvo_db/value.h"

#include <cstdio>
#include <cstdlib>

namespace kelvo {

namespace {

std::string real_text(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  std::string text = buffer;
  // Shortest form that reads back as the same double.
  for (int precision = 1; precision < 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, v);
    if (std::strtod(buffer, nullptr) == v) {
      text = buffer;
      break;
    }
  }
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string Value::display() const {
  if (is_null()) return "NULL";
  if (is_integer()) return std::to_string(integer());
  if (is_real()) return real_text(real());
  return text();
}

std::string Value::repr() const {
  if (!is_text()) return display();
  std::string out = "\"";
  for (char c : text()) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      // Control bytes (a blob's, say) as escapes: a message naming the value stays readable.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::ostream& operator<<(std::ostream& out, const Value& value) { return out << value.repr(); }

}  // namespace kelvo
