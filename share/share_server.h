// The sharing server: pages and a WebSocket on a thread of its own, with its own GLib main
// context. The GUI thread hands it snapshots (publish) and takes back the controllers' commands
// (take_command) when wake_fd becomes readable; neither call waits on the network.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "share/server_backend.h"

namespace kelvo::share {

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
  // Commands taken in by the server thread and not yet by take_command (for tests).
  std::size_t waiting_commands() const;
  // Tells the page a command came from that the timer did not take it, and why (a page that
  // has gone by then is told nothing). Cheap: queues and wakes the thread.
  void refuse(const ReceivedCommand& command, const std::string& reason);
  // Tells an HTTP client that its command ran (a page is told nothing). Cheap, as refuse.
  void ran(const ReceivedCommand& command);

  // For tests and the load bench: open WebSocket connections and event streams as the server
  // thread counts them.
  std::size_t connection_count() const;
  // The HTTP API's requests refused so far, and the last one's error (Settings shows them).
  ApiRefusals api_refusals() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl;
};

}  // namespace kelvo::share
