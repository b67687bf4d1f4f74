// What each command to the run does in each state, in one table: the control window's keys and
// buttons and the controller page's commands all ask it before they act, and a command it
// refuses is refused with the same words to every caller. Plain C++, no Tk.
#pragma once

#include <string>
#include <string_view>

#include "runtimer/run_core.h"
#include "runtimer_export.h"

namespace kelvo::runtimer {

enum class RunCommand {
  previous,
  next,
  pause,
  resume,
  toggle,           // pause while counting, resume while paused
  add_minute,       // a minute as the add menu gives it
  subtract_minute,  // a minute as the subtract menu takes it
  plus_minute,      // the + key: a minute more, also in overtime
  minus_minute,     // the - key: a minute less, also in overtime
};

struct CommandAnswer {
  bool runs = true;
  std::string refusal;  // why not, as the status line says it; "" when it runs
};

// The table's answer for the run as it stands.
RUNTIMER_EXPORT CommandAnswer answer(RunCommand command, const RunCore& run);
RUNTIMER_EXPORT std::string_view command_name(RunCommand command);

}  // namespace kelvo::runtimer
