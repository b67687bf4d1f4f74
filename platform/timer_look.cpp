/*
 * Lays out and colours a countdown's windows, works out the look that fits the seconds left, and
 * puts progress bars and a message banner over the labels. The free functions keep no state and
 * act on the widgets they are given. SpeakerMessage does keep state: text from its entry or a
 * preset goes through show, which makes it one line, writes it to a variable shared by the
 * banners, places them and starts the flashing if chosen. An empty text_ means nothing to place,
 * and flash_run_ holds the pending timer, which show, clear and the destructor cancel.
 */
#include "platform/timer_look.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/display_rules.h"
#include "platform/window_manager.h"

namespace kelvo::platform::timer_look {

tk::Label make_label(const tk::Widget& window, const std::string& text_variable, const std::string& font) {
  return tk::Label(window,
                   {{"-textvariable", text_variable}, {"-font", font}, {"-relief", "raised"}, {"-borderwidth", 3}});
}

// With -expand the time label takes the height the text labels leave over, so it grows with the
// window while they keep the height of their line.
void pack_time_label(tk::Label& label) {
  label.pack({{"-fill", "both"}, {"-expand", "yes"}, {"-padx", 3}, {"-pady", 2}});
}

void pack_text_label(tk::Label& label) {
  label.pack({{"-fill", "both"}, {"-expand", "no"}, {"-padx", 3}, {"-pady", 2}});
}

void pack_time_up_text(tk::Label& label) { label.pack({{"-fill", "x"}, {"-padx", 3}, {"-pady", 2}}); }

// Pack stacks from the top down in the order of the calls, so that order is the order on screen.
// An unknown selection shows the time alone. Labels left out are not unpacked here: one packed
// earlier stays.
void pack_for_mode(const std::string& selected_labels, tk::Label& title_label, tk::Label& time_label,
                   tk::Label& next_label) {
  if (selected_labels == "Title, Time, Next") {
    pack_text_label(title_label);
    pack_time_label(time_label);
    pack_text_label(next_label);
  } else if (selected_labels == "Title and Time") {
    pack_text_label(title_label);
    pack_time_label(time_label);
  } else if (selected_labels == "Time and Next") {
    pack_time_label(time_label);
    pack_text_label(next_label);
  } else {
    pack_time_label(time_label);
  }
}

std::string control_window_geometry(const std::optional<TimerMonitors>& monitors, int screen_width, int screen_height) {
  return window_geometry(monitors ? monitors->control : MonitorArea{0, 0, screen_width, screen_height});
}

std::string presentation_window_geometry(const std::optional<MonitorArea>& monitor, int screen_width,
                                         int screen_height) {
  // With no monitor given, the window goes just right of the screen, at the same size: a 1920x1080
  // screen gives an area starting at x 1920, y 0.
  return window_geometry(monitor.value_or(MonitorArea{screen_width, 0, screen_width, screen_height}));
}

void set_up_control_window(tk::Toplevel& window, const std::string& geometry, const std::string& title,
                           const std::string& icon) {
  window.geometry(geometry);
  window.title(title);
  zoom(window);
  set_icon(window, icon);
}

void set_up_presentation_window(tk::Toplevel& window, const std::string& geometry, const std::string& title,
                                const std::string& icon) {
  window.geometry(geometry);
  window.title(title);
  // The window manager neither frames nor places such a window, so the geometry set above alone
  // decides where it is and how large.
  window.overrideredirect(true);
  set_icon(window, icon);
}

void bind_quit_keys(tk::Toplevel& window, const std::function<void(const tk::Event&)>& quit) {
  for (const std::string& sequence : quit_keys(window.interp())) window.bind(sequence, quit);
}

void show_counting_look(tk::Label& time_label, const std::string& theme, const std::string& foreground) {
  time_label.configure({{"-background", theme}, {"-foreground", foreground}});
}

// The mean of two colours, channel by channel, as #rrggbb. Dividing by 257 maps 0..65535 onto
// 0..255: white and black give (65535 + 0) / 2 = 32767, then 127, so #7f7f7f. The eight bytes of
// text hold exactly the sign, six digits and the terminating NUL.
std::string halfway_colour(tk::Interp& interp, const std::string& from, const std::string& to) {
  // winfo rgb gives 16-bit channels.
  std::vector<std::string> a = interp.split_list(interp.call({"winfo", "rgb", ".", from}));
  std::vector<std::string> b = interp.split_list(interp.call({"winfo", "rgb", ".", to}));
  char text[8];
  int channel[3];
  for (std::size_t i = 0; i < 3; ++i) channel[i] = (std::stoi(a.at(i)) + std::stoi(b.at(i))) / 2 / 257;
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel[0], channel[1], channel[2]);
  return text;
}

