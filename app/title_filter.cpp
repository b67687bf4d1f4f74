#include "app/title_filter.h"

// For the types only: GLib is opened at the first comparison, not at every start.
#include <glib.h>

#include <memory>

#include "app/input_checks.h"
#include "platform/shared_library.h"

namespace kelvo::app {

namespace {

// GLib's Unicode tables, each function under its C name and type.
struct UnicodeLibrary {
  platform::SharedLibrary glib{"libglib-2.0.so.0"};
  KELVO_LIBRARY_FUNCTION(glib, g_free);
  KELVO_LIBRARY_FUNCTION(glib, g_utf8_make_valid);
  KELVO_LIBRARY_FUNCTION(glib, g_utf8_casefold);
  KELVO_LIBRARY_FUNCTION(glib, g_utf8_normalize);
  KELVO_LIBRARY_FUNCTION(glib, g_utf8_get_char);
  KELVO_LIBRARY_FUNCTION(glib, g_unichar_ismark);
};

const UnicodeLibrary& unicode() {
  static const UnicodeLibrary library;  // throws LibraryError, and is tried again, without GLib
  return library;
}

struct GFreeDeleter {
  void operator()(gchar* p) const noexcept { unicode().g_free(p); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

// The next character of valid UTF-8: past the lead byte and its continuation bytes.
const gchar* next_char(const gchar* p) {
  ++p;
  while ((static_cast<unsigned char>(*p) & 0xC0U) == 0x80U) ++p;
  return p;
}

}  // namespace

std::string match_key(std::string_view text) {
  if (text.empty()) return {};
  const UnicodeLibrary& u = unicode();
  GText valid(u.g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  GText folded(u.g_utf8_casefold(valid.get(), -1));
  GText decomposed(u.g_utf8_normalize(folded.get(), -1, G_NORMALIZE_NFKD));
  std::string key;
  if (!decomposed) return key;  // not reached: the text was made valid
  key.reserve(text.size());
  for (const gchar* p = decomposed.get(); *p != '\0'; p = next_char(p)) {
    if (u.g_unichar_ismark(u.g_utf8_get_char(p)) != 0) continue;  // the accents the decomposition split off
    key.append(p, static_cast<std::size_t>(next_char(p) - p));
  }
  return key;
}

bool title_matches(std::string_view title, std::string_view wanted) {
  return match_key(title).find(match_key(trimmed(wanted))) != std::string::npos;
}

void TitleFilter::set_titles(std::vector<std::string> titles) {
  titles_ = std::move(titles);
  keys_.clear();
  folded_ = false;
}

std::vector<std::size_t> TitleFilter::matching(std::string_view wanted) const {
  const std::string key = match_key(trimmed(wanted));
  if (!folded_) {
    keys_.reserve(titles_.size());
    for (const std::string& title : titles_) keys_.push_back(match_key(title));
    titles_ = {};
    folded_ = true;
  }
  std::vector<std::size_t> found;
  found.reserve(keys_.size());
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (key.empty() || keys_[i].find(key) != std::string::npos) found.push_back(i);
  }
  return found;
}

}  // namespace kelvo::app
