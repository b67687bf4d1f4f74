/*
 * Turns the run history of a schedule's titles into the two texts under its total, and converts
 * event limits to and from what the dialog shows. Querying and showing are kept apart: read() asks
 * the store and keeps the figures, and show() only adds them to the moment it is given, so it can
 * be repeated without another query. clear() drops the figures along with both texts, and show()
 * then does nothing until a later read() succeeds.
 */
#include "app/forecast_line.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "app/input_checks.h"
#include "app/reflow.h"
#include "app/theme.h"

namespace kelvo::app {

namespace {

// The local clock time, to the minute, `seconds` after `start` (as the total's end is shown).
std::string clock_after(std::time_t start, double seconds) {
  // Held within about 158 years: odd values in the history must not overflow the sum.
  constexpr double limit = 5e9;
  // std::clamp hands a NaN through and llround has no defined result for one, so a figure that is
  // not finite counts as 0 and gives the start's own time.
  if (!std::isfinite(seconds)) seconds = 0;
  const std::time_t at = start + static_cast<std::time_t>(std::llround(std::clamp(seconds, -limit, limit)));
  std::tm local{};
  localtime_r(&at, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
  return text;
}

}  // namespace

std::string likely_end_text(const forecast::ScheduleForecast& figures, std::time_t start) {
  if (figures.events_with_history == 0) return {};
  const std::string low = clock_after(start, figures.low);
  const std::string high = clock_after(start, figures.high);
  // A range within one minute of the clock says no more than the likely end itself.
  if (low == high) return "likely " + clock_after(start, figures.likely) + " by past runs";
  // From 11:00:00 with low 2040, likely 2460 and high 3120 seconds this reads "likely 11:41
  // (11:34–11:52) by past runs".
  return "likely " + clock_after(start, figures.likely) + " (" + low + "–" + high + ") by past runs";
}

std::string no_history_text(const forecast::ScheduleForecast& figures) {
  const std::vector<std::string>& titles = figures.without_history;
  if (titles.empty()) return {};
  // Has to come before the list below: without history for even one event there is no likely end
  // to add planned minutes to.
  if (figures.events_with_history == 0) return "No past runs yet: the likely end shows once its events have run.";
  std::string text = titles.size() == 1 ? std::string("No past runs: ")
                                        : "No past runs for " + std::to_string(titles.size()) + " titles: ";
  for (std::size_t i = 0; i < titles.size(); ++i) text += (i == 0 ? "" : ", ") + titles[i];
  return text + " (their planned minutes count)";
}

std::string limit_text(const EventLimit& limit) {
  return limit.fixed ? std::string("fixed") : std::to_string(limit.floor_minutes);
}

std::optional<EventLimit> parse_limit(std::string_view text) {
  std::string word = trimmed(text);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word.empty()) return EventLimit{};
  if (word == "fixed") return EventLimit{1, true};
  std::optional<int> minutes = parse_minutes(word);
  // parse_minutes takes 0, but an event cannot be cut to nothing, so "0" is refused here like a
  // word that is no number.
  if (!minutes || *minutes < 1) return std::nullopt;
  return EventLimit{*minutes, false};
}

ForecastLine::ForecastLine(const tk::Widget& parent, int row, int columns)
    : likely_(std::make_unique<tk::StringVar>(parent.interp())),
      missing_(std::make_unique<tk::StringVar>(parent.interp())) {
  Themed likely(parent, "ttk::label", {{"-textvariable", likely_->name()}});
  likely.grid({{"-row", row}, {"-column", 0}, {"-columnspan", columns}, {"-sticky", "w"}});
  Themed missing(parent, "ttk::label", {{"-textvariable", missing_->name()}, {"-style", hint_style}});
  missing.grid({{"-row", row + 1}, {"-column", 0}, {"-columnspan", columns}, {"-sticky", "w"}});
  wrap_to_width(likely, parent, 20);
  wrap_to_width(missing, parent, 20);
}

void ForecastLine::read(KelvoDb& store, const std::vector<EventRecord>& events) {
  // Comes before the queries: if titles_figures throws, the previous schedule's end is already
  // gone and show() has nothing to bring back.
  clear();
  std::vector<forecast::PlannedEvent> planned;
  std::vector<std::string> titles;
  for (const EventRecord& e : events) {
    // Minutes the timers would refuse count as none, as in the total.
    planned.push_back({e.title.display(), stored_minutes(e.time).value_or(0)});
    titles.push_back(e.title.display());
  }
  figures_ = forecast::schedule_forecast(planned, forecast::titles_figures(store, titles));
}

void ForecastLine::clear() {
  figures_.reset();
  likely_->set("");
  missing_->set("");
}

void ForecastLine::show(std::time_t now) {
  if (!figures_) return;
  likely_->set(likely_end_text(*figures_, now));
  // With titles but no history the likely end is "" and this line alone speaks; with no events
  // both are blank.
  missing_->set(no_history_text(*figures_));
}

}  // namespace kelvo::app