void show_paused_look(tk::Label& time_label, const std::string& theme, const std::string& foreground) {
  time_label.configure(
      {{"-background", theme}, {"-foreground", halfway_colour(time_label.interp(), foreground, theme)}});
}

void show_time_up_look(tk::Label& title_label, tk::Label& time_label, const std::string& title_foreground) {
  title_label.configure({{"-background", "red"}, {"-foreground", title_foreground}});
  time_label.configure({{"-background", "black"}, {"-foreground", "red"}});
}

// Even seconds are red and odd ones white, so the colour depends on the time alone and a skipped
// or repeated call cannot put the flashing out of step.
std::string flash_foreground(int overtime_seconds) { return overtime_seconds % 2 == 0 ? "red" : "white"; }

void flash_time_up_text(tk::Label& control, tk::Label& presentation, int overtime_seconds, std::string& foreground) {
  foreground = flash_foreground(overtime_seconds);
  control.configure({{"-foreground", foreground}});
  presentation.configure({{"-foreground", foreground}});
}

std::string overtime_text(int overtime_seconds, const std::string& time_up_sign) {
  std::string text = time_text(overtime_seconds);
  // The word "None" is the setting for no sign, so it must not reach the text.
  if (time_up_sign != "None") text = time_up_sign + text;
  return text;
}

// While left is below seconds, the step shows it, never under 0. Otherwise it holds at seconds and
// gives the number of units until left falls to seconds - 1. With seconds 5: left 3 gives {3,
// true, 0}, left 5 gives {5, false, 1} and left 8 gives {5, false, 4}. seconds must not be
// negative, as std::clamp needs its bounds in order.
CountDownStep count_down_step(int left, int seconds) {
  const int counted = std::clamp(left, 0, seconds);
  if (counted < seconds) return {counted, true, 0};
  return {seconds, false, left - (seconds - 1)};
}

// Danger is tested first, so it wins where both limits are met. Limits are inclusive and an unset
// one is skipped: with danger at 60 and warning at 120, 60 is danger, 61 and 120 are warning, 121
// is counting.
StageReached stage_reached(const Stages& stages, int seconds_left) {
  if (stages.danger_at && seconds_left <= *stages.danger_at) return StageReached::danger;
  if (stages.warning_at && seconds_left <= *stages.warning_at) return StageReached::warning;
  return StageReached::counting;
}

std::string stage_colour(const Stages& stages, int seconds_left, const std::string& foreground) {
  switch (stage_reached(stages, seconds_left)) {
    case StageReached::danger: return stages.danger_colour;
    case StageReached::warning: return stages.warning_colour;
    case StageReached::counting: break;
  }
  return foreground;
}

// Repeats the tests of stage_reached; a change to the limits or their order must be made in both,
// or name and colour disagree.
std::string_view stage_name(const Stages& stages, int seconds_left) {
  if (stages.danger_at && seconds_left <= *stages.danger_at) return "danger";
  if (stages.warning_at && seconds_left <= *stages.warning_at) return "warning";
  return "counting";
}

// The bars are only created here; they stay invisible until show places them.
ProgressBars::ProgressBars(const std::vector<const tk::Widget*>& windows) {
  for (const tk::Widget* window : windows) {
    bars_.emplace_back(*window, tk::Options{{"-borderwidth", 0}, {"-highlightthickness", 0}, {"-text", ""}});
  }
}

void ProgressBars::show(double used, const std::string& colour) {
  used = std::clamp(used, 0.0, 1.0);
  shown_ = true;
  used_ = used;
  colour_ = colour;
  for (tk::Label& bar : bars_) {
    bar.configure({{"-background", colour}});
    // The width is a fraction of the window's, so 0.25 covers a quarter and still does after a
    // resize.
    bar.interp().call({"place", bar.path(), "-x", 0, "-y", 0, "-relwidth", used, "-height", height});
    bar.interp().call({"raise", bar.path()});
  }
}

