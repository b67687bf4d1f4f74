/*
 * Reduces titles and the text looked for to the same kind of key, so that a plain byte search can
 * compare them. TitleFilter keeps its keys in the order of the titles, so positions it returns
 * hold only until the rows change and set_titles() is called again.
 */
#include "app/title_filter.h"

#include <glib.h>

#include <memory>

#include "app/input_checks.h"

namespace kelvo::app {

namespace {

struct GFreeDeleter {
  void operator()(gchar* p) const noexcept { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

}  // namespace

std::string match_key(std::string_view text) {
  if (text.empty()) return {};
  // A string_view need not end in a zero byte, so its length is passed; the copy made does, hence
  // the -1 below.
  GText valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  GText folded(g_utf8_casefold(valid.get(), -1));
  GText decomposed(g_utf8_normalize(folded.get(), -1, G_NORMALIZE_NFKD));
  std::string key;
  if (!decomposed) return key;  // not reached: the text was made valid
  key.reserve(text.size());
  for (const gchar* p = decomposed.get(); *p != '\0'; p = g_utf8_next_char(p)) {
    // "é" arrives here as "e" followed by U+0301, and only the "e" is kept.
    if (g_unichar_ismark(g_utf8_get_char(p))) continue;  // the accents the decomposition split off
    key.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
  }
  return key;
}

bool title_matches(std::string_view title, std::string_view wanted) {
  return match_key(title).find(match_key(trimmed(wanted))) != std::string::npos;
}

void TitleFilter::set_titles(const std::vector<std::string>& titles) {
  keys_.clear();
  keys_.reserve(titles.size());
  for (const std::string& title : titles) keys_.push_back(match_key(title));
}

std::vector<std::size_t> TitleFilter::matching(std::string_view wanted) const {
  const std::string key = match_key(trimmed(wanted));
  std::vector<std::size_t> found;
  found.reserve(keys_.size());
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (key.empty() || keys_[i].find(key) != std::string::npos) found.push_back(i);
  }
  return found;
}

}  // namespace kelvo::app
