/*
 * Draws a horizontal bar chart on a Tk canvas, with a pair of bars for each record: the time given
 * above, the time used below, and the part beyond the given time in another colour. show stores
 * the records and the message for an empty chart, and redraw clears the canvas and builds
 * everything again from these. Resizing and theme changes call redraw too. The layout follows from
 * the measured fonts and the canvas width: first the columns, then the time scale, then the rows.
 */
#include "app/analysis/bar_chart.h"

#include <algorithm>
#include <cstdint>

#include "app/analysis/record_values.h"

namespace kelvo::analysis {

namespace {

// The chart's colours come from the look in use (the style "Chart"), these where it gives none.
struct ChartColours {
  std::string background = "#ffffff";
  std::string ink = "#1f2933";
  std::string faint_ink = "#66788a";
  std::string grid = "#e4e9ef";
  std::string given = "#c5d1e0";
  std::string used = "#3d74b8";
  std::string over = "#d7372f";
};

ChartColours chart_colours(tk::Interp& interp) {
  ChartColours colours;
  // Each pointer names the member to fill, and its present value goes along as the lookup's
  // default, so an option the style lacks keeps the colour set above.
  for (auto [option, colour] : {std::pair<const char*, std::string*>{"-background", &colours.background},
                                {"-foreground", &colours.ink},
                                {"-hint", &colours.faint_ink},
                                {"-grid", &colours.grid},
                                {"-given", &colours.given},
                                {"-used", &colours.used},
                                {"-over", &colours.over}}) {
    *colour = interp.call({"ttk::style", "lookup", "Chart", option, "", *colour});
  }
  return colours;
}

constexpr const char* title_font = "TkDefaultFont";
constexpr const char* value_font = "TkDefaultFont";
constexpr const char* small_font = "TkSmallCaptionFont";

// A minute step for the grid lines that leaves room for at most max_lines of them.
std::int64_t minute_step(std::int64_t max_seconds, int max_lines) {
  static constexpr std::int64_t steps[] = {1, 2, 5, 10, 15, 20, 30, 60, 120, 180, 240, 360, 720, 1440};
  // Picks the smallest step that fits. For 1310 seconds and 5 lines, steps of 1 and 2 minutes
  // reach only 300 and 600 seconds, while 5 minutes reach 1500.
  for (std::int64_t step : steps) {
    if (max_seconds <= step * 60 * max_lines) return step;
  }
  // Past the table the step doubles from a whole day: 2880 minutes, 5760 and so on.
  std::int64_t step = 1440;
  while (max_seconds > step * 60 * max_lines) step *= 2;
  return step;
}

}  // namespace

BarChart::BarChart(const tk::Widget& parent)
    : frame_(parent),
      canvas_(
          frame_, "canvas", "chart",
          {{"-background", ChartColours().background}, {"-highlightthickness", 0}, {"-width", 640}, {"-height", 280}}),
      scrollbar_(frame_, "ttk::scrollbar", "scroll", {{"-orient", "vertical"}}) {
  tk::Interp& interp = frame_.interp();
  canvas_.configure({{"-yscrollcommand", tcl_list(interp, {scrollbar_.path(), "set"})}});
  scrollbar_.configure({{"-command", tcl_list(interp, {canvas_.path(), "yview"})}});
  scrollbar_.pack({{"-side", "right"}, {"-fill", "y"}});
  canvas_.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});
  // Comes with the first layout as well as with later resizing, and so replaces a chart drawn at
  // the assumed size.
  canvas_.bind("<Configure>", [this](const tk::Event&) { redraw(); });
  canvas_.bind("<<ThemeChanged>>", [this](const tk::Event&) { redraw(); });
  // X11 sends the mouse wheel as buttons 4 and 5.
  canvas_.bind("<Button-4>", [this](const tk::Event&) { canvas_({"yview", "scroll", -1, "units"}); });
  canvas_.bind("<Button-5>", [this](const tk::Event&) { canvas_({"yview", "scroll", 1, "units"}); });
}

void BarChart::show(std::vector<AnalysisRecord> records, std::string empty_message) {
  // Kept because later redraws come from events that bring no data.
  records_ = std::move(records);
  empty_message_ = std::move(empty_message);
  redraw();
}

