/*
 * Tk does the work here: each function builds a command as a list of separate words, runs it
 * through the interpreter and reads the result back as text. Cutting text to a width depends on
 * measuring it, so fit_text calls text_width for the whole text and then for each candidate.
 */
#include "app/analysis/tk_widgets.h"

namespace kelvo::analysis {

AnyWidget::AnyWidget(const tk::Widget& parent, std::string_view creator, std::string_view kind, tk::Options options)
    : tk::Widget(parent.interp(), parent.interp().child_path(parent.path(), kind), creator, options) {}

std::string AnyWidget::operator()(std::vector<tk::Arg> words) const {
  words.insert(words.begin(), tk::Arg(path()));
  return interp().call(words);
}

std::string tcl_list(tk::Interp& interp, const std::vector<std::string>& elements) {
  std::vector<tk::Arg> words{tk::Arg("list")};
  for (const std::string& e : elements) words.emplace_back(e);
  return interp.call(words);
}

int text_width(tk::Interp& interp, std::string_view font, std::string_view text) {
  return std::stoi(interp.call({"font", "measure", font, text}));
}

std::string fit_text(tk::Interp& interp, std::string_view font, const std::string& text, int width) {
  if (text_width(interp, font, text) <= width) return text;
  int length = std::stoi(interp.call({"string", "length", text}));
  // The longest prefix that fits with the ellipsis: binary search over the character count.
  int low = 0, high = length;
  // Returned as it is when not even one character fits, even if the ellipsis itself is wider than
  // width.
  std::string best = "\u2026";
  while (low < high) {
    // Rounded up so that the range always shrinks: with low 4 and high 5, mid is 5, whereas
    // rounding down would try 4 forever.
    int mid = (low + high + 1) / 2;
    // Tcl's range includes its last index, so mid - 1 takes mid characters.
    std::string candidate = interp.call({"string", "range", text, 0, mid - 1}) + "\u2026";
    if (text_width(interp, font, candidate) <= width) {
      low = mid;
      best = candidate;
    } else {
      high = mid - 1;
    }
  }
  return best;
}

}  // namespace kelvo::analysis
