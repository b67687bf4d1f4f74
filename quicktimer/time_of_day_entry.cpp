/*
 * Shows a one-line entry along the bottom edge of a window and passes what is typed to a callback.
 * The widgets are built on the first open and afterwards only hidden and placed again, so their
 * paths and bindings last. Return leads to submit, which calls take_: an empty answer closes the
 * line, any other text goes into the refusal label. open_ tells whether the line is on show, and
 * submit and close do nothing without it.
 */
#include "quicktimer/time_of_day_entry.h"

#include <algorithm>
#include <utility>

#include "platform/timer_look.h"

namespace kelvo::quicktimer {

namespace {
constexpr const char* background = platform::timer_look::SpeakerMessage::background;
constexpr const char* foreground = platform::timer_look::SpeakerMessage::foreground;
constexpr const char* refusal_colour = "#b3261e";
}  // namespace

TimeOfDayEntry::TimeOfDayEntry(tk::Toplevel& window, std::function<std::string(const std::string&)> take)
    : window_(window), interp_(window.interp()), alive_(interp_.alive()), take_(std::move(take)) {}

TimeOfDayEntry::~TimeOfDayEntry() {
  // interp_ is a reference, so alive_ must be asked before it is used; an expired one means there
  // is no interpreter to call.
  if (alive_.expired() || !frame_) return;  // the widgets went with the interpreter
  try {
    // The window may have been destroyed first and its frame with it. Destroying the frame takes
    // the caption, entry and refusal along.
    if (interp_.call({"winfo", "exists", frame_->path()}) == "1") interp_.call({"destroy", frame_->path()});
  } catch (...) {
    // A destructor must not throw: the frame goes with its window.
  }
}

void TimeOfDayEntry::open() {
  if (!frame_) {
    font_ = std::make_unique<tk::Font>("Helvetica", interp_);
    font_->size(20);
    typed_ = std::make_unique<tk::StringVar>(interp_);
    frame_.emplace(interp_, interp_.child_path(window_.path(), "until"));
    interp_.call({"frame", frame_->path(), "-background", background, "-borderwidth", 2, "-relief", "ridge"});
    const std::string caption_path = interp_.child_path(frame_->path(), "caption");
    interp_.call({"label", caption_path, "-text", caption, "-font", font_->name(), "-background", background,
                  "-foreground", foreground});
    interp_.call({"pack", caption_path, "-side", "left", "-padx", 4});
    entry_.emplace(interp_, interp_.child_path(frame_->path(), "entry"));
    interp_.call({"entry", entry_->path(), "-textvariable", typed_->name(), "-font", font_->name(), "-width", 14});
    interp_.call({"pack", entry_->path(), "-side", "left", "-padx", 4, "-pady", 4});
    refusal_.emplace(interp_, interp_.child_path(frame_->path(), "refusal"));
    // Long refusals wrap at half the screen's width, but not below 200 pixels: a 1920 pixel screen
    // gives 960.
    interp_.call({"label", refusal_->path(), "-text", "", "-font", font_->name(), "-background", background,
                  "-foreground", refusal_colour, "-anchor", "w", "-justify", "left", "-wraplength",
                  std::max(200, window_.winfo_screenwidth() / 2)});
    interp_.call({"pack", refusal_->path(), "-side", "left", "-fill", "x", "-expand", 1, "-padx", 4});
    // The entry's own keys and the class's typing only.
    interp_.call({"bindtags", entry_->path(), interp_.call({"list", entry_->path(), "Entry"})});
    for (const char* key : {"<Return>", "<KP_Enter>"}) {
      interp_.bind(entry_->path(), key, [this](const tk::Event&) { submit(); });
    }
    interp_.bind(entry_->path(), "<Escape>", [this](const tk::Event&) { close(); });
  }
  // Only a closed line is emptied. Calling open again while it is on show keeps the typed text and
  // just brings back the place, the stacking and the focus.
  if (!open_) {
    typed_->set("");
    refusal_->configure({{"-text", ""}});
  }
  open_ = true;
  // The frame's bottom left corner goes to the window's, at full width. place lays it over the
  // packed widgets without moving them, which is why it must also be raised.
  interp_.call({"place", frame_->path(), "-relx", 0, "-rely", 1, "-relwidth", 1, "-anchor", "sw"});
  interp_.call({"raise", frame_->path()});
  interp_.call({"focus", entry_->path()});
}

void TimeOfDayEntry::close() {
  if (!open_) return;
  open_ = false;
  // The window can go while the line is open; open_ is cleared by then, and there is nothing left
  // to hide or focus.
  if (interp_.call({"winfo", "exists", frame_->path()}) != "1") return;
  interp_.call({"place", "forget", frame_->path()});
  interp_.call({"focus", window_.path()});
}

void TimeOfDayEntry::submit() {
  if (!open_) return;
  const std::string refused = take_(typed_->get());
  if (refused.empty()) {
    close();
    return;
  }
  refusal_->configure({{"-text", refused}});  // the text stays, to be mended
}

// The label itself holds the refusal, so there is no second copy to keep in step.
std::string TimeOfDayEntry::refusal() const { return refusal_ ? refusal_->cget("-text") : std::string(); }

}  // namespace kelvo::quicktimer