// There must be at least one room, or at(0) throws. The first is the control window, which gets
// the keys and the entry. interp_ reads rooms_, so rooms_ must be declared before it in the class.
SpeakerMessage::SpeakerMessage(std::vector<BannerRoom> rooms, std::function<void()> changed)
    : rooms_(std::move(rooms)),
      changed_(std::move(changed)),
      interp_(rooms_.at(0).window->interp()),
      alive_(interp_.alive()) {}

SpeakerMessage::~SpeakerMessage() {
  if (alive_.expired()) return;  // the timer and the widgets went with the interpreter
  // The pending flash step captures this and would otherwise run on a destroyed object.
  interp_.after_cancel(flash_run_);
}

void SpeakerMessage::set_settings(const MessageSettings& settings) {
  settings_ = settings;
  if (!shown()) return;
  // The message on show takes up the flashing as now chosen.
  const std::string text = text_;
  show(text);
}

// Digits on the main keys and the keypad call up presets 1 to 9; a digit without a preset does
// nothing.
void SpeakerMessage::bind_keys() {
  const std::string& control = rooms_.at(0).window->path();
  for (const char* key : {"<Key-m>", "<Key-M>"}) interp_.bind(control, key, [this](const tk::Event&) { open_entry(); });
  for (std::size_t number = 1; number <= 9; ++number) {
    for (const std::string& key : {"<Key-" + std::to_string(number) + ">", "<KP_" + std::to_string(number) + ">"}) {
      interp_.bind(control, key, [this, number](const tk::Event&) { show_preset(number); });
    }
  }
}

void SpeakerMessage::open_entry() {
  const tk::Toplevel& control = *rooms_.at(0).window;
  if (!entry_) {
    entry_font_ = std::make_unique<tk::Font>(rooms_[0].font_family, interp_);
    // Half the banner's size but at least 12: 40 gives 20, while 18 would give 9 and becomes 12.
    entry_font_->size(std::max(12, rooms_[0].font_size / 2));
    typed_ = std::make_unique<tk::StringVar>(interp_);
    entry_frame_.emplace(interp_, interp_.child_path(control.path(), "message"));
    interp_.call({"frame", entry_frame_->path(), "-background", background, "-borderwidth", 2, "-relief", "ridge"});
    const std::string caption = interp_.child_path(entry_frame_->path(), "caption");
    interp_.call({"label", caption, "-text", "Message to the speaker:", "-font", entry_font_->name(), "-background",
                  background, "-foreground", foreground});
    interp_.call({"pack", caption, "-side", "left", "-padx", 4});
    entry_.emplace(interp_, interp_.child_path(entry_frame_->path(), "entry"));
    interp_.call({"entry", entry_->path(), "-textvariable", typed_->name(), "-font", entry_font_->name()});
    interp_.call({"pack", entry_->path(), "-side", "left", "-fill", "x", "-expand", 1, "-padx", 4, "-pady", 4});
    // The entry's own keys and the class's typing only: the window's bindings (space, the
    // arrows, Escape, the quit keys, the digits) and the traversal of "all" never see them.
    interp_.call({"bindtags", entry_->path(), interp_.call({"list", entry_->path(), "Entry"})});
    for (const char* key : {"<Return>", "<KP_Enter>"}) {
      interp_.bind(entry_->path(), key, [this](const tk::Event&) { send_entry(); });
    }
    interp_.bind(entry_->path(), "<Escape>", [this](const tk::Event&) { close_entry(); });
  }
  // Pressing the key again while the entry is open keeps what has been typed.
  if (!entry_open_) typed_->set("");
  entry_open_ = true;
  interp_.call({"place", entry_frame_->path(), "-relx", 0, "-rely", 0, "-relwidth", 1, "-anchor", "nw"});
  interp_.call({"raise", entry_frame_->path()});
  interp_.call({"focus", entry_->path()});
}

void SpeakerMessage::close_entry() {
  if (!entry_open_) return;
  entry_open_ = false;
  // The window may already be destroyed, and placing or focusing its widgets would then be a Tcl
  // error.
  if (interp_.call({"winfo", "exists", entry_frame_->path()}) != "1") return;
  interp_.call({"place", "forget", entry_frame_->path()});
  // The keys are bound to the window, so without the focus back they would stop working.
  interp_.call({"focus", rooms_.at(0).window->path()});
}

