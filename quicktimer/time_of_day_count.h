// The impromptu timer's count to a time of day: what the operator types ("14:30", or
// "until 14:30") and the real seconds from now to the next time the clock shows it, today or,
// when it has passed, tomorrow. Plain C++ on Unix seconds, in local time by the TZ in force, so
// that a change of the clocks in between counts the seconds that really pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelvo_db/clock_plan.h"
#include "quicktimer_export.h"

namespace kelvo::quicktimer {

// "14:30", "until 14:30" (any case, blanks around); none for anything else.
QUICKTIMER_EXPORT std::optional<TimeOfDay> read_count_to(std::string_view typed);
// The refusal of a text read_count_to refuses, naming the forms it takes.
QUICKTIMER_EXPORT std::string count_to_refusal(std::string_view typed);

struct CountTo {
  TimeOfDay target = 0;
  std::int64_t at = 0;  // Unix seconds: the target's instant
  int seconds = 0;      // real seconds from now to it, at least 1
  bool tomorrow = false;
  friend bool operator==(const CountTo&, const CountTo&) = default;
};

// To the target today, or tomorrow when today's has come already (at `now` or before it).
QUICKTIMER_EXPORT CountTo count_to(std::int64_t now, TimeOfDay target);
// "Counting to 14:30 today", "Counting to 09:00 tomorrow".
QUICKTIMER_EXPORT std::string count_to_line(const CountTo& count);

}  // namespace kelvo::quicktimer
