/*
 * Translates between commands and their message names by scanning one table in both directions, so
 * the two lookups cannot disagree.
 */
#include "share/timer_command.h"

#include <array>
#include <utility>

namespace kelvo::share {

namespace {
// Keep the size equal to the rows: a spare element would pair previous with "", making an empty
// name a valid command.
constexpr std::array<std::pair<TimerCommand, std::string_view>, 8> names{{
    {TimerCommand::previous, "previous"},
    {TimerCommand::pause, "pause"},
    {TimerCommand::resume, "resume"},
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

}  // namespace kelvo::share