void SpeakerMessage::take_focus() {
  interp_.call({"focus", entry_open_ ? entry_->path() : rooms_.at(0).window->path()});
}

void SpeakerMessage::send_entry() {
  const std::string typed = typed_ ? typed_->get() : std::string();
  close_entry();
  // Blank text only closes the entry; passed to show, it would clear the message now on show.
  if (typed.find_first_not_of(" \t") != std::string::npos) show(typed);
}

// Runs once, at the first show or shows_whole. rooms_, fonts_, fitted_ and banners_ share one
// index, so they must be filled in the same order. The fonts and fitted texts are kept as members
// because the labels refer to them by name.
void SpeakerMessage::make_banners() {
  if (!banners_.empty()) return;
  source_ = std::make_unique<tk::StringVar>(interp_);
  for (const BannerRoom& room : rooms_) {
    auto font = std::make_unique<tk::Font>(room.font_family, interp_);
    font->size(room.font_size);
    auto fitted = std::make_unique<FittedText>(interp_, *source_, font->name(), room.font_size,
                                               std::max(1, room.width - 2 * pad_x));
    banners_.emplace_back(*room.window, tk::Options{{"-textvariable", fitted->variable()},
                                                    {"-font", font->name()},
                                                    {"-borderwidth", 0},
                                                    {"-highlightthickness", 0},
                                                    {"-padx", pad_x},
                                                    {"-pady", pad_y},
                                                    {"-background", background},
                                                    {"-foreground", foreground}});
    fonts_.push_back(std::move(font));
    fitted_.push_back(std::move(fitted));
  }
}

namespace {
// One line: a line break or another control character from a preset or a command is a space;
// a NUL stays, for Tk to show as its mark.
std::string one_line(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    // The cast keeps UTF-8 bytes of 0x80 and above from counting as negative, and so as control
    // characters, where char is signed.
    if ((c != '\0' && static_cast<unsigned char>(c) < 0x20) || c == 0x7f) c = ' ';
  }
  return line;
}
}  // namespace

// Measures against the last room only, with the line as show would make it. The banners are built
// for their font, but nothing is placed.
bool SpeakerMessage::shows_whole(std::string_view text) {
  make_banners();
  const std::string line = one_line(text);
  const BannerRoom& room = rooms_.back();
  return cut_to_width(interp_, fonts_.back()->name(), room.font_size, line, std::max(1, room.width - 2 * pad_x)) ==
         line;
}

void SpeakerMessage::show(std::string_view text) {
  const std::string line = one_line(text);
  if (line.find_first_not_of(' ') == std::string::npos) {
    clear();
    return;
  }
  make_banners();
  text_ = line;
  source_->set(text_);
  // Cancelled before a new timer starts; otherwise showing a second message would leave two timers
  // swapping the colours.
  interp_.after_cancel(flash_run_);
  flash_inverse_ = false;
  for (tk::Label& banner : banners_) banner.configure({{"-background", background}, {"-foreground", foreground}});
  place_again();
  if (settings_.flash) flash_run_ = interp_.after(1000, [this] { flash_step(); });
  if (changed_) changed_();
}

