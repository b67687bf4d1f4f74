// What a controller page may ask of the schedule timer, as the keys and buttons of its control
// window would.
#pragma once

#include <optional>
#include <string_view>

namespace kelvo::share {

// show_message carries the text to show; clear_message takes the message away.
enum class TimerCommand { previous, pause, resume, next, add_minute, subtract_minute, show_message, clear_message };

// The command a message names ("previous", "pause", ...); nothing for any other name.
std::optional<TimerCommand> command_named(std::string_view name);
std::string_view command_name(TimerCommand command);

}  // namespace kelvo::share
