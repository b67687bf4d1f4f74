// What the HTTP API reads from a request and writes in its answers: the command a POST names
// with its JSON body, and the small JSON texts of errors and answers. No sockets here, so the
// parser can be fed anything.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "share/timer_command.h"

namespace kelvo::share {

// A command as a POST to /api/v1/<name> asks for it.
struct ApiCommand {
  std::string name;  // as the address has it: "next", "add", "message", ...
  TimerCommand command = TimerCommand::next;
  int minutes = 1;   // add and subtract
  std::string text;  // message; an empty text clears the message
};

// Why a request is refused before it reaches the timer: the HTTP status and the error's words.
struct ApiError {
  int status = 400;
  std::string error;
};

inline constexpr int most_minutes = 600;  // one command's minutes, "add" and "subtract"

// The command of a POST to /api/v1/<name> with this body (JSON; empty for a command without
// arguments). Refuses unknown names (404), a body over max_bytes (413), text that is not UTF-8,
// JSON that is not an object, and arguments of the wrong type or range (400).
std::variant<ApiCommand, ApiError> api_command(std::string_view name, std::string_view body, std::size_t max_bytes);

// {"error":"..."}
std::string error_json(const std::string& error);
// {"command":"next","result":"ran"} or {"command":"pause","result":"refused","reason":"..."}
std::string answer_json(const std::string& command, bool ran, const std::string& reason = {});

}  // namespace kelvo::share
