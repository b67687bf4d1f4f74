// The few Tk widgets the analysis panel needs beyond tk/widget.h, as thin handles.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tk/widget.h"

namespace kelvo::analysis {

// Any widget made by its creating command ("canvas", "ttk::treeview", ...) under parent.
class AnyWidget : public tk::Widget {
 public:
  AnyWidget(const tk::Widget& parent, std::string_view creator, std::string_view kind, tk::Options options = {});
  // Runs "<path> words..." and returns the result.
  std::string operator()(std::vector<tk::Arg> words) const;
};

// A Tcl list of the given elements, quoted by Tcl itself.
std::string tcl_list(tk::Interp& interp, const std::vector<std::string>& elements);

// The width in pixels of text in a named font.
int text_width(tk::Interp& interp, std::string_view font, std::string_view text);

// The longest start of text that fits width pixels, with "…" when cut; counts characters, not bytes.
std::string fit_text(tk::Interp& interp, std::string_view font, const std::string& text, int width);

}  // namespace kelvo::analysis
