// The sharing server: pages and a WebSocket on a thread of its own, with its own GLib main
// context. The GUI thread hands it snapshots (publish) and takes back the controllers' commands
// (take_command) when wake_fd becomes readable; neither call waits on the network.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "share/timer_command.h"
#include "share/timer_state.h"

namespace kelvo::share {

enum class Reach { this_computer, local_network };

struct ServerOptions {
  Reach reach = Reach::this_computer;
  int port = 0;                // asked for; 0 or a port in use: the system picks a free one
  std::string view_token;      // lets a page watch
  std::string control_token;   // lets a page watch and command
  std::string pages;          // the folder with the pages it serves
  std::size_t max_connections = 1000;
  std::size_t max_message_bytes = 4096;
  // Wrong tokens from one address: this many are answered at once, each further one locks the
  // address out for lockout_base doubled per extra failure, up to lockout_max.
  int free_wrong_tokens = 3;
  std::chrono::milliseconds lockout_base{500};
  std::chrono::milliseconds lockout_max{30000};
};

// One controller command with the address it came from.
struct ReceivedCommand {
  TimerCommand command;
  std::string address;
};

class ShareServer {
 public:
  // Listens at once; throws std::runtime_error with GLib's message when it cannot.
  explicit ShareServer(ServerOptions options);
  // Closes every connection and the port, and joins the thread; never throws.
  ~ShareServer();
  ShareServer(const ShareServer&) = delete;
  ShareServer& operator=(const ShareServer&) = delete;

  int port() const;
  // "http://127.0.0.1:PORT" and the like, one per address it listens on.
  std::vector<std::string> base_urls() const;

  // The new truth for every page; pages get it as one message. Cheap: copies and wakes the thread.
  void publish(const TimerState& state);

  // Readable while commands wait; take_command drains it.
  int wake_fd() const;
  std::optional<ReceivedCommand> take_command();

  // For tests and the load bench: open WebSocket connections as the server thread counts them.
  std::size_t connection_count() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl;
};

}  // namespace kelvo::share