// Puts the banners where the lines now are, without touching the text or the flashing. Both
// branches name the same options, since place keeps the old value of an option left out when a
// banner moves from one kind of place to the other.
void SpeakerMessage::place_again() {
  if (text_.empty()) return;
  interp_.call({"update", "idletasks"});  // the lines where they are now, a line just packed too
  for (std::size_t i = 0; i < banners_.size(); ++i) {
    tk::Label& banner = banners_[i];
    const BannerRoom& room = rooms_[i];
    const std::string window = interp_.call({"winfo", "parent", banner.path()});
    if (room.covers != nullptr && interp_.call({"winfo", "manager", room.covers->path()}) == "pack" &&
        interp_.call({"winfo", "ismapped", room.covers->path()}) == "1") {
      // Inside the covered line, reaching out to the window's sides and down to the line below:
      // the pack's padding, which stays as it is when the line's font or place changes.
      const int x = std::stoi(interp_.call({"winfo", "x", room.covers->path()}));
      const int line_bottom = std::stoi(interp_.call({"winfo", "y", room.covers->path()})) +
                              std::stoi(interp_.call({"winfo", "height", room.covers->path()}));
      // The gap from the covered line to the line below it. In a window 600 high, a covered line
      // at y 500, 60 high, ends at 560; with the line below starting at 570, 600 - 30 - 560 leaves
      // 10, so the banner is 70 high. An overlap counts as 0.
      const int below =
          std::stoi(interp_.call({"winfo", "height", window})) - room_below_top_of(banner, room.above) - line_bottom;
      interp_.call({"place",       banner.path(),
                    "-in",         room.covers->path(),
                    "-x",          -x,
                    "-relx",       0,
                    "-y",          0,
                    "-rely",       0,
                    "-width",      2 * x,
                    "-relwidth",   1,
                    "-height",     std::max(below, 0),
                    "-relheight",  1,
                    "-anchor",     "nw",
                    "-bordermode", "outside"});
    } else {
      const int lift = room_below_top_of(banner, room.above);
      interp_.call({"place",       banner.path(),
                    "-in",         window,
                    "-x",          0,
                    "-relx",       0,
                    "-y",          -lift,
                    "-rely",       1,
                    "-width",      "",
                    "-relwidth",   1,
                    "-height",     "",
                    "-relheight",  "",
                    "-anchor",     "sw",
                    "-bordermode", "inside"});
    }
    interp_.call({"raise", banner.path()});
  }
}

// Pixels from the window's bottom to the top of the line the banner stands on: laid out, the
// line's place; before that its requested height (a line packed alone at the bottom); nothing
// for a line not packed.
int SpeakerMessage::room_below_top_of(const tk::Label& banner, const tk::Widget* above) {
  if (above == nullptr || interp_.call({"winfo", "manager", above->path()}) != "pack") return 0;
  if (interp_.call({"winfo", "ismapped", above->path()}) == "1") {
    const std::string window = interp_.call({"winfo", "parent", banner.path()});
    return std::stoi(interp_.call({"winfo", "height", window})) -
           std::stoi(interp_.call({"winfo", "y", above->path()}));
  }
  return std::stoi(interp_.call({"winfo", "reqheight", above->path()}));
}

// The line is not owned and must outlive its use here; null puts the banner at the window's
// bottom. An index without a room is ignored. Going through show also restarts the flashing and
// calls changed_.
void SpeakerMessage::keep_above(std::size_t window, const tk::Widget* line) {
  if (window >= rooms_.size()) return;
  rooms_[window].above = line;
  if (!text_.empty()) show(text_);
}

void SpeakerMessage::flash_step() {
  flash_inverse_ = !flash_inverse_;
  for (tk::Label& banner : banners_) {
    banner.configure({{"-background", flash_inverse_ ? foreground : background},
                      {"-foreground", flash_inverse_ ? background : foreground}});
  }
  // Each step schedules the next, so the flashing goes on until flash_run_ is cancelled.
  flash_run_ = interp_.after(1000, [this] { flash_step(); });
}

bool SpeakerMessage::show_preset(std::size_t number) {
  // Presets count from 1. Zero is refused before the subtraction below, where it would wrap round
  // to a huge index.
  if (number < 1 || number > settings_.presets.size()) return false;
  const std::string& preset = settings_.presets[number - 1];
  if (preset.find_first_not_of(" \t") == std::string::npos) return false;
  show(preset);
  return true;
}

void SpeakerMessage::clear() {
  // With nothing on show, changed_ is not called, so clearing twice reports one change.
  if (!shown()) return;
  text_.clear();
  interp_.after_cancel(flash_run_);
  source_->set("");
  for (tk::Label& banner : banners_) {
    // The banners are hidden, not destroyed, for the next show to place again. One whose window
    // has gone is passed over.
    if (banner.exists()) interp_.call({"place", "forget", banner.path()});
  }
  if (changed_) changed_();
}

// Topmost on and off again brings the window to the front without pinning it above the others.
void raise_window(tk::Toplevel& window) {
  window.attributes("-topmost", 1);
  window.attributes("-topmost", 0);
}

}  // namespace kelvo::platform::timer_look