void BarChart::redraw() {
  tk::Interp& interp = canvas_.interp();
  canvas_({"delete", "all"});
  // Has to live to the end of the function: the char pointers below point into its strings.
  const ChartColours colours = chart_colours(interp);
  canvas_({"configure", "-background", colours.background});
  const char* const ink = colours.ink.c_str();
  const char* const faint_ink = colours.faint_ink.c_str();
  const char* const grid_colour = colours.grid.c_str();
  const char* const given_colour = colours.given.c_str();
  const char* const used_colour = colours.used.c_str();
  const char* const over_colour = colours.over.c_str();
  // Tk reports a size of 1 until the window has been laid out; the requested 640 by 280 then
  // serves instead.
  int width = std::stoi(interp.call({"winfo", "width", canvas_.path()}));
  if (width <= 1) width = std::stoi(canvas_.cget("-width"));  // not mapped yet
  int visible_height = std::stoi(interp.call({"winfo", "height", canvas_.path()}));
  if (visible_height <= 1) visible_height = std::stoi(canvas_.cget("-height"));
  const int line = std::stoi(interp.call({"font", "metrics", title_font, "-linespace"}));
  const int pad = 16;

  auto text = [&](int x, int y, const std::string& s, const char* anchor, const char* font, const char* colour,
                  const std::string& tags) {
    canvas_({"create", "text", x, y, "-text", s, "-anchor", anchor, "-font", font, "-fill", colour, "-tags", tags});
  };
  auto rect = [&](double x0, double y0, double x1, double y1, const char* colour, const std::string& tags) {
    canvas_({"create", "rectangle", x0, y0, x1, y1, "-fill", colour, "-outline", "", "-tags", tags});
  };

  if (records_.empty()) {
    canvas_({"create", "text", width / 2, visible_height / 2, "-text", empty_message_, "-anchor", "center", "-font",
             title_font, "-fill", faint_ink, "-justify", "center", "-width", std::max(width - 2 * pad, 50), "-tags",
             "empty"});
    // Replaces the region of an earlier chart; with a height of 0 there is nothing to scroll.
    canvas_({"configure", "-scrollregion", tcl_list(interp, {"0", "0", std::to_string(width), "0"})});
    return;
  }

  // The key, top left.
  int y = pad + line / 2;
  int x = pad;
  const std::pair<const char*, const char*> key[] = {
      {"Time given", given_colour}, {"Time used", used_colour}, {"Overtime", over_colour}};
  for (auto [label, colour] : key) {
    rect(x, y - line / 3, x + line, y + line / 3, colour, "legend");
    text(x + line + 6, y, label, "w", small_font, faint_ink, "legend");
    // With a line height of 15 and a label 60 wide, the second entry starts at 16 + 15 + 6 + 60 +
    // 20 = 117.
    x += line + 6 + text_width(interp, small_font, label) + 20;
  }

  // Columns: titles, bars, the values after the bars.
  int title_width = 0;
  for (const AnalysisRecord& r : records_) {
    title_width = std::max(title_width, text_width(interp, title_font, one_line(text_of(r.title))));
  }
  // Titles get at most three tenths of the width, 192 of 640. The inner max keeps the upper bound
  // from falling below 60 in a narrow window, where clamp would be undefined.
  title_width = std::clamp(title_width, 60, std::max(60, width * 3 / 10));
  const int value_width = text_width(interp, value_font, "000:00  +00:00") + 8;
  const int bars_left = pad + title_width + 14;
  // At a width of 640, with 100 for titles and 98 for values, bars_left is 130 and 396 remain for
  // the bars. The floor of 40 keeps the scale positive.
  const int bars_width = std::max(40, width - pad - value_width - bars_left);

  // Starting from a minute keeps the axis from having length 0, by which scale would divide.
  std::int64_t longest = 60;
  for (const AnalysisRecord& r : records_) {
    longest = std::max({longest, seconds_of(r.time_given).value_or(0), seconds_of(r.time_used).value_or(0)});
  }
  const std::int64_t step = minute_step(longest, std::max(1, bars_width / 70));
  // Rounded up to a whole number of steps, so the last grid line closes the axis. 396 pixels allow
  // 5 lines, 1310 seconds then get a 5 minute step, and the axis runs to 1500.
  const std::int64_t axis_seconds = (longest + step * 60 - 1) / (step * 60) * (step * 60);
  const double scale = static_cast<double>(bars_width) / static_cast<double>(axis_seconds);
  auto bar_end = [&](std::int64_t seconds) {
    double length = static_cast<double>(std::max<std::int64_t>(seconds, 0)) * scale;
    // Zero and negative times end at the left edge, while a positive one is at least a pixel wide
    // so that it stays visible. On the axis above, 600 seconds end at 130 + 600 * 0.264 = 288.4.
    return bars_left + (seconds > 0 ? std::max(length, 1.0) : 0.0);
  };

  const int bar_height = std::max(12, line - 3);
  const int pair_gap = 3;
  const int group_gap = std::max(14, line);
  const int axis_y = pad + line + 14;
  const int rows_top = axis_y + line;
  // The gap after the last record is taken off again. With a line height of 15 a record takes 2 *
  // 12 + 3 + 15 = 42, so three of them starting at 60 end at 60 + 126 - 15 = 171.
  const int rows_bottom =
      rows_top + static_cast<int>(records_.size()) * (2 * bar_height + pair_gap + group_gap) - group_gap;

  // Drawn before the bars because later canvas items lie on top. The last label alone carries the
  // unit.
  for (std::int64_t s = 0; s <= axis_seconds; s += step * 60) {
    double gx = bars_left + static_cast<double>(s) * scale;
    canvas_({"create", "line", gx, axis_y + line / 2 + 2, gx, rows_bottom + 4, "-fill", grid_colour, "-tags", "grid"});
    std::string label = std::to_string(s / 60) + (s + step * 60 > axis_seconds ? " min" : "");
    text(static_cast<int>(gx), axis_y, label, "center", small_font, faint_ink, "axis");
  }

  for (std::size_t i = 0; i < records_.size(); ++i) {
    const AnalysisRecord& r = records_[i];
    const std::string tag = "r" + std::to_string(i);
    const int top = rows_top + static_cast<int>(i) * (2 * bar_height + pair_gap + group_gap);
    const int used_top = top + bar_height + pair_gap;

    text(pad, top + bar_height + pair_gap / 2, fit_text(interp, title_font, one_line(text_of(r.title)), title_width),
         "w", title_font, ink, "title " + tag);

    auto given = seconds_of(r.time_given);
    auto used = seconds_of(r.time_used);
    // A time that cannot be read gives a bar of no width, but its text is still drawn.
    double given_end = bar_end(given.value_or(0));
    double used_end = bar_end(used.value_or(0));
    rect(bars_left, top, given_end, top + bar_height, given_colour, "bar given " + tag);
    rect(bars_left, used_top, used_end, used_top + bar_height, used_colour, "bar used " + tag);
    bool over = given && used && *used > *given;
    // Covers the end of the used bar instead of adding to it: with 600 seconds given and 720 used,
    // it runs from 288.4 to 320.1, where the used bar ends.
    if (over) rect(given_end, used_top, used_end, used_top + bar_height, over_colour, "bar over " + tag);

    text(static_cast<int>(given_end) + 6, top + bar_height / 2, duration_text(r.time_given), "w", value_font, faint_ink,
         "value " + tag);
    std::string used_text = duration_text(r.time_used);
    text(static_cast<int>(used_end) + 6, used_top + bar_height / 2, used_text, "w", value_font, ink, "value " + tag);
    if (over) {
      int after = static_cast<int>(used_end) + 6 + text_width(interp, value_font, used_text) + 6;
      // Worked out from the two times drawn, not from extra_time, so it matches the coloured part
      // of the bar.
      text(after, used_top + bar_height / 2, "+" + duration_text(*used - *given), "w", value_font, over_colour,
           "value overtext " + tag);
    }
  }
  canvas_({"configure", "-scrollregion",
           tcl_list(interp, {"0", "0", std::to_string(width), std::to_string(rows_bottom + pad)})});
}

}  // namespace kelvo::analysis
