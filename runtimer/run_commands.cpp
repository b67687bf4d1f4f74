/*
 * Decides whether a command may run: first whether the run is on the schedule, then what the table
 * says for its count state, and last what its position or remaining time allows. The first refusal
 * found is the one returned, so the order of the checks also picks the words. Nothing here changes
 * the run; the caller carries out the command after asking.
 */
#include "runtimer/run_commands.h"

#include <array>

namespace kelvo::runtimer {

namespace {

// nullptr: the command runs in that state.
struct Row {
  RunCommand command;
  std::string_view name;
  const char* counting;
  const char* paused;
  const char* time_up;
};

constexpr const char* no_pause = "No pause once the time is up.";
constexpr const char* no_menu_minutes = "No minutes from the menus once the time is up: + and - change it.";

// Rows are found by their command, not by place; a row added needs the array size raised with it.
constexpr std::array<Row, 9> table{{
    {RunCommand::previous, "previous", nullptr, nullptr, nullptr},
    {RunCommand::next, "next", nullptr, nullptr, nullptr},
    {RunCommand::pause, "pause", nullptr, "Paused already.", no_pause},
    {RunCommand::resume, "resume", "Not paused.", nullptr, no_pause},
    {RunCommand::toggle, "toggle", nullptr, nullptr, no_pause},
    {RunCommand::add_minute, "add_minute", nullptr, nullptr, no_menu_minutes},
    {RunCommand::subtract_minute, "subtract_minute", nullptr, nullptr, no_menu_minutes},
    {RunCommand::plus_minute, "plus_minute", nullptr, nullptr, nullptr},
    {RunCommand::minus_minute, "minus_minute", nullptr, nullptr, nullptr},
}};

// What the position refuses beside the state: nothing before the first event or after the last,
// and no whole minute to take away under two minutes (the subtract menu offers none then).
const char* position_refusal(RunCommand command, const RunCore& run) {
  switch (command) {
    case RunCommand::previous: return run.index <= 0 ? "No event before the first." : nullptr;
    case RunCommand::next: return run.index >= run.schedule_length - 1 ? "No event after the last." : nullptr;
    case RunCommand::subtract_minute:
      // With 119 seconds in event_time the options are {0} and this refuses; with 120 they are {1}
      // and it passes.
      return run.subtract_options().front() == 0 ? "Under two minutes left: no whole minute to take away." : nullptr;
    default: return nullptr;
  }
}

const Row& row_of(RunCommand command) {
  for (const Row& row : table) {
    if (row.command == command) return row;
  }
  return table.front();  // every command has its row
}

}  // namespace

CommandAnswer answer(RunCommand command, const RunCore& run) {
  // Refuses previous too, and leaves the off_schedule case below nothing to decide.
  if (!run.on_schedule()) return {false, "The run is past its last event."};
  const Row& row = row_of(command);
  const char* refusal = nullptr;
  switch (run.state()) {
    case CountState::counting: refusal = row.counting; break;
    case CountState::paused: refusal = row.paused; break;
    case CountState::time_up: refusal = row.time_up; break;
    case CountState::off_schedule: break;
  }
  // Asked only when the state allows the command, so in time-up subtract_minute gets the menu
  // wording, even under two minutes.
  if (!refusal) refusal = position_refusal(command, run);
  if (!refusal) return {};
  return {false, refusal};
}

// The view points into a string literal of the table, so it stays valid after the call.
std::string_view command_name(RunCommand command) { return row_of(command).name; }

}  // namespace kelvo::runtimer
