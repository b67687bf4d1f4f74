/*
 * Shows logged starts as a two-level tree: a parent row per run and the run's events beneath it,
 * with planned and actual times, their difference and the cause. The constructor builds the page
 * once, and show replaces its rows, so it can be called again for another date. Times go through
 * seconds_of first, so a field that holds no number appears as a dash instead of stopping the
 * table.
 */
#include "app/analysis/start_table.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "app/analysis/record_values.h"
#include "platform/screen_scaling.h"

namespace kelvo::analysis {

// Takes instant as seconds since the epoch and prints it in the time zone of the machine, so the
// same log reads differently under another zone setting.
std::string clock_time_text(std::int64_t instant) {
  const auto t = static_cast<std::time_t>(instant);
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string start_difference_text(const Value& planned, const Value& actual) {
  const std::optional<std::int64_t> at = seconds_of(planned), began = seconds_of(actual);
  if (!at || !began) return "\u2014";
  const std::int64_t late = *began - *at;
  if (late == 0) return "on time";
  // The sign is dropped here and told in words instead: 40 seconds early is -40, whose whole
  // minutes are 0, so "%lld" would lose the minus. Minutes are not folded into hours: 125 gives
  // "2:05 late", 3725 gives "62:05 late".
  const std::int64_t seconds = late < 0 ? -late : late;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return std::string(text) + (late > 0 ? " late" : " early");
}

StartTable::StartTable(const tk::Widget& parent)
    : page_(parent, {{"-padding", "6p"}}),
      note_(page_, "ttk::label", "note",
            {{"-text",
              "When each event of a run began, against the start planned for it when its schedule runs on the "
              "clock, and what moved the run to it: a key or button of the control window, a controller page, or "
              "the run itself."},
             {"-wraplength", 560},
             {"-justify", "left"}}),
      tree_(page_, "ttk::treeview", "starts",
            {{"-show", "tree headings"},
             {"-selectmode", "browse"},
             {"-height", 12},
             {"-columns", "planned actual difference cause"}}) {
  tk::Interp& interp = page_.interp();
  const std::pair<const char*, const char*> columns[] = {
      {"planned", "Planned"}, {"actual", "Actual"}, {"difference", "Difference"}, {"cause", "Moved by"}};
  tree_({"heading", "#0", "-text", "Run and event", "-anchor", "w"});
  // Only this column stretches, so extra width goes to the run and event names while the others
  // keep the width computed below.
  tree_({"column", "#0", "-width", platform::pixels_of_points(interp, 195), "-stretch", 1});
  for (auto [column, heading] : columns) {
    const int width = std::max(platform::pixels_of_points(interp, 68),
                               text_width(interp, "TkHeadingFont", heading) + platform::pixels_of_points(interp, 18));
    tree_({"heading", column, "-text", heading, "-anchor", "e"});
    tree_({"column", column, "-anchor", "e", "-width",
           std::string_view(column) == "cause" ? width + platform::pixels_of_points(interp, 30) : width, "-stretch",
           0});
  }
  // Rows that show inserts with the tag "run" take this font, which sets the parents apart from
  // their events.
  tree_({"tag", "configure", "run", "-font", "TkHeadingFont"});
  AnyWidget scroll(page_, "ttk::scrollbar", "scroll", {{"-orient", "vertical"}});
  tree_.configure({{"-yscrollcommand", tcl_list(interp, {scroll.path(), "set"})}});
  scroll.configure({{"-command", tcl_list(interp, {tree_.path(), "yview"})}});
  note_.pack({{"-side", "top"}, {"-anchor", "w"}, {"-pady", tcl_list(interp, {"0", "4.5p"})}});
  // Packed before the tree because Tk hands out space in packing order: in a narrow window the
  // tree shrinks and the scrollbar stays visible.
  scroll.pack({{"-side", "right"}, {"-fill", "y"}});
  tree_.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});
}

void StartTable::show(const std::vector<StartLogRow>& rows) {
  tk::Interp& interp = page_.interp();
  // Must come before the inserts, since ids such as "run0" and "s0" are used again on each call
  // and Tk refuses an id that exists. Deleting the top rows takes their events with them.
  tree_({"delete", tree_({"children", ""})});
  if (rows.empty()) {
    tree_({"insert", "", "end", "-id", "none", "-text", "No starts logged for this date."});
    return;
  }
  std::optional<Value> run;
  std::string parent;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const StartLogRow& row = rows[i];
    // A new parent starts whenever the run differs from the row before, so the rows of one run
    // must arrive next to each other. Ids carry the row index and so stay unique: runs of three
    // and two rows give run0 with s0 to s2, then run3 with s3 and s4.
    if (!run || *run != row.start.run) {
      run = row.start.run;
      parent = "run" + std::to_string(i);
      const std::optional<std::int64_t> began = seconds_of(row.start.run);
      std::string label = one_line(text_of(row.start.schedule));
      if (began) label += " \u00b7 began " + clock_time_text(*began);
      tree_({"insert", "", "end", "-id", parent, "-open", 1, "-tags", "run", "-text", label});
    }
    const std::optional<std::int64_t> planned = seconds_of(row.start.planned);
    const std::optional<std::int64_t> actual = seconds_of(row.start.actual);
    tree_({"insert", parent, "end", "-id", "s" + std::to_string(i), "-text", one_line(text_of(row.title)), "-values",
           tcl_list(interp,
                    {planned ? clock_time_text(*planned) : "\u2014", actual ? clock_time_text(*actual) : "\u2014",
                     start_difference_text(row.start.planned, row.start.actual), one_line(text_of(row.start.cause))})});
  }
}

}  // namespace kelvo::analysis
