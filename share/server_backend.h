// What the sharing server module offers. The server and the libraries it needs (libsoup,
// json-glib) live in a module of their own, loaded the first time sharing is turned on, so a
// Kelvo that does not share never loads them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "share/timer_command.h"
#include "share/timer_state.h"

namespace kelvo::share {

enum class Reach { this_computer, local_network };

struct ServerOptions {
  Reach reach = Reach::this_computer;
  int port = 0;               // asked for; 0 or a port in use: the system picks a free one
  std::string view_token;     // lets a page watch
  std::string control_token;  // lets a page watch and command
  std::string pages;          // the folder with the pages it serves
  // WebSocket connections: at most max_connections, of which the last control_reserve only for
  // pages with the control token, and at most max_websockets_per_address viewing pages from one
  // address (a controller is never turned away for the viewers of its address).
  std::size_t max_connections = 1000;
  std::size_t control_reserve = 16;
  std::size_t max_websockets_per_address = 64;
  std::size_t max_message_bytes = 4096;
  // A message to the speaker of more characters (code points) is refused: longer ones no longer
  // show whole on a full-HD presentation window's banner.
  std::size_t max_message_characters = 80;
  // Commands from one connection: commands_per_second on average, command_burst at once; one
  // beyond is refused with a reply that says so. At most max_queued_commands wait for the timer.
  double commands_per_second = 20;
  double command_burst = 10;
  std::size_t max_queued_commands = 256;
  // Plain HTTP connections (page loads, handshakes not yet done): at most this many, and this
  // many from one address; a connection past either takes the place of the one waiting longest
  // for a request. A connection that brings no request for http_idle_timeout is closed.
  std::size_t max_http_connections = 256;
  std::size_t max_http_per_address = 16;
  std::chrono::milliseconds http_idle_timeout{10000};
  // A page that does not read what it is sent: once more than max_unsent_bytes wait in its
  // socket it gets nothing more until it catches up, and then only the newest state; behind
  // for stalled_timeout, it is closed. The server's memory for it stays bounded.
  std::size_t max_unsent_bytes = 64 * 1024;
  std::chrono::milliseconds stalled_timeout{15000};
  // Wrong tokens from one address: this many are answered at once; each further one is answered
  // after wrong_token_delay, doubled per wrong token more, up to wrong_token_delay_max. Every
  // wrong_token_decay forgives one of them. A right token is never delayed or refused. At most
  // held_per_address answers of an address (held_answers of all) wait; the rest are answered at
  // once with 429.
  int free_wrong_tokens = 3;
  std::chrono::milliseconds wrong_token_delay{250};
  std::chrono::milliseconds wrong_token_delay_max{4000};
  std::chrono::milliseconds wrong_token_decay{2000};
  std::size_t held_per_address = 2;
  std::size_t held_answers = 32;
  // The HTTP API: an origin (as a browser sends it, "https://deck.example:8443") whose pages may
  // call it across origins; "" for none. A command's answer waits at most command_timeout for
  // the timer, and at most max_event_streams clients follow /api/v1/events at once.
  std::string allowed_origin;
  std::chrono::milliseconds command_timeout{5000};
  std::size_t max_event_streams = 64;
  // A follower of /api/v1/events gets each changed state at once, and the state again after
  // event_stream_beat without a change, so gear sees the stream alive.
  std::chrono::milliseconds event_stream_beat{1000};
};

// The HTTP API's requests refused before they reached the timer (no token or a wrong one,
// another name or site, a wrong method, a body too large, not UTF-8 or no command, past the
// rate): how many since the server started, and the last one's error.
struct ApiRefusals {
  std::uint64_t count = 0;
  std::string last;

  bool operator==(const ApiRefusals&) const = default;
};

// One controller command with the address it came from.
struct ReceivedCommand {
  TimerCommand command;
  std::string address;
  std::string text;              // show_message's text; "" for the other commands
  std::uint64_t connection = 0;  // the page it came from, for a reply
  int minutes = 1;               // add_minute's and subtract_minute's whole minutes
  std::uint64_t request = 0;     // the HTTP request waiting for the answer; 0 for a page's command
};

// The server as the module makes it; ShareServer's calls, one for one.
class ShareServerBackend {
 public:
  virtual ~ShareServerBackend() = default;
  virtual int port() const = 0;
  virtual std::vector<std::string> base_urls() const = 0;
  virtual void publish(const TimerState& state) = 0;
  virtual int wake_fd() const = 0;
  virtual std::optional<ReceivedCommand> take_command() = 0;
  virtual std::size_t waiting_commands() const = 0;
  virtual void refuse(const ReceivedCommand& command, const std::string& reason) = 0;
  virtual void ran(const ReceivedCommand& command) = 0;
  virtual std::size_t connection_count() const = 0;
  virtual ApiRefusals api_refusals() const = 0;
};

// The module's one entry point, looked up by this name: a listening server, or an exception
// saying why there is none.
using MakeShareServer = ShareServerBackend*(const ServerOptions& options);
inline constexpr const char* make_share_server_symbol = "kelvo_make_share_server";

}  // namespace kelvo::share
