// OSC as the Settings tab's "Control from other devices" frame sets it: off at first, entries
// refused with their reason, a port in use said plainly, the settings kept in the store, and the
// main window's schedules run by name from oscsend.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "app/main_window.h"
#include "tests/app/app_test_support.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

// A UDP port on this computer, held open while this lives.
class HeldPort {
 public:
  // Port 0 in the bind lets the kernel choose a free port, and getsockname reads back which one it
  // was. The socket stays open afterwards, so the port remains taken until the destructor runs.
  HeldPort() : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) ADD_FAILURE() << "no loopback port";
    socklen_t size = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    port = ntohs(at.sin_port);
  }
  ~HeldPort() { ::close(fd); }
  // The descriptor has one owner: a copy would close the same number a second time, by when it may
  // belong to another socket.
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  int fd;
  int port = 0;
};

// The temporary is destroyed once its port has been copied out, so the caller gets a number whose
// socket is already closed and can be bound again. Nothing reserves the number after that.
int free_port() { return HeldPort().port; }

// One OSC message without arguments from a socket bound to from, to the port at to.
void send_from(const char* from, const char* to, int port, const std::string& address) {
  // Binding fixes the source address, which is what the receiver checks against its allowed
  // senders; the source port is left to the kernel.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &at.sin_addr);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) ADD_FAILURE() << "cannot bind " << from;
  std::string packet = address;
  // At least one NUL is added even when the length is already a multiple of four, as OSC strings
  // must end in one: "/kelvo/next" goes from 11 bytes to 12, while a text of 12 would go to 16.
  do packet.push_back('\0');
  while (packet.size() % 4 != 0);
  // An empty type tag string, which says there are no arguments. The explicit length keeps the
  // three NULs, where the constructor without it would stop at the first.
  packet += std::string(",\0\0\0", 4);
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, to, &dest.sin_addr);
  ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
  ::close(fd);
}

class RemoteSettings : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    // Both events belong to one schedule, in this order: the tests count on "Day one" opening at
    // Welcome and on a single /kelvo/next reaching Talk.
    store->add("Welcome", 2, "Day one");
    store->add("Talk", 10, "Day one");
  }
  // The settings panel is asked for first, its result unused, because the pointer from
  // remote_panel() is dereferenced without a check.
  app::RemoteControlPanel& panel() {
    window->settings_panel();
    return *window->remote_panel();
  }
  // Reads the rows afresh on each call, so a test sees what is in the store now and not what the
  // panel holds. A setting never written has no key, which differs from one stored as an empty
  // text.
  std::map<std::string, std::string> stored() {
    std::map<std::string, std::string> found;
    for (const SettingRecord& row : store->view_settings()) found[row.settings.display()] = row.settings_val.display();
    return found;
  }
};

