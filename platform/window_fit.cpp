/*
 * Finds the font sizes and text cuts that fit a window by measuring in temporary Tk fonts and
 * bisecting over sizes or cut points. fit_timer_fonts runs the chain for both windows: each gets
 * sizes from its monitor's width rule, then the time font is shrunk until it fits. It only stores
 * the results; size_time_fonts and size_title_fonts put them on the real fonts, so they have to be
 * called after it. FittedText is separate: a write trace on a source variable recuts the text into
 * a second variable.
 */
#include "platform/window_fit.h"

#include <algorithm>

#include "platform/display_rules.h"

namespace kelvo::platform {

namespace {

// A font of its own for measuring, with another font's family and weight: measuring at many
// sizes must not resize the windows' fonts on the way.
class MeasuringFont {
 public:
  // "font configure" with only a name returns a flat list of options and values, which "font
  // create" accepts as it is. No name is given to the new font, so Tk picks an unused one and
  // returns it.
  MeasuringFont(tk::Interp& interp, const std::string& like) : interp_(interp) {
    std::vector<tk::Arg> words{"font", "create"};
    std::vector<std::string> options = interp.split_list(interp.call({"font", "configure", like}));
    for (const std::string& word : options) words.emplace_back(word);
    name_ = interp.call(words);
  }
  ~MeasuringFont() {
    try {
      interp_.call({"font", "delete", name_});
    } catch (const std::exception&) {
      // Gone with its interpreter; a destructor must not throw.
    }
  }
  MeasuringFont(const MeasuringFont&) = delete;
  MeasuringFont& operator=(const MeasuringFont&) = delete;

  // size_ starts at 0, so size(0) does nothing and the font keeps the size copied from the
  // original.
  void size(int points) {
    if (points == size_) return;
    interp_.call({"font", "configure", name_, "-size", points});
    size_ = points;
  }
  int width(const std::string& text) { return std::stoi(interp_.call({"font", "measure", name_, text})); }
  int line_height() { return std::stoi(interp_.call({"font", "metrics", name_, "-linespace"})); }

