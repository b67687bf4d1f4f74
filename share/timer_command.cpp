/*
 * Translates commands to names and back through one table, and rewrites NUL escapes in JSON text
 * before it is parsed.
 */
#include "share/timer_command.h"

#include <array>
#include <utility>

namespace kelvo::share {

namespace {
// A new command needs a row here and a larger count; without a row command_name gives "" for it.
constexpr std::array<std::pair<TimerCommand, std::string_view>, 9> names{{
    {TimerCommand::previous, "previous"},
    {TimerCommand::pause, "pause"},
    {TimerCommand::resume, "resume"},
    {TimerCommand::toggle, "toggle"},
    {TimerCommand::next, "next"},
    {TimerCommand::add_minute, "add_minute"},
    {TimerCommand::subtract_minute, "subtract_minute"},
    {TimerCommand::show_message, "show_message"},
    {TimerCommand::clear_message, "clear_message"},
}};
}  // namespace

std::optional<TimerCommand> command_named(std::string_view name) {
  for (auto [command, text] : names) {
    if (text == name) return command;
  }
  return std::nullopt;
}

std::string_view command_name(TimerCommand command) {
  for (auto [c, text] : names) {
    if (c == command) return text;
  }
  return "";
}

std::string nul_escapes_marked(std::string_view json) {
  constexpr std::string_view nul = "\\u0000";
  if (json.find(nul) == std::string_view::npos) return std::string(json);
  std::string out;
  // Mark and escape are both six characters, so the length never changes.
  out.reserve(json.size());
  std::size_t i = 0;
  while (i < json.size()) {
    if (json[i] != '\\') {
      out += json[i++];
    } else if (json.substr(i, nul.size()) == nul) {
      out += "\\u2400";
      i += nul.size();
    } else {
      out += json.substr(i, 2);  // an escape of one character: an escaped backslash stays one
      i += 2;
    }
  }
  return out;
}

}  // namespace kelvo::share
