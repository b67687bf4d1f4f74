// The schedule timer run from a control surface over OSC (UDP): commands in on a socket the Tk
// event loop watches, run as the control window's keys and buttons would, and what the windows
// show sent back to up to four feedback targets on each change and each second. liblo reads and
// writes the packets; it is opened when OSC is first turned on, not at every start.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/timer_observer.h"
#include "share/timer_state.h"

namespace kelvo {

class TimerScreenOne;

namespace tk {
class Interp;
}

namespace osc {

inline constexpr int default_port = 8392;
inline constexpr std::size_t max_targets = 4;
inline constexpr std::size_t max_packet = 4096;  // bytes; a larger packet is refused unread

// IPv4 addresses in host byte order.
struct AddressRange {
  std::uint32_t network = 0;
  std::uint32_t mask = 0;
  bool contains(std::uint32_t address) const { return (address & mask) == network; }
};
// "192.168.1.20" or "192.168.1.0/24"; nothing for anything else.
std::optional<AddressRange> parse_range(std::string_view text);

struct Target {
  std::uint32_t address = 0;
  int port = 0;
};
// "192.168.1.30:9000" or "localhost:9000" (a name would need a look-up that can wait on the
// network: only addresses are taken); nothing for anything else.
std::optional<Target> parse_target(std::string_view text);

struct Options {
  bool local_network = false;  // false: only this computer can reach the port
  int port = default_port;     // 0: any free port (port() says which)
  std::vector<AddressRange> allowed;  // the senders obeyed; none: this computer only
  std::vector<Target> targets;        // at most max_targets
};

// Why a packet was ignored, counted in Refusals.
struct Refusals {
  long count = 0;
  std::string last;  // "Unknown address /kelvo/nxt from 127.0.0.1", "" before the first
};

// Opening a schedule's timer for /kelvo/run: "" when it opened, else why not.
using RunSchedule = std::function<std::string(const std::string& schedule)>;

// The port could not be opened ("Port 8392 is in use."), or liblo is missing.
class OscError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The feedback of one snapshot, address and argument, in the order it is sent.
struct FeedbackValue {
  std::string address;
  std::optional<int> number;  // an int32 argument, else the text as a string argument
  std::string text;
  bool operator==(const FeedbackValue&) const = default;
};
std::vector<FeedbackValue> feedback_of(const share::TimerState& state);

class OscControl final : public TimerObserver {
 public:
  // Opens the port and watches it from the event loop of interp. Throws OscError.
  OscControl(tk::Interp& interp, const Options& options, RunSchedule run_schedule);
  ~OscControl();  // gives the timer back to the observer before it; never throws
  OscControl(const OscControl&) = delete;
  OscControl& operator=(const OscControl&) = delete;

  // Takes commands for this timer and sends what it shows, as its observer, passing the news on
  // to the observer it had before.
  void attach(TimerScreenOne& timer);
  TimerScreenOne* attached() const { return timer_; }
  void shown_changed() override;
  void timer_gone() noexcept override;

  int port() const { return port_; }
  const Refusals& refusals() const { return refusals_; }
  // Told after each refusal (the Settings line shows it).
  std::function<void()> on_refusal;

  // One packet from sender, as the socket would hand it over: acted on or refused.
  void take_packet(const void* data, std::size_t size, std::uint32_t sender);

  // The longest the packets waiting are read for at one time, before the event loop (the
  // timer's ticks, the windows' keys) gets its turn again; a packet taken ends the turn sooner.
  static constexpr std::chrono::milliseconds slice{5};

 private:
  struct Library;
  static void readable(void* data, int mask);
  void read_packets();
  void refuse(std::string why);
  void send(const share::TimerState& state);
  bool allowed(std::uint32_t sender) const;

  tk::Interp& interp_;
  Options options_;
  RunSchedule run_schedule_;
  std::unique_ptr<Library> lo_;
  int socket_ = -1;  // listening
  int out_ = -1;     // sending, never waiting
  int port_ = 0;
  TimerScreenOne* timer_ = nullptr;
  TimerObserver* next_ = nullptr;  // the timer's observer before this one
  Refusals refusals_;
  std::vector<unsigned char> buffer_;
};

}  // namespace osc
}  // namespace kelvo