 private:
  tk::Interp& interp_;
  std::string name_;
  int size_ = 0;
};

// The largest size from 1 to most for which fits holds; 1 when none does (fits falls as the size grows).
int largest_fitting(int most, const std::function<bool(int)>& fits) {
  // A sign's allowance of 15 can bring most to zero or below when the time font is small.
  if (most < 1) return 1;
  if (fits(most)) return most;
  int low = 1;
  int high = most;  // fits(high) is false
  if (!fits(low)) return 1;
  // low always fits and high never does, so the loop ends with them adjacent. With most 100 and 37
  // the largest that fits, it tries 50, 25, 37, 43, 40 and 38, then returns 37.
  while (high - low > 1) {
    int middle = low + (high - low) / 2;
    (fits(middle) ? low : high) = middle;
  }
  return low;
}

}  // namespace

WindowSizes fit_window_sizes(tk::Interp& interp, const FitRequest& request) {
  MeasuringFont time(interp, request.time_font);
  MeasuringFont title(interp, request.title_font);
  title.size(request.title_font_size);
  // Each text line takes its own label chrome (12 pixels), and the time label's is taken off
  // separately below. With height 1080, 40 reserved and two lines of 50, the text takes 124 and
  // the time line may be 904 high.
  const int text_height = request.text_lines * (title.line_height() + label_chrome_y);
  const int text_width = request.width - label_chrome_x;
  const int time_height = request.height - request.reserved_height - text_height - label_chrome_y;

  // Digits are about equally wide in most fonts, not in all: the widest one stands for every digit.
  time.size(std::max(request.time_font_size, 1));
  std::string widest_digit = "0";
  int widest = -1;
  for (char digit = '0'; digit <= '9'; ++digit) {
    int width = time.width(std::string(1, digit));
    if (width > widest) {
      widest = width;
      widest_digit = std::string(1, digit);
    }
  }
  auto digits = [&](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += widest_digit;
    return text;
  };
  // If 8 is the widest digit, three minute digits give "888:88"; fewer than two are measured as
  // two.
  const std::string counting = digits(std::max(request.time_digits, 2)) + ":" + digits(2);
  const bool signed_overtime = request.time_up_sign != "None";
  const std::string overtime = (signed_overtime ? request.time_up_sign : std::string()) + digits(2) + ":" + digits(2);

  auto fits = [&](const std::string& text) {
    // The text is captured by value because the returned function outlives this call's parameter.
    // The rest is held by reference, so it must not be used after fit_window_sizes returns.
    return [&, text](int size) {
      time.size(size);
      return time.width(text) <= text_width && time.line_height() <= time_height;
    };
  };
  WindowSizes sizes;
  sizes.title_font_size = request.title_font_size;
  sizes.time_font_size = largest_fitting(request.time_font_size, fits(counting));
  // The 15 comes off the size already fitted, not the rule's: a time cut down to 120 starts the
  // signed overtime at 105, which may shrink further.
  int time_up_most = signed_overtime ? sizes.time_font_size - 15 : sizes.time_font_size;
  sizes.time_up_font_size = largest_fitting(time_up_most, fits(overtime));
  return sizes;
}

TimerWindowSizes fit_timer_windows(tk::Interp& interp, const TimerMonitors& monitors, FitRequest texts,
                                   int presentation_reserved_height) {
  auto fit = [&](const MonitorArea& room, int reserved_height, int monitor_width) {
    FitRequest request = texts;
    request.width = room.width;
    request.height = room.height;
    request.reserved_height = reserved_height;
    FontSizes rule = font_sizes_for_screen_width(monitor_width, monitors.keep_full_hd_text);
    request.time_font_size = rule.time_font_size;
    request.title_font_size = rule.title_font_size;
    return fit_window_sizes(interp, request);
  };
  TimerWindowSizes sizes;
  // The size rule takes the whole monitor's width, while the fit uses only the room left to a
  // zoomed window.
  sizes.control = fit(zoomed_window_room(monitors.control), texts.reserved_height, monitors.control.width);
  if (monitors.presentation) {
    sizes.presentation = fit(*monitors.presentation, presentation_reserved_height, monitors.presentation->width);
  }
  return sizes;
}

int fit_line_size(tk::Interp& interp, const std::string& font, int most, const std::vector<std::string>& texts,
                  int width) {
  MeasuringFont measuring(interp, font);
  return largest_fitting(most, [&](int size) {
    measuring.size(size);
    // With no texts every size passes, so most is returned if it is at least 1.
    return std::all_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return measuring.width(text) <= width; });
  });
}

int label_line_height(tk::Interp& interp, const std::string& font, int size) {
  MeasuringFont measuring(interp, font);
  measuring.size(size);
  return measuring.line_height() + label_chrome_y;
}

std::string cut_to_width(tk::Interp& interp, const std::string& font, int size, const std::string& text, int width) {
  MeasuringFont measuring(interp, font);
  if (size != 0) measuring.size(size);
  if (measuring.width(text) <= width) return text;
  static const std::string ellipsis = "…";
  // The longest beginning, cut between characters (UTF-8), that fits with the ellipsis after it.
  std::vector<std::size_t> cuts{0};
  // UTF-8 continuation bytes have the form 10xxxxxx and are no cut points: "aé" is three bytes but
  // gives only the cuts 0 and 1. The full length is left out, since the whole text is already
  // known to be too wide.
  for (std::size_t i = 1; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
  }
  std::size_t low = 0;             // cuts[low] fits (the bare ellipsis is taken to)
  std::size_t high = cuts.size();  // cuts[high], were it there, would not
  // For "Wrap up" where "Wrap…" is the longest that fits, low and high go from 0 and 7 to 3 and 7,
  // 3 and 5, then 4 and 5.
  while (high - low > 1) {
    std::size_t middle = low + (high - low) / 2;
    (measuring.width(text.substr(0, cuts[middle]) + ellipsis) <= width ? low : high) = middle;
  }
  return text.substr(0, cuts[low]) + ellipsis;
}

