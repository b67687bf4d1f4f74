// Finding events by any part of their title, whatever the letter case and the accents: "sermon"
// finds "Sermon", "cafe" finds "Café", "ÉTÉ" finds "été".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::app {

// The text as titles are compared: Unicode case folding, then the compatibility decomposition
// without its combining marks ("Café", "CAFÉ" and "cafe" all give "cafe"). Bytes that are not
// UTF-8 are first replaced by U+FFFD.
std::string match_key(std::string_view text);

// Whether title holds wanted (trimmed of blanks) as the filter compares them; a blank wanted
// is in every title.
bool title_matches(std::string_view title, std::string_view wanted);

// The titles of the rows shown, folded once at the first search (not at every start: folding
// needs GLib's Unicode tables), so that each key typed in the filter box compares strings in
// memory.
class TitleFilter {
 public:
  void set_titles(std::vector<std::string> titles);
  // The positions of the titles that contain wanted (trimmed of blanks), in order; all of them
  // when it is blank.
  std::vector<std::size_t> matching(std::string_view wanted) const;
  std::size_t size() const { return folded_ ? keys_.size() : titles_.size(); }

 private:
  mutable std::vector<std::string> titles_;  // until they are folded
  mutable std::vector<std::string> keys_;
  mutable bool folded_ = false;
};

}  // namespace kelvo::app
