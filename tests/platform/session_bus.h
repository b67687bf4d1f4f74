// Real D-Bus parts for the notification tests and benchmark: a private session bus, a
// notification server that never answers, and the child processes behind them. No GoogleTest
// here (the benchmark uses it too): failures throw std::runtime_error.
#pragma once

#include <gio/gio.h>

#include <sys/types.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/store_files.h"

namespace kelvo::test {

// How long a call of the tests' own to a daemon that is not stopped may take to be answered:
// long enough for a machine as busy as any, a deadline only for a daemon that hangs.
constexpr int bus_call_limit_ms = 60000;

// Checks pred every few milliseconds until it holds or limit passes; returns whether it held.
bool poll_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10));

using TempFolder = TempDir;

// Daemons and other programs: the one child-process helper of every test executable.
using ChildProcess = Child;

// A dbus-daemon of our own on a socket in `folder`, without service activation, so nothing
// starts by itself when a name is called.
class PrivateBus {
 public:
  explicit PrivateBus(const std::filesystem::path& folder);
  const std::string& address() const noexcept { return bus_address; }
  // Ends the daemon and removes its socket; start() brings up a new one at the same address.
  void stop() noexcept;
  void start();
  // Stops the daemon where it is (SIGSTOP), as a hung bus: connections are taken by the kernel
  // and then never answered; resume() lets it go on (SIGCONT).
  void pause() noexcept;
  void resume() noexcept;

 private:
  std::filesystem::path folder;
  std::string bus_address;
  std::unique_ptr<ChildProcess> daemon;
};

// A connection of our own to the bus at `address` (closed and released on destruction).
class BusConnection {
 public:
  explicit BusConnection(const std::string& address);
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;
  GDBusConnection* get() const noexcept { return connection; }
  bool name_has_owner(const std::string& name) const;

 private:
  GDBusConnection* connection = nullptr;
};

// A socket at a path that takes every connection and never sends a byte, as a bus address that
// leads to a program that hangs.
class DeafSocket {
 public:
  explicit DeafSocket(const std::filesystem::path& path);
  ~DeafSocket();
  DeafSocket(const DeafSocket&) = delete;
  DeafSocket& operator=(const DeafSocket&) = delete;
  const std::string& address() const noexcept { return socket_address; }
  std::size_t connections() const noexcept { return accepted; }

 private:
  std::string socket_address;
  int listener = -1;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> accepted{0};
  std::vector<int> clients;  // held open, never read or written
  std::thread thread;
};

// How a notification server meets GetCapabilities: not offered (D-Bus answers "unknown method"
// at once), offered and never answered, or answered with these names.
struct ServerCapabilities {
  enum class Answer { unknown_method, never, names } answer = Answer::unknown_method;
  std::vector<std::string> names;
};

// Owns org.freedesktop.Notifications and records every call, but never answers a Notify, like a
// server that hangs.
class SilentNotificationServer {
 public:
  using Capabilities = ServerCapabilities;

  struct Call {
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string icon;
    std::string summary;
    std::string body;
    std::size_t actions = 0;
    std::size_t hints = 0;
    std::int32_t timeout = 0;
    bool no_reply_expected = false;
  };

  explicit SilentNotificationServer(const std::string& address, Capabilities capabilities = {});
  ~SilentNotificationServer();
  SilentNotificationServer(const SilentNotificationServer&) = delete;
  SilentNotificationServer& operator=(const SilentNotificationServer&) = delete;

  std::size_t call_count() const;
  std::size_t capability_queries() const;
  std::vector<Call> calls() const;
  // Waits (at most limit) until at least n calls arrived; returns whether they did.
  bool wait_for_calls(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // From now on only counts calls (the benchmark sends hundreds of thousands).
  void forget_calls();

 private:
  static void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  void release() noexcept;

  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<Call> received;
  std::size_t count = 0;
  std::size_t queries = 0;
  bool keep_calls = true;
  Capabilities answer_capabilities;

  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  guint registration = 0;
  std::thread thread;
};

}  // namespace kelvo::test