TEST_F(RemoteSettings, EntriesThatCannotBeUsedAreRefusedWithTheirReasonAndNothingIsStored) {
  open();
  app::RemoteControlPanel& p = panel();
  EXPECT_EQ(p.status(), "Off.");
  EXPECT_FALSE(window->remote_control()->on());
  struct Case {
    const char* port;
    const char* allowed;
    const char* targets;
    const char* said;
  };
  // Each case spoils one entry and leaves the others valid or empty, so the message can only come
  // from that entry: 300 is above an octet's 255, /40 above a prefix's 32, and five targets are
  // one over the limit.
  const Case cases[] = {
      {"0", "", "", "Not changed: The port is a whole number from 1 to 65535."},
      {"port", "", "", "Not changed: The port is a whole number from 1 to 65535."},
      {"8392", "192.168.1.300", "",
       "Not changed: \"192.168.1.300\" is not an address or a range of them (as 192.168.1.20 or 192.168.1.0/24)."},
      {"8392", "10.0.0.0/40", "",
       "Not changed: \"10.0.0.0/40\" is not an address or a range of them (as "
       "192.168.1.20 or 192.168.1.0/24)."},
      {"8392", "", "mixer.lan:9000",
       "Not changed: \"mixer.lan:9000\" is not an address and port (as 192.168.1.30:9000)."},
      {"8392", "", "127.0.0.1:1, 127.0.0.1:2, 127.0.0.1:3, 127.0.0.1:4, 127.0.0.1:5",
       "Not changed: At most four feedback targets."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    p.choose(true, app::OSC_THIS_COMPUTER, c.port, c.allowed, c.targets);
    EXPECT_EQ(p.status(), c.said);
    EXPECT_FALSE(window->remote_control()->on());
    // Even the on switch, which was valid in each case, must not be written when another entry is
    // refused.
    EXPECT_EQ(stored().count("osc_on"), 0u);
  }
}

TEST_F(RemoteSettings, APortInUseIsSaidPlainly) {
  open();
  const HeldPort held;
  // The entries themselves are valid, so this gets as far as opening the socket; the status then
  // begins with "Off:" and not with "Not changed:".
  panel().choose(true, app::OSC_THIS_COMPUTER, std::to_string(held.port), "", "");
  EXPECT_EQ(panel().status(), "Off: Port " + std::to_string(held.port) + " is in use.");
  EXPECT_FALSE(window->remote_control()->on());
}

TEST_F(RemoteSettings, OnItIsKeptInTheStoreAndRunsASchedulesTimerByName) {
  open();
  const int port = free_port();
  panel().choose(true, app::OSC_THIS_COMPUTER, std::to_string(port), "127.0.0.1, 10.1.0.0/16", "127.0.0.1:9");
  EXPECT_EQ(panel().status(), "On, port " + std::to_string(port) + ".");
  EXPECT_EQ(panel().refused(), "Nothing refused.");
  std::map<std::string, std::string> s = stored();
  EXPECT_EQ(s["osc_on"], "Yes");
  EXPECT_EQ(s["osc_port"], std::to_string(port));
  EXPECT_EQ(s["osc_allowed"], "127.0.0.1, 10.1.0.0/16");
  EXPECT_EQ(s["osc_targets"], "127.0.0.1:9");
  // A failed ASSERT here leaves only the lambda, not the test. Exit code 0 means no more than that
  // the packet was sent, so each call is followed by a wait for its effect.
  auto oscsend = [&](const std::vector<std::string>& words) {
    std::vector<std::string> argv{"oscsend", "127.0.0.1", std::to_string(port)};
    argv.insert(argv.end(), words.begin(), words.end());
    ASSERT_EQ(run_program(argv), 0);
  };

  oscsend({"/kelvo/run", "s", "No such day"});
  // The count runs on through the test, from 1 to 5. Waiting for each new value before sending
  // again ties the "last" text to the packet just sent.
  ASSERT_TRUE(pump_until([&] { return window->remote_control()->refusals().count == 1; }, 10s));
  EXPECT_EQ(panel().refused(),
            "1 refused; the last: No schedule “No such day” with an event. /kelvo/run from 127.0.0.1");

  oscsend({"/kelvo/run", "s", "Day one"});
  // timer() is null until a schedule has been run, hence the check before its member is read.
  ASSERT_TRUE(pump_until([&] { return window->timer() && window->timer()->timer_exists; }, 10s));
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Welcome");
  // The timer takes the commands, and a second run is refused while it is open.
  oscsend({"/kelvo/next"});
  EXPECT_TRUE(pump_until([&] { return TimerScreenOne::event_title->get() == "Talk"; }, 10s));
  oscsend({"/kelvo/run", "s", "Day one"});
  ASSERT_TRUE(pump_until([&] { return window->remote_control()->refusals().count == 2; }, 10s));
  EXPECT_EQ(panel().refused(),
            "2 refused; the last: A timer is open already: close it first. /kelvo/run from 127.0.0.1");
  oscsend({"/kelvo/nxt"});
  ASSERT_TRUE(pump_until([&] { return window->remote_control()->refusals().count == 3; }, 10s));
  EXPECT_EQ(panel().refused(), "3 refused; the last: Unknown address /kelvo/nxt from 127.0.0.1");
  oscsend({"/kelvo/next", "s", "now"});
  ASSERT_TRUE(pump_until([&] { return window->remote_control()->refusals().count == 4; }, 10s));
  EXPECT_EQ(panel().refused(), "4 refused; the last: Wrong type (\"s\") for /kelvo/next from 127.0.0.1");
  send_from("127.0.0.2", "127.0.0.1", port, "/kelvo/previous");  // outside the senders listed
  ASSERT_TRUE(pump_until([&] { return window->remote_control()->refusals().count == 5; }, 10s));
  EXPECT_EQ(panel().refused(), "5 refused; the last: Sender not allowed: from 127.0.0.2");
  // Had the refused /kelvo/previous been acted on, the title would be back at Welcome.
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Talk");

  // Another window on the same file starts with OSC as stored.
  app::RemoteControl again(*store, interp(), {}, {});
  // No choose() was called on this second object, so equal settings can only have come from the
  // store.
  EXPECT_EQ(again.settings(), window->remote_control()->settings());
}

// "The local network" listens on every address of this computer, "This computer only" on
// 127.0.0.1 alone (127.0.0.2 stands for another address: it is this computer's, but not that one).
TEST_F(RemoteSettings, TheLocalNetworkIsHeardOnEveryAddressThisComputerOnlyOnItsOwnAlone) {
  open();
  const int port = free_port();
  panel().choose(true, app::OSC_LOCAL_NETWORK, std::to_string(port), "127.0.0.0/8", "");
  ASSERT_TRUE(window->remote_control()->on()) << panel().status();
  ASSERT_EQ(window->run_schedule("Day one"), "");
  send_from("127.0.0.2", "127.0.0.2", port, "/kelvo/next");
  EXPECT_TRUE(pump_until([&] { return TimerScreenOne::event_title->get() == "Talk"; }, 10s));

  panel().choose(true, app::OSC_THIS_COMPUTER, std::to_string(port), "127.0.0.0/8", "");
  ASSERT_TRUE(window->remote_control()->on()) << panel().status();
  send_from("127.0.0.2", "127.0.0.2", port, "/kelvo/previous");  // reaches no socket
  send_from("127.0.0.1", "127.0.0.1", port, "/kelvo/nxt");       // after it, refused and counted
  // A packet that arrives nowhere leaves nothing to wait for, so the unknown address sent after it
  // serves as a marker: once that is counted, an earlier /kelvo/previous would have been handled
  // too, and the title would read Welcome.
  ASSERT_TRUE(pump_until([&] { return window->remote_control()->refusals().count == 1; }, 10s));
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Talk");
}

}  // namespace
}  // namespace kelvo::test
