// A small HTTP and WebSocket client over a plain loopback socket, for driving the sharing
// server as a browser would, and as a hostile one would.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::test {

struct HttpAnswer {
  int status = 0;    // 0: no answer
  std::string head;  // the status line and headers
  std::string body;
  std::optional<std::string> header(const std::string& name) const;  // case-insensitive
};

// One GET (or another method) to 127.0.0.1:port; reads until the server closes or the length is met.
HttpAnswer http_request(int port, const std::string& path, const std::string& method = "GET");
// The same to another IPv4 address of this machine.
HttpAnswer http_request_to(const std::string& host, int port, const std::string& path,
                           const std::string& method = "GET");
// A GET to 127.0.0.1:port that sends this Host header ("" sends none).
HttpAnswer http_request_with_host(int port, const std::string& path, const std::string& host_header);

// True when something accepts connections on 127.0.0.1:port (or host:port).
bool port_open(int port);
bool port_open_at(const std::string& host, int port);

// A bare TCP connection to 127.0.0.1:port from a loopback address of its own (127.x.y.z), that
// sends only what it is told.
class RawConnection {
 public:
  RawConnection(int port, const std::string& from);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool connected() const { return fd >= 0; }
  int descriptor() const { return fd; }
  void send_bytes(const std::string& bytes);
  // Reads and drops what comes until the server ends the connection; false when it has not
  // within the time.
  bool ended(std::chrono::milliseconds within);

 private:
  int fd = -1;
};

struct Frame {
  int opcode = 0;  // 1 text, 2 binary, 8 close
  std::string payload;
  int close_code() const;  // for a close frame
  std::string close_reason() const;
};

// How a WsClient connects, beyond its port, path and origin.
struct WsOptions {
  int receive_buffer = 0;   // bytes the kernel takes in for it (0: the system's)
  std::string from;         // a loopback address of its own (127.x.y.z); "": the system's choice
  std::string host_header;  // the Host header it sends; "": 127.0.0.1:port
};
WsOptions from_address(const std::string& address);
WsOptions with_host_header(const std::string& host);

class WsClient {
 public:
  // Connects and sends the upgrade; origin "" sends none. Call status() for the answer. A
  // receive buffer of so many bytes (0: the system's) keeps what the kernel takes in for it small.
  WsClient(int port, const std::string& path, const std::string& origin, int receive_buffer = 0);
  WsClient(int port, const std::string& path, const std::string& origin, const WsOptions& options);
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  int status() const { return answer.status; }  // 101 when upgraded
  bool closed() const { return peer_closed; }   // the server ended the TCP connection
  int descriptor() const { return fd; }         // for polling many clients at once
  void send_text(const std::string& text);
  void send_frame(int opcode, const std::string& payload);
  // The next frame within the time, or nothing (the time ran out or the socket closed).
  std::optional<Frame> receive(std::chrono::milliseconds within = std::chrono::milliseconds(5000));
  // Frames until the close frame; nothing when none came within the time.
  std::optional<Frame> receive_close(std::chrono::milliseconds within = std::chrono::milliseconds(5000));
  // Reads frames until one text frame contains the text.
  std::optional<std::string> receive_text_containing(
      const std::string& text, std::chrono::milliseconds within = std::chrono::milliseconds(5000));

 private:
  bool fill(std::size_t bytes, std::chrono::steady_clock::time_point deadline);
  int fd = -1;
  HttpAnswer answer;
  std::string buffer;  // read, not yet taken
  bool peer_closed = false;
};

// A loopback port some other socket listens on, for as long as this lives.
class TakenPort {
 public:
  TakenPort();
  ~TakenPort();
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;
  int port() const { return number; }

 private:
  int fd = -1;
  int number = 0;
};

// This machine's host name (gethostname), "" when it has none.
std::string host_name_of_this_machine();

// The loopback TCP ports that sockets of this process listen on (from /proc).
std::vector<int> listening_ports_of_this_process();

}  // namespace kelvo::test
