/*
 * Drives a server over plain IPv4 sockets, writing just enough HTTP/1.1 and WebSocket by hand for
 * a test. Each client connection starts in connect_to; send_all writes the request, read_head
 * collects bytes up to the blank line and parse_head takes the status from them. WsClient keeps
 * whatever followed the head in its buffer; fill tops that up and receive cuts whole frames off
 * its front, so between calls the buffer must start at a frame boundary. The last part takes a
 * port for a test and finds, through /proc, the ports this process listens on.
 */
#include "tests/share/ws_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

namespace kelvo::test {

namespace {

// A TCP connection to host:port (IPv4), from the address from when one is given.
int connect_to(const std::string& host, int port, const std::string& from = "", int receive_buffer = 0) {
  // Two kinds of failure: no socket or an unusable address throws, while a connect that fails
  // returns -1, which callers turn into an empty answer, false or an unconnected object.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  // Before connecting, so the window offered is small from the start.
  if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  if (!from.empty()) {
    // The port stays 0, so the kernel picks the source port and only the source address is fixed.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close(fd);
      throw std::runtime_error("cannot connect from " + from + ": " + std::strerror(errno));
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    close(fd);
    throw std::runtime_error("not an IPv4 address: " + host);
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  // Without this, small writes such as single frames could be held back until earlier data is
  // acknowledged.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int connect_loopback(int port) { return connect_to("127.0.0.1", port); }

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
// connection into an error return; otherwise SIGPIPE would end the test process.
void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the peer went away: what it answered, if anything, is what the test reads
    sent += static_cast<std::size_t>(n);
  }
}

// Reads into buffer until it holds the end of the head; returns its length, or npos.
std::size_t read_head(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    // Searches the whole buffer again after each read, so a blank line split between two reads is
    // still found. The buffer may also hold bytes past the head, which the caller must split off.
    std::size_t end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) return end + 4;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::string::npos;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::string::npos;
    char chunk[4096];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return std::string::npos;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

HttpAnswer parse_head(const std::string& head) {
  HttpAnswer a;
  a.head = head;
  // In "HTTP/1.1 101 Switching Protocols" the status starts at index 9, and atoi stops at the
  // space after it, giving 101. Anything else at the start leaves the status at 0.
  if (head.rfind("HTTP/1.", 0) == 0 && head.size() > 12) a.status = std::atoi(head.c_str() + 9);
  return a;
}

}  // namespace

std::optional<std::string> HttpAnswer::header(const std::string& name) const {
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line)) {
    auto colon = line.find(':');
    // The colon must sit right where the name would end: for "Content-Length" that is index 14.
    // This rules out longer or shorter names and guarantees the line has enough characters for the
    // comparison below.
    if (colon == std::string::npos || colon != name.size()) continue;
    if (!std::equal(name.begin(), name.end(), line.begin(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      continue;
    // Lines are split at the line feed, so the carriage return is still at the end of the value
    // and has to be trimmed with the spaces.
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    return value;
  }
  return std::nullopt;
}

HttpAnswer http_request(int port, const std::string& path, const std::string& method) {
  return http_request_to("127.0.0.1", port, path, method);
}

HttpAnswer http_request_to(const std::string& host, int port, const std::string& path, const std::string& method) {
  int fd = connect_to(host, port);
  if (fd < 0) return {};
  send_all(fd, method + " " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
                   "\r\nConnection: close\r\n\r\n");
  std::string buffer;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::size_t head_end = read_head(fd, buffer, deadline);
  if (head_end == std::string::npos) {
    close(fd);
    return {};
  }
  HttpAnswer a = parse_head(buffer.substr(0, head_end));
  // The last read for the head may have brought part of the body, or all of it.
  a.body = buffer.substr(head_end);
  // Without a Content-Length the target is npos, which no body reaches, so reading goes on until
  // the server closes, a second passes in silence or the ten seconds are up. A body cut short this
  // way is returned as it stands.
  std::size_t length = a.header("Content-Length") ? std::stoul(*a.header("Content-Length")) : std::string::npos;
  while (a.body.size() < length && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) break;
    char chunk[8192];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    a.body.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return a;
}

HttpAnswer http_request_with_host(int port, const std::string& path, const std::string& host_header) {
  int fd = connect_loopback(port);
  if (fd < 0) return {};
  std::string request = "GET " + path + " HTTP/1.1\r\n";
  if (!host_header.empty()) request += "Host: " + host_header + "\r\n";
  send_all(fd, request + "Connection: close\r\n\r\n");
  std::string buffer;
  std::size_t head_end = read_head(fd, buffer, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  // Reading stops with the head, so the body below holds just the bytes that arrived along with
  // it.
  close(fd);
  if (head_end == std::string::npos) return {};
  HttpAnswer a = parse_head(buffer.substr(0, head_end));
  a.body = buffer.substr(head_end);
  return a;
}

bool port_open(int port) { return port_open_at("127.0.0.1", port); }

bool port_open_at(const std::string& host, int port) {
  int fd = connect_to(host, port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

RawConnection::RawConnection(int port, const std::string& from) : fd(connect_to("127.0.0.1", port, from)) {}

RawConnection::~RawConnection() {
  if (fd >= 0) close(fd);
}

void RawConnection::send_bytes(const std::string& bytes) {
  if (fd >= 0) send_all(fd, bytes);
}

// A connection that was not made counts as ended. Data that arrives is thrown away, since only a
// recv result of zero or less tells of the end. The wait is clamped at 0 because poll takes a
// negative timeout as waiting forever.
bool RawConnection::ended(std::chrono::milliseconds within) {
  if (fd < 0) return true;
  auto deadline = std::chrono::steady_clock::now() + within;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) return false;
    char chunk[16384];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return true;  // the end, or a reset
  }
}

int Frame::close_code() const {
  if (payload.size() < 2) return 0;
  // Big-endian: bytes 0x03 0xE8 give 3 * 256 + 232 = 1000. The casts keep a byte such as 0xE8 from
  // being sign-extended where char is signed.
  return (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
}

std::string Frame::close_reason() const { return payload.size() > 2 ? payload.substr(2) : ""; }

WsOptions from_address(const std::string& address) {
  WsOptions o;
  o.from = address;
  return o;
}

WsOptions with_host_header(const std::string& host) {
  WsOptions o;
  o.host_header = host;
  return o;
}

// Packs the buffer size into a WsOptions through a lambda called on the spot, so that both
// constructors share one handshake.
WsClient::WsClient(int port, const std::string& path, const std::string& origin, int receive_buffer)
    : WsClient(port, path, origin, [receive_buffer] {
        WsOptions o;
        o.receive_buffer = receive_buffer;
        return o;
      }()) {}

// Does not throw when the connection is refused or no full head comes within ten seconds: the
// status then stays 0, which a test must check before relying on frames.
WsClient::WsClient(int port, const std::string& path, const std::string& origin, const WsOptions& options) {
  fd = connect_to("127.0.0.1", port, options.from, options.receive_buffer);
  if (fd < 0) return;
  const std::string host = options.host_header.empty() ? "127.0.0.1:" + std::to_string(port) : options.host_header;
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  if (!origin.empty()) request += "Origin: " + origin + "\r\n";
  send_all(fd, request + "\r\n");
  std::size_t head_end = read_head(fd, buffer, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  if (head_end == std::string::npos) return;
  answer = parse_head(buffer.substr(0, head_end));
  // The server may send its first frames right behind the head; they stay in the buffer for
  // receive.
  buffer.erase(0, head_end);
}

WsClient::~WsClient() {
  if (fd >= 0) close(fd);
}

void WsClient::send_frame(int opcode, const std::string& payload) {
  std::string frame;
  // The high bit marks the frame as final, so text (opcode 1) starts with 0x81. The opcode is not
  // limited to four bits: larger values reach the reserved bits too.
  frame += static_cast<char>(0x80 | opcode);
  std::size_t n = payload.size();
  // The length takes the shortest of three forms, with the mask bit set in its first byte: 5
  // becomes 0x85, and 300 becomes 0xFE 0x01 0x2C. From 65536 on, eight bytes follow, highest
  // first.
  if (n < 126) {
    frame += static_cast<char>(0x80 | n);
  } else if (n < 65536) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n & 0xff);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xff);
  }
  // The seed is fixed and the generator is shared by all clients in the process, so the same sends
  // in the same order use the same masks on each run.
  static std::mt19937 random(12345);
  char mask[4];
  for (char& m : mask) m = static_cast<char>(random());
  frame.append(mask, 4);
  for (std::size_t i = 0; i < n; ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  send_all(fd, frame);
}

void WsClient::send_text(const std::string& text) { send_frame(1, text); }

// Makes sure the buffer holds at least this many bytes in total, not this many more. It takes
// nothing out, and on failure what did arrive stays there.
bool WsClient::fill(std::size_t bytes, std::chrono::steady_clock::time_point deadline) {
  while (buffer.size() < bytes) {
    // Past the deadline it still takes what is there already (a zero wait reads without waiting).
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) return false;
    char chunk[16384];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    // An error such as a reset counts as closed as well as an orderly end; a mere timeout does not
    // set the flag.
    if (n <= 0) {
      peer_closed = true;
      return false;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// Nothing is removed from the buffer until the whole frame is there. When time runs out halfway,
// the next call parses the same frame again from its first byte and loses nothing.
std::optional<Frame> WsClient::receive(std::chrono::milliseconds within) {
  if (fd < 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + within;
  if (!fill(2, deadline)) return std::nullopt;
  auto byte = [this](std::size_t i) { return static_cast<unsigned char>(buffer[i]); };
  Frame f;
  // Only the opcode is kept, not the final bit, so the parts of a fragmented message come out as
  // separate frames, the later ones with opcode 0.
  f.opcode = byte(0) & 0x0f;
  // The mask bit is dropped and the payload is read as it stands, since servers send their frames
  // unmasked.
  std::size_t length = byte(1) & 0x7f;
  std::size_t at = 2;
  if (length == 126) {
    if (!fill(4, deadline)) return std::nullopt;
    length = (byte(2) << 8) | byte(3);
    at = 4;
  } else if (length == 127) {
    if (!fill(10, deadline)) return std::nullopt;
    length = 0;
    for (int i = 2; i < 10; ++i) length = (length << 8) | byte(static_cast<std::size_t>(i));
    at = 10;
  }
  if (!fill(at + length, deadline)) return std::nullopt;
  f.payload = buffer.substr(at, length);
  buffer.erase(0, at + length);
  return f;
}

// Frames that come before the close frame are taken from the buffer and dropped, so later calls
// cannot see them.
std::optional<Frame> WsClient::receive_close(std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<Frame> f = receive(left);
    if (!f) return std::nullopt;
    if (f->opcode == 8) return f;
  }
  return std::nullopt;
}

std::optional<std::string> WsClient::receive_text_containing(const std::string& text,
                                                             std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<Frame> f = receive(left);
    // A close frame ends the search and is used up by it: a receive_close afterwards will not find
    // it.
    if (!f || f->opcode == 8) return std::nullopt;
    if (f->opcode == 1 && f->payload.find(text) != std::string::npos) return f->payload;
  }
  return std::nullopt;
}

// Binds with port 0 so that the kernel picks a free port, then asks getsockname which one it was.
// The socket listens but nothing accepts from it.
TakenPort::TakenPort() {
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no loopback port to take: " + std::string(std::strerror(errno)));
  }
  number = ntohs(address.sin_port);
}

TakenPort::~TakenPort() {
  if (fd >= 0) close(fd);
}

std::string host_name_of_this_machine() {
  // Zeroed and filled to one byte less than its size, so the name is terminated even if it had to
  // be cut.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// Matches two views by socket inode: the links in /proc/self/fd tell which sockets this process
// holds, and the kernel's TCP tables tell which sockets listen and where.
std::vector<int> listening_ports_of_this_process() {
  std::set<std::string> inodes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor may be gone by the time its link is read; with the error code that entry is
    // skipped instead of throwing.
    std::error_code error;
    std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    // "socket:[12345]" has 14 characters: from index 8, 14 - 9 = 5 of them are the inode, "12345".
    if (!error && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::vector<int> ports;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state != "0A" || !inodes.count(inode)) continue;  // 0A: listening
      // The port is the hexadecimal part after the colon: "0100007F:1F90" gives 8080. The address
      // before it is not looked at.
      ports.push_back(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
    }
  }
  return ports;
}

}  // namespace kelvo::test
