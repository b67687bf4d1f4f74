// The impromptu control window's line for a time of day to count to: opened by T in the time
// entry, it takes "14:30" or "until 14:30"; Return hands the text on, and what is refused stays
// typed with the refusal beside it; Escape closes it. Its keys are its own: the window's
// bindings (space, the arrows, the digits of the messages, Escape) never see them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quicktimer_export.h"
#include "tk/font.h"
#include "tk/toplevel.h"
#include "tk/variable.h"
#include "tk/widget.h"

namespace kelvo::quicktimer {

class QUICKTIMER_EXPORT TimeOfDayEntry {
 public:
  // take: the text typed on Return; returns the refusal, or "" when it was taken (the line closes).
  TimeOfDayEntry(tk::Toplevel& window, std::function<std::string(const std::string& typed)> take);
  ~TimeOfDayEntry();  // never throws
  TimeOfDayEntry(const TimeOfDayEntry&) = delete;
  TimeOfDayEntry& operator=(const TimeOfDayEntry&) = delete;

  void open();   // empty, with the keyboard focus
  void close();  // the focus back to the window
  void submit();
  bool is_open() const { return open_; }
  // The entry widget once first opened, and the refusal on show ("" for none).
  const tk::Widget* entry() const { return entry_ ? &*entry_ : nullptr; }
  std::string refusal() const;

  static constexpr const char* caption = "Count to a time of day:";

 private:
  tk::Toplevel& window_;
  tk::Interp& interp_;
  std::weak_ptr<void> alive_;
  std::function<std::string(const std::string&)> take_;
  std::unique_ptr<tk::Font> font_;
  std::unique_ptr<tk::StringVar> typed_;
  std::optional<tk::Widget> frame_, entry_, refusal_;
  bool open_ = false;
};

}  // namespace kelvo::quicktimer