FittedText::FittedText(tk::Interp& interp, const tk::StringVar& source, const std::string& font, int size, int width)
    : interp_(interp),
      alive_(interp.alive()),
      source_(source.name()),
      font_(font),
      size_(size),
      width_(width),
      shown_(interp) {
  // The command holds this, so the object must stay at one address until the destructor deletes
  // the command.
  command_ = interp.create_command(
      [this](const std::vector<std::string>&) {
        refit();
        return std::string();
      },
      "kelvo_fit");
  // The trace fires only on later writes, so the value already in the source needs the refit that
  // follows.
  interp.call({"trace", "add", "variable", source_, "write", command_});
  refit();
}

FittedText::~FittedText() {
  // interp_ is a plain reference and must not be touched once the interpreter is gone.
  if (alive_.expired()) return;  // the trace and its command went with the interpreter
  try {
    interp_.call({"trace", "remove", "variable", source_, "write", command_});
  } catch (const std::exception&) {
    // The source variable is gone already, and its traces with it.
  }
  // Runs even when removing the trace failed, so no command is left pointing at a destroyed
  // object.
  interp_.delete_command(command_);
}

void FittedText::refit() {
  std::string text;
  try {
    text = interp_.call({"set", source_});
  } catch (const tk::TclError&) {
    // Unset: nothing to show.
  }
  // Writes shown_ and not the source, so the trace does not set itself off again.
  shown_.set(cut_to_width(interp_, font_, size_, text, width_));
}

std::optional<WindowSizes> own_presentation_sizes(const TimerWindowSizes& sizes, bool has_own_fonts) {
  if (!sizes.presentation) return std::nullopt;
  // Once a window has its own fonts, equal sizes are still returned, or those fonts would keep the
  // sizes of an earlier fit.
  if (!has_own_fonts && *sizes.presentation == sizes.control) return std::nullopt;
  return sizes.presentation;
}

OwnFonts::OwnFonts(tk::Interp& interp, const std::string& title_family, const std::string& time_family,
                   const std::string& time_weight, bool with_next)
    : title(title_family, interp), time(time_family, interp) {
  if (!time_weight.empty()) time.weight(time_weight);
  if (with_next) next.emplace(title_family, interp);
}

void fit_timer_fonts(tk::Interp& interp, const TimerMonitors& monitors, const FitRequest& texts,
                     const OwnFontsRecipe& recipe, std::unique_ptr<OwnFonts>& own, int& time_font_size,
                     int& time_up_font_size, int presentation_reserved_height) {
  const TimerWindowSizes sizes = fit_timer_windows(interp, monitors, texts, presentation_reserved_height);
  time_font_size = sizes.control.time_font_size;
  time_up_font_size = sizes.control.time_up_font_size;
  if (std::optional<WindowSizes> own_sizes = own_presentation_sizes(sizes, own != nullptr)) {
    if (!own) {
      own = std::make_unique<OwnFonts>(interp, recipe.title_family, recipe.time_family, recipe.time_weight,
                                       recipe.with_next);
    }
    // Without a presentation monitor this is not reached, and existing own fonts keep their last
    // sizes.
    own->sizes = *own_sizes;
  }
}

void size_time_fonts(tk::Font& control_font, int time_size, int time_up_size, OwnFonts* own, bool overtime) {
  control_font.size(overtime ? time_up_size : time_size);
  if (own) own->time.size(overtime ? own->sizes.time_up_font_size : own->sizes.time_font_size);
}

void size_title_fonts(tk::Font& control_font, int size, OwnFonts* own) {
  control_font.size(size);
  if (own) own->title.size(own->sizes.title_font_size);
}

// Below one minute the count is 1, for "0"; 5999 seconds gives 99 and so 2, 6000 gives 100 and so
// 3.
int minute_digits(int seconds) { return static_cast<int>(std::to_string(seconds / 60).size()); }

// digits only grows, so a time that gets shorter never asks for a new fit.
bool needs_more_minute_digits(int seconds, int& digits) {
  if (minute_digits(seconds) <= digits) return false;
  digits = minute_digits(seconds);
  return true;
}

}  // namespace kelvo::platform
