// What a controller page may ask of the schedule timer, as the keys and buttons of its control
// window would.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::share {

// show_message carries the text to show; clear_message takes the message away.
// toggle pauses a count and resumes a paused one.
enum class TimerCommand {
  previous,
  pause,
  resume,
  toggle,
  next,
  add_minute,
  subtract_minute,
  show_message,
  clear_message
};

// The command a message names ("previous", "pause", ...); nothing for any other name.
std::optional<TimerCommand> command_named(std::string_view name);
std::string_view command_name(TimerCommand command);

// A command's JSON with each "\u0000" escape as "\u2400", the mark the windows show for a NUL:
// json-glib ends a string at its first NUL, so "a\u0000b" would arrive as "a". An escaped
// backslash before "u0000" stays as it is.
std::string nul_escapes_marked(std::string_view json);

}  // namespace kelvo::share
