// What moved a run to an event: the control window's keys and buttons, a controller page, an
// OSC or HTTP command, or the run itself (an automatic start at a planned time). Logged with
// the event's start.
#pragma once

#include <string_view>

namespace kelvo::runtimer {

enum class StartCause { key, page, osc, http, auto_start };

// As the store keeps it: "key", "page", "osc", "http", "auto".
constexpr std::string_view start_cause_name(StartCause cause) {
  switch (cause) {
    case StartCause::key: return "key";
    case StartCause::page: return "page";
    case StartCause::osc: return "osc";
    case StartCause::http: return "http";
    case StartCause::auto_start: return "auto";
  }
  return "key";
}

}  // namespace kelvo::runtimer
