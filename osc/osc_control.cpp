/*
 * Receives OSC messages over UDP as commands for the attached timer, and sends that timer's state
 * to the configured targets. Tcl's event loop calls readable when a packet waits; read_packets
 * takes it from the socket, and take_packet checks the sender, decodes the message with liblo and
 * acts on its address. Whatever is turned down goes through refuse, whose count also tells
 * read_packets whether a packet was taken. In the other direction the object sits at the head of
 * the timer's observer chain, sends the state on each change and passes the call to the observer
 * it displaced.
 */
#include "osc/osc_control.h"

#include <arpa/inet.h>
#include <fcntl.h>
// For the types only: liblo is opened when OSC is first turned on (Library below).
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <tcl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/shared_library.h"
#include "runtimer/run_commands.h"
#include "runtimer/timer_screen_one.h"
#include "share/timer_sharing.h"
#include "tk/interp.h"
#include "tk/text.h"

namespace kelvo::osc {

struct OscControl::Library {
  // Declared first because members are initialised in order, and the functions below are taken
  // from this library.
  platform::SharedLibrary lo{"liblo.so.7"};
  KELVO_LIBRARY_FUNCTION(lo, lo_message_deserialise);
  KELVO_LIBRARY_FUNCTION(lo, lo_message_get_types);
  KELVO_LIBRARY_FUNCTION(lo, lo_message_get_argv);
  KELVO_LIBRARY_FUNCTION(lo, lo_message_free);
  KELVO_LIBRARY_FUNCTION(lo, lo_message_new);
  KELVO_LIBRARY_FUNCTION(lo, lo_message_add_int32);
  KELVO_LIBRARY_FUNCTION(lo, lo_message_add_string);
  KELVO_LIBRARY_FUNCTION(lo, lo_message_serialise);
};

namespace {

constexpr std::uint32_t loopback_network = 0x7f000000;  // 127.0.0.0/8
constexpr std::uint32_t loopback_mask = 0xff000000;

std::optional<std::uint32_t> parse_address(std::string_view text) {
  if (text == "localhost") return INADDR_LOOPBACK;
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const auto digits = static_cast<std::size_t>(end - text.data());
    // The digit limit refuses "0001", which the value limit alone would let through; 256 fails on
    // its value.
    if (error != std::errc() || digits == 0 || digits > 3 || value > 255) return std::nullopt;
    address = address << 8 | value;
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

std::string address_text(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xff) + "." +
         std::to_string(address >> 8 & 0xff) + "." + std::to_string(address & 0xff);
}

// A button's argument: a control surface sends 1 on the press and 0 on the release, as an int,
// a float or OSC's true and false.
enum class Press { none, press, release, wrong };
Press press_of(const char* types, lo_arg** argv) {
  const std::string_view t = types;
  if (t.empty()) return Press::press;
  if (t.size() != 1) return Press::wrong;
  // argv[0] is a union, so the type tag decides which member may be read; true and false carry no
  // data at all.
  switch (t.front()) {
    case LO_INT32: return argv[0]->i != 0 ? Press::press : Press::release;
    case LO_FLOAT: return argv[0]->f != 0 ? Press::press : Press::release;
    case LO_DOUBLE: return argv[0]->d != 0 ? Press::press : Press::release;
    case LO_TRUE: return Press::press;
    case LO_FALSE: return Press::release;
    default: return Press::wrong;
  }
}

// Whole minutes from an int or a float (rounded); 1 without an argument.
std::optional<long> minutes_of(const char* types, lo_arg** argv) {
  const std::string_view t = types;
  if (t.empty()) return 1;
  if (t.size() != 1) return std::nullopt;
  switch (t.front()) {
    case LO_INT32: return argv[0]->i;
    // lround has no defined result for infinity or NaN, so those are turned away first. Halves
    // round away from zero: 2.5 becomes 3.
    case LO_FLOAT: return std::isfinite(argv[0]->f) ? std::optional<long>(std::lround(argv[0]->f)) : std::nullopt;
    case LO_DOUBLE: return std::isfinite(argv[0]->d) ? std::optional<long>(std::lround(argv[0]->d)) : std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<std::string> text_of(const char* types, lo_arg** argv) {
  const std::string_view t = types;
  if (t != "s" && t != "S") return std::nullopt;
  // The member s is the first character of text lying inside the message, so its address is the
  // whole string. It is copied because the message is freed when take_packet returns.
  return std::string(&argv[0]->s);
}

constexpr long most_minutes = 600;  // in one command: more is a slip of the fader

}  // namespace

std::optional<AddressRange> parse_range(std::string_view text) {
  const std::size_t slash = text.find('/');
  std::optional<std::uint32_t> address = parse_address(text.substr(0, slash));
  // A range must be given in numbers, though parse_address itself accepts localhost.
  if (!address || text.substr(0, slash) == "localhost") return std::nullopt;
  int bits = 32;
  if (slash != std::string_view::npos) {
    const std::string_view b = text.substr(slash + 1);
    auto [end, error] = std::from_chars(b.data(), b.data() + b.size(), bits);
    if (b.empty() || error != std::errc() || end != b.data() + b.size() || bits < 0 || bits > 32) return std::nullopt;
  }
  // Shifting a 32-bit number by 32 is undefined, so /0 has its own case: a zero mask, which
  // matches every address. /24 gives 0xFFFFFF00.
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return AddressRange{*address & mask, mask};
}

std::optional<Target> parse_target(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::optional<std::uint32_t> address = parse_address(text.substr(0, colon));
  const std::string_view p = text.substr(colon + 1);
  int port = 0;
  auto [end, error] = std::from_chars(p.data(), p.data() + p.size(), port);
  // Both from_chars' error and its end are checked, so "80x" is refused as well as "x"; 1 and
  // 65535 are the outermost ports accepted.
  if (!address || p.empty() || error != std::errc() || end != p.data() + p.size() || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return Target{*address, port};
}

// Each entry holds either a number, sent as an int32, or a text. Ninety seconds into overtime,
// remaining is -90; a timer with no value for behind reports 0.
std::vector<FeedbackValue> feedback_of(const share::TimerState& s) {
  // In overtime the seconds are those past the end: negative, as a count of what remains.
  const int remaining = s.time_up ? -s.seconds : s.seconds;
  return {
      {"/kelvo/time", std::nullopt, s.time_text},
      {"/kelvo/remaining", remaining, {}},
      {"/kelvo/title", std::nullopt, s.title},
      {"/kelvo/next", std::nullopt, s.next},
      {"/kelvo/stage", std::nullopt, s.stage},
      {"/kelvo/behind", static_cast<int>(s.behind_seconds.value_or(0)), {}},
      {"/kelvo/message", std::nullopt, s.message},
  };
}

OscControl::OscControl(tk::Interp& interp, const Options& options, RunSchedule run_schedule)
    : interp_(interp), options_(options), run_schedule_(std::move(run_schedule)), buffer_(max_packet + 1) {
  // The library comes before the sockets, so a failure here leaves nothing to close. From there on
  // each failing path closes them itself, as the destructor does not run when a constructor
  // throws.
  try {
    lo_ = std::make_unique<Library>();
  } catch (const platform::LibraryError& e) {
    throw OscError(std::string("OSC needs liblo: ") + e.what());
  }
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  out_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket_ < 0 || out_ < 0) {
    // The text is taken before the close calls, which may change errno.
    const std::string why = std::strerror(errno);
    if (socket_ >= 0) ::close(socket_);
    if (out_ >= 0) ::close(out_);
    throw OscError("No UDP socket: " + why);
  }
  // Room for a burst while the event loop is busy elsewhere: packets past it would be lost.
  const int room = 1 << 20;
  ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  // Only the receiving socket is bound to the configured port; out_ gets a port from the system at
  // its first send.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(options_.port));
  at.sin_addr.s_addr = htonl(options_.local_network ? INADDR_ANY : INADDR_LOOPBACK);
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    // Kept because closing the sockets may overwrite errno before it is tested.
    const int error = errno;
    ::close(socket_);
    ::close(out_);
    if (error == EADDRINUSE) throw OscError("Port " + std::to_string(options_.port) + " is in use.");
    throw OscError("Port " + std::to_string(options_.port) + " could not be opened: " + std::strerror(error));
  }
  // Asks for the port really bound: with 0 in the options the system chooses one, and port_ holds
  // that choice.
  socklen_t size = sizeof at;
  ::getsockname(socket_, reinterpret_cast<sockaddr*>(&at), &size);
  port_ = ntohs(at.sin_port);
  // Comes last, when nothing after it can throw; Tcl keeps this pointer until the destructor
  // removes the handler.
  Tcl_CreateFileHandler(socket_, TCL_READABLE, &OscControl::readable, this);
}

OscControl::~OscControl() {
  // Removed before the socket closes, so Tcl does not go on watching a descriptor number that may
  // be given out again.
  Tcl_DeleteFileHandler(socket_);
  ::close(socket_);
  ::close(out_);
  // Unhooks only while this object is still the head of the chain; another observer put in front
  // is left in place.
  if (timer_ && timer_->observer == this) timer_->observer = next_;
}

void OscControl::attach(TimerScreenOne& timer) {
  // Moving to another timer gives the former one back the observer it had before.
  if (timer_ && timer_ != &timer && timer_->observer == this) timer_->observer = next_;
  // Attaching twice to the same timer must not store this object as its own successor, or
  // shown_changed would call itself without end.
  if (timer.observer != this) next_ = timer.observer;
  timer_ = &timer;
  timer.observer = this;
  send(share::timer_state(timer));
}

void OscControl::shown_changed() {
  if (timer_) send(share::timer_state(*timer_));
  if (next_) next_->shown_changed();
}

void OscControl::timer_gone() noexcept {
  // Copied first because next_ is cleared before the send, while the next observer must still be
  // told at the end.
  TimerObserver* next = next_;
  timer_ = nullptr;
  next_ = nullptr;
  try {
    send(share::TimerState{});
  } catch (const std::exception&) {
    // Out of memory for the messages: the surfaces keep the last state until the next timer.
  }
  if (next) next->timer_gone();
}

bool OscControl::allowed(std::uint32_t sender) const {
  if (options_.allowed.empty()) return (sender & loopback_mask) == loopback_network;
  for (const AddressRange& range : options_.allowed) {
    if (range.contains(sender)) return true;
  }
  return false;
}

void OscControl::refuse(std::string why) {
  // Counted before the callback, so on_refusal already sees the new count and reason.
  ++refusals_.count;
  refusals_.last = std::move(why);
  if (on_refusal) on_refusal();
}

void OscControl::send(const share::TimerState& state) {
  if (options_.targets.empty()) return;
  for (const FeedbackValue& value : feedback_of(state)) {
    lo_message m = lo_->lo_message_new();
    if (!m) return;
    if (value.number) {
      lo_->lo_message_add_int32(m, *value.number);
    } else {
      lo_->lo_message_add_string(m, value.text.c_str());
    }
    std::size_t size = 0;
    // A null buffer makes liblo allocate the packet. It is separate from the message, which can be
    // freed at once, and serves every target before it is released.
    void* packet = lo_->lo_message_serialise(m, value.address.c_str(), nullptr, &size);
    lo_->lo_message_free(m);
    if (!packet) return;
    for (const Target& target : options_.targets) {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<std::uint16_t>(target.port));
      to.sin_addr.s_addr = htonl(target.address);
      // Never waits: a full buffer or an unreachable target loses this one, the next follows.
      ::sendto(out_, packet, size, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    std::free(packet);  // NOLINT(cppcoreguidelines-no-malloc): liblo allocates it with malloc
  }
}

void OscControl::readable(void* data, int) {
  auto* self = static_cast<OscControl*>(data);
  // An exception must not travel through Tcl's C code, which called this function, so it ends
  // here.
  try {
    self->read_packets();
  } catch (const std::exception& e) {
    // Reported as any failing Tk callback is; the next packet is still read.
    Tcl_SetObjResult(self->interp_.raw(), Tcl_NewStringObj(e.what(), -1));
    Tcl_BackgroundException(self->interp_.raw(), TCL_ERROR);
  }
}

void OscControl::read_packets() {
  // The socket stays readable while packets wait: the rest are read in a later turn, in order.
  // A turn ends after the first packet taken (a command costs milliseconds: a tick due waits
  // for one at most), or once refusals have taken the slice.
  const auto start = std::chrono::steady_clock::now();
  do {
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t got = ::recvfrom(socket_, buffer_.data(), buffer_.size(), MSG_TRUNC | MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &size);
    // No packet waiting, or a failed read: control goes back to the event loop either way.
    if (got < 0) return;
    const std::uint32_t sender = ntohl(from.sin_addr.s_addr);
    // With MSG_TRUNC the result is the packet's real length even where the buffer was shorter, so
    // an oversized one shows here. The continue goes to the loop's time check, so a stream of them
    // cannot hold the turn.
    if (static_cast<std::size_t>(got) > max_packet) {
      refuse("Too large (" + std::to_string(got) + " bytes) from " + address_text(sender));
      continue;
    }
    const long refused = refusals_.count;
    take_packet(buffer_.data(), static_cast<std::size_t>(got), sender);
    // An unchanged count means the packet was accepted, which includes a button release that did
    // nothing.
    if (refusals_.count == refused) return;
  } while (std::chrono::steady_clock::now() - start < slice);
}

void OscControl::take_packet(const void* data, std::size_t size, std::uint32_t sender) {
  const std::string from = " from " + address_text(sender);
  // Comes before any look at the contents, so a packet from another sender never reaches liblo.
  if (!allowed(sender)) {
    refuse("Sender not allowed:" + from);
    return;
  }
  // The marker is seven characters and a zero byte, eight in all; the size test keeps the
  // comparison inside the packet.
  if (size >= 8 && std::memcmp(data, "#bundle", 8) == 0) {
    refuse("A bundle (send single messages)" + from);
    return;
  }
  // liblo reads the copy, and checks every length, pad and type tag against the size.
  std::vector<unsigned char> packet(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
  int result = 0;
  lo_message m = size > 0 ? lo_->lo_message_deserialise(packet.data(), size, &result) : nullptr;
  if (!m) {
    refuse("Not an OSC message" + from);
    return;
  }
  // Frees the message on every return below. types and argv point into it and must not be used
  // beyond this function.
  std::unique_ptr<std::remove_pointer_t<lo_message>, decltype(lo_->lo_message_free)> owned(m, lo_->lo_message_free);
  // An OSC message begins with its address, ended by a zero byte; strnlen keeps the search within
  // the packet.
  const std::string address(reinterpret_cast<const char*>(packet.data()), ::strnlen(reinterpret_cast<const char*>(packet.data()), size));
  const char* types = lo_->lo_message_get_types(m);
  lo_arg** argv = lo_->lo_message_get_argv(m);
  const std::string said = address + from;
  using runtimer::RunCommand;

  struct Button {
    std::string_view address;
    RunCommand command;
  };
  constexpr std::array<Button, 5> buttons{{{"/kelvo/next", RunCommand::next},
                                           {"/kelvo/previous", RunCommand::previous},
                                           {"/kelvo/pause", RunCommand::pause},
                                           {"/kelvo/resume", RunCommand::resume},
                                           {"/kelvo/toggle", RunCommand::toggle}}};
  for (const Button& b : buttons) {
    // Whole addresses are compared, so OSC patterns with wildcards match no button.
    if (address != b.address) continue;
    const Press press = press_of(types, argv);
    if (press == Press::wrong) return refuse("Wrong type (\"" + std::string(types) + "\") for " + said);
    if (press == Press::release) return;  // the button let go: its press acted
    if (!timer_ || !timer_->timer_exists) return refuse("No timer is open: " + said);
    timer_->run_command(b.command);  // refused in the table's words on the status line, as any key
    return;
  }
  if (address == "/kelvo/add" || address == "/kelvo/subtract") {
    std::optional<long> minutes = minutes_of(types, argv);
    // The limit applies after rounding: 600.4 passes as 600, 600.5 becomes 601 and is refused.
    // Negative values are refused since the address already gives the direction.
    if (!minutes || *minutes < 0 || *minutes > most_minutes) {
      return refuse("Wrong type or value (\"" + std::string(types) + "\") for " + said);
    }
    if (*minutes == 0) return;  // a release, or nothing to change
    if (!timer_ || !timer_->timer_exists) return refuse("No timer is open: " + said);
    // The range check above makes the cast to int exact; /kelvo/subtract with 5 passes -5.
    share::adjust_minutes(*timer_, interp_, address == "/kelvo/add" ? static_cast<int>(*minutes)
                                                                     : -static_cast<int>(*minutes));
    return;
  }
  if (address == "/kelvo/message") {
    std::optional<std::string> text = text_of(types, argv);
    if (!text) return refuse("Wrong type (\"" + std::string(types) + "\") for " + said);
    // Text that shown_text would alter is refused rather than shown changed.
    if (tk::shown_text(*text) != *text) return refuse("Not UTF-8: " + said);
    if (!timer_ || !timer_->timer_exists || !timer_->message) return refuse("No timer is open: " + said);
    // An empty text takes the message down. One that does not fit is refused, and the message now
    // showing stays.
    if (text->empty()) {
      timer_->message->clear();
    } else if (!timer_->message->shows_whole(*text)) {
      return refuse(std::string(runtimer::message_too_long) + ": " + said);
    } else {
      timer_->message->show(*text);
    }
    // Sends the new state to the targets and tells the next observer, just as a change from the
    // timer does.
    shown_changed();
    return;
  }
  if (address == "/kelvo/run") {
    std::optional<std::string> name = text_of(types, argv);
    if (!name) return refuse("Wrong type (\"" + std::string(types) + "\") for " + said);
    if (tk::shown_text(*name) != *name) return refuse("Not UTF-8: " + said);
    // The callback answers with an empty string when it accepts the name, else with the reason. No
    // open timer is needed here, unlike for the other commands.
    const std::string refusal = run_schedule_ ? run_schedule_(*name) : "Nothing here runs a schedule.";
    if (!refusal.empty()) refuse(refusal + " " + said);
    return;
  }
  // Each branch above returns, so only an address that matched none arrives here.
  refuse("Unknown address " + said);
}

}  // namespace kelvo::osc
