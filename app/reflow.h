// Layouts that give way on a small screen: labels that wrap to the width they are given, and a
// page that scrolls where its window is lower than its content.
#pragma once

#include <string>

#include "app/ttk.h"

namespace kelvo::app {

// Wraps the label's lines at the width of the widget it stands in, less margin pixels, at each
// change of that widget's size: a hint or a message takes more lines rather than being cut.
void wrap_to_width(const tk::Widget& label, const tk::Widget& container, int margin);

// A page whose content scrolls up and down where the page is lower than it: the content takes
// the page's width (it reflows itself to it), and a scrollbar shows while some of it is hidden.
// Asks for the content's whole size, so a window that has the room shows it all.
class ScrolledFrame {
 public:
  explicit ScrolledFrame(const tk::Widget& page);
  Themed& content() { return content_; }
  const Themed& canvas() const { return canvas_; }
  // Scrolls the content until the widget, inside it, is in view.
  void show(const std::string& widget);

 private:
  void fit();
  Themed canvas_;
  Themed bar_;
  Themed content_;
  std::string item_;
};

}  // namespace kelvo::app
