// A schedule timer run over OSC by liblo's own command-line clients: oscsend's commands against
// what the windows show, oscdump's copy of the feedback against the timer's snapshot, and the
// packets that are refused and counted, never acted on.
#include "osc/osc_control.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "share/timer_sharing.h"
#include "tests/runtimer/timer_fixture.h"
#include "tests/support/child_process.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

// OSC's padded string: the text, a NUL, then NULs to a multiple of four bytes.
std::string osc_string(const std::string& text) {
  std::string s = text;
  s.push_back('\0');
  while (s.size() % 4 != 0) s.push_back('\0');
  return s;
}
std::string osc_packet(const std::string& address, const std::string& types = "", const std::string& args = "") {
  return osc_string(address) + osc_string("," + types) + args;
}

// A UDP socket of the test's own, bound to a chosen loopback address.
class Sender {
 public:
  explicit Sender(const char* from = "127.0.0.1") : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &at.sin_addr);
    bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
  }
  ~Sender() { ::close(fd); }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  void send(int port, const std::string& packet) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  int fd;
  bool bound = false;
};

int free_udp_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) ADD_FAILURE() << "no loopback port";
  socklen_t size = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
  ::close(fd);
  return ntohs(at.sin_port);
}

// A feedback value as oscdump prints it, without its time tag: /kelvo/time s "01:00".
std::string dumped(const osc::FeedbackValue& v) {
  if (v.number) return v.address + " i " + std::to_string(*v.number);
  return v.address + " s \"" + v.text + "\"";
}

class Osc : public RunTimerTest {
 protected:
  void TearDown() override {
    control.reset();
    RunTimerTest::TearDown();
  }
  osc::OscControl& start(osc::Options o = {}) {
    o.port = 0;
    control.emplace(interp(), o, [this](const std::string& name) {
      asked_to_run.push_back(name);
      return std::string(runtimer::timer_open_already);
    });
    return *control;
  }
  // As a control surface's user would type it.
  void oscsend(const std::vector<std::string>& words) {
    std::vector<std::string> argv{"oscsend", "127.0.0.1", std::to_string(control->port())};
    argv.insert(argv.end(), words.begin(), words.end());
    ASSERT_EQ(run_program(argv), 0);
  }
  // oscsend, then the event loop until what it asked for shows.
  void expect_shows(const std::vector<std::string>& words, const std::function<bool()>& shown) {
    SCOPED_TRACE(words.front());
    oscsend(words);
    EXPECT_TRUE(pump_until(shown, 10s)) << "the time shows " << TimerScreenOne::time_str->get() << ", notice "
                                        << control->attached()->brief_notice() << ", refused "
                                        << control->refusals().last;
  }

  std::optional<osc::OscControl> control;
  std::vector<std::string> asked_to_run;
};

TEST_F(Osc, CommandsFromOscsendRunTheTimerAsItsKeysWould) {
  TimerScreenOne& t = open({{"Welcome", 3}, {"Talk", 5}, {"Close", 2}});
  start().attach(t);
  auto title = [] { return TimerScreenOne::event_title->get(); };

  expect_shows({"/kelvo/next"}, [&] { return title() == "Talk"; });
  expect_shows({"/kelvo/previous", "i", "1"}, [&] { return title() == "Welcome"; });
  expect_shows({"/kelvo/pause"}, [&] { return t.pause_value; });
  // Paused, no tick counts: the minutes are those the next tick shows.
  const int left = t.event_time;
  expect_shows({"/kelvo/add", "i", "2"}, [&] { return t.event_time == left + 120; });
  expect_shows({"/kelvo/subtract", "f", "1.4"}, [&] { return t.event_time == left + 60; });
  expect_shows({"/kelvo/add"}, [&] { return t.event_time == left + 120; });
  expect_shows({"/kelvo/resume", "f", "1.0"}, [&] { return !t.pause_value; });
  expect_shows({"/kelvo/toggle"}, [&] { return t.pause_value; });
  expect_shows({"/kelvo/toggle", "T"}, [&] { return !t.pause_value; });
  expect_shows({"/kelvo/message", "s", "Wrap up"}, [&] { return t.message && t.message->text() == "Wrap up"; });
  expect_shows({"/kelvo/message", "s", ""}, [&] { return t.message && !t.message->shown(); });

  // A button's release (0) does nothing; the next press acts, once.
  oscsend({"/kelvo/next", "i", "0"});
  expect_shows({"/kelvo/next", "f", "1"}, [&] { return title() == "Talk"; });
  EXPECT_EQ(t.index, 1);
  // The control window's table refuses in its own words, on its status line.
  expect_shows({"/kelvo/resume"}, [&] { return t.brief_notice() == "Not paused."; });
  EXPECT_EQ(control->refusals().count, 0);

  // /kelvo/run asks the host, which refuses while this timer is open: counted, with its words.
  oscsend({"/kelvo/run", "s", "Morning"});
  EXPECT_TRUE(pump_until([&] { return control->refusals().count == 1; }, 10s));
  EXPECT_EQ(asked_to_run, std::vector<std::string>{"Morning"});
  EXPECT_EQ(control->refusals().last, std::string(runtimer::timer_open_already) + " /kelvo/run from 127.0.0.1");
}

TEST_F(Osc, FeedbackReachesOscdumpAsTheWindowsShowIt) {
  const int port = free_udp_port();
  const std::filesystem::path dump = folder.path() / "dump.txt";
  Child oscdump({"oscdump", "-L", std::to_string(port)}, {}, dump);
  ASSERT_TRUE(oscdump.started());

  TimerScreenOne& t = open({{"Welcome", 3}, {"Talk", 5}});
  t.show_stages({.warning_at = 170, .danger_at = 160});
  osc::Options o;
  o.targets = {*osc::parse_target("127.0.0.1:" + std::to_string(port))};
  start(o);
  auto dumped_text = [&] {
    std::ifstream in(dump);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // What the surface holds once the last change reached it: the snapshot's values, each line.
  auto surface_shows = [&](const share::TimerState& state) {
    return pump_until(
        [&] {
          const std::string text = dumped_text();
          for (const osc::FeedbackValue& v : osc::feedback_of(state)) {
            if (text.find(dumped(v)) == std::string::npos) return false;
          }
          return true;
        },
        10s);
  };
  // oscdump listens from some moment after its start: the first snapshot is sent until it shows.
  ASSERT_TRUE(pump_until(
      [&] {
        control->attach(t);
        return dumped_text().find("/kelvo/title s \"Welcome\"") != std::string::npos;
      },
      10s))
      << oscdump.log_text();
  EXPECT_TRUE(surface_shows(share::timer_state(t)));
  const std::string first = dumped_text();
  EXPECT_NE(first.find("/kelvo/time s \"03:00\""), std::string::npos) << first;
  EXPECT_NE(first.find("/kelvo/next s \"NEXT: Talk\""), std::string::npos) << first;
  EXPECT_NE(first.find("/kelvo/stage s \"counting\""), std::string::npos) << first;
  EXPECT_NE(first.find("/kelvo/message s \"\""), std::string::npos) << first;

  count_ticks(12);  // 02:48 on the windows
  EXPECT_EQ(share::timer_state(t).stage, "warning");
  EXPECT_TRUE(surface_shows(share::timer_state(t))) << dumped_text();
  EXPECT_NE(dumped_text().find("/kelvo/stage s \"warning\""), std::string::npos);
  count_ticks(10);
  EXPECT_EQ(share::timer_state(t).stage, "danger");
  EXPECT_TRUE(surface_shows(share::timer_state(t)));
  t.run_command(runtimer::RunCommand::pause);
  EXPECT_EQ(share::timer_state(t).stage, "paused");
  EXPECT_TRUE(surface_shows(share::timer_state(t)));
  t.run_command(runtimer::RunCommand::resume);
  count_ticks(200);  // past the three minutes: overtime
  const share::TimerState over = share::timer_state(t);
  EXPECT_EQ(over.stage, "time up");
  EXPECT_LT(osc::feedback_of(over)[1].number.value_or(0), 0);  // remaining, negative in overtime
  EXPECT_TRUE(surface_shows(over)) << dumped_text();
  oscdump.stop();
}

TEST_F(Osc, BadPacketsAreIgnoredAndCountedWithTheirReason) {
  TimerScreenOne& t = open({{"Welcome", 3}, {"Talk", 5}});
  osc::Options o;
  o.allowed = {*osc::parse_range("127.0.0.1")};
  start(o).attach(t);
  const Sender other("127.0.0.2");
  ASSERT_TRUE(other.bound);
  const Sender local;
  std::string bundle = osc_string("#bundle") + std::string("\xff\xff\xff\xff\0\0\0\0", 8);
  const std::string next = osc_packet("/kelvo/next");
  bundle += std::string("\0\0\0", 3) + static_cast<char>(next.size()) + next;
  struct Case {
    const char* name;
    std::vector<std::string> oscsend;  // else the packet, from the sender
    std::string packet;
    const Sender* sender;
    const char* why;  // the start of the refusal
  };
  const Case cases[] = {
      {"a text to a button", {"/kelvo/next", "s", "now"}, {}, nullptr, "Wrong type (\"s\") for /kelvo/next"},
      {"an unknown address", {"/kelvo/nxt"}, {}, nullptr, "Unknown address /kelvo/nxt from 127.0.0.1"},
      {"text minutes", {"/kelvo/add", "s", "two"}, {}, nullptr, "Wrong type or value (\"s\") for /kelvo/add"},
      {"negative minutes", {"/kelvo/subtract", "i", "-3"}, {}, nullptr, "Wrong type or value (\"i\")"},
      {"a number as message", {"/kelvo/message", "i", "3"}, {}, nullptr, "Wrong type (\"i\") for /kelvo/message"},
      {"two arguments", {"/kelvo/pause", "ii", "1", "1"}, {}, nullptr, "Wrong type (\"ii\")"},
      {"a sender not allowed", {}, next, &other, "Sender not allowed: from 127.0.0.2"},
      {"a cut type tag", {}, osc_string("/kelvo/next") + ",s", &local, "Not an OSC message from 127.0.0.1"},
      {"a string without its end", {}, osc_packet("/kelvo/message", "s", "abcd"), &local, "Not an OSC message"},
      {"no address", {}, std::string("kelvo\0\0\0", 8), &local, "Not an OSC message"},
      {"a bundle for later", {}, bundle, &local, "A bundle"},
      {"too large", {}, osc_packet("/kelvo/message", "s", osc_string(std::string(5000, 'a'))), &local, "Too large"},
      {"not UTF-8", {}, osc_packet("/kelvo/message", "s", osc_string("\xff\xfe")), &local, "Not UTF-8"},
  };
  long count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sender) {
      c.sender->send(control->port(), c.packet);
    } else {
      oscsend(c.oscsend);
    }
    ++count;
    ASSERT_TRUE(pump_until([&] { return control->refusals().count >= count; }, 10s));
    EXPECT_EQ(control->refusals().count, count);
    EXPECT_EQ(control->refusals().last.rfind(c.why, 0), 0u) << control->refusals().last;
  }
  // Nothing acted on: a last good command shows the timer where it began.
  expect_shows({"/kelvo/pause"}, [&] { return t.pause_value; });
  EXPECT_EQ(t.index, 0);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "03:00");
  EXPECT_FALSE(t.message && t.message->shown());
}

TEST_F(Osc, ABurstOfNextIsAppliedInOrderNeverSkippedNorDoubled) {
  std::vector<Entry> events;
  for (int i = 0; i < 40; ++i) events.push_back({"Event " + std::to_string(i), 1});
  TimerScreenOne& t = open(events);
  start().attach(t);
  const Sender local;
  std::vector<std::string> titles;
  struct Recorder final : TimerObserver {
    std::vector<std::string>* titles;
    void shown_changed() override {
      const std::string title = TimerScreenOne::event_title->get();
      if (titles->empty() || titles->back() != title) titles->push_back(title);
    }
    void timer_gone() noexcept override {}
  } recorder;
  recorder.titles = &titles;
  t.observer = &recorder;
  control->attach(t);  // before the recorder, which it tells of each change
  for (int i = 0; i < 30; ++i) local.send(control->port(), osc_packet("/kelvo/next"));
  local.send(control->port(), osc_packet("/kelvo/pause"));
  ASSERT_TRUE(pump_until([&] { return t.pause_value; }, 10s));
  EXPECT_EQ(t.index, 30);
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Event 30");
  std::vector<std::string> expected;
  for (int i = 1; i <= 30; ++i) expected.push_back("Event " + std::to_string(i));
  EXPECT_EQ(titles, expected);
  EXPECT_EQ(control->refusals().count, 0);
  control.reset();  // gives the timer back to the recorder, which goes now
  t.observer = nullptr;
}

// The parser under generated input (run under the sanitizers by scripts/test.sh): the good
// packets of every address cut, bit-flipped and given other type tags, bundles with time tags
// in the future, random bytes, and packets past the largest read. Those that cannot be a command
// are refused and counted once each; none crashes, and the timer still answers after.
TEST_F(Osc, GeneratedPacketsNeverCrashAndThoseThatCannotBeCommandsAreRefusedOnce) {
  TimerScreenOne& t = open({{"Welcome", 5}, {"Talk", 5}, {"Panel", 5}, {"Break", 5}, {"Close", 5}});
  start().attach(t);
  const std::uint32_t local = INADDR_LOOPBACK;
  auto int32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const std::vector<std::string> good{
      osc_packet("/kelvo/next"),
      osc_packet("/kelvo/previous", "i", int32(1)),
      osc_packet("/kelvo/toggle", "f", int32(0x3f800000)),  // 1.0
      osc_packet("/kelvo/add", "i", int32(2)),
      osc_packet("/kelvo/subtract", "f", int32(0x3fc00000)),  // 1.5
      osc_packet("/kelvo/message", "s", osc_string("Wrap up")),
      osc_packet("/kelvo/run", "s", osc_string("Morning")),
  };
  std::mt19937 random(2029);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::string type_letters = "ifsbhtdScmTFNI[]rX\xff";
  long refused_expected = 0;
  // Each packet that cannot be a command: refused, and counted once.
  auto refused_once = [&](const std::string& packet, const char* kind) {
    const long before = control->refusals().count;
    control->take_packet(packet.data(), packet.size(), local);
    ++refused_expected;
    EXPECT_EQ(control->refusals().count, before + 1) << kind << ": " << control->refusals().last;
  };
  // Any other: acted on or refused, at most one count.
  auto taken = [&](const std::string& packet) {
    const long before = control->refusals().count;
    control->take_packet(packet.data(), packet.size(), local);
    EXPECT_LE(control->refusals().count, before + 1);
  };

  for (int i = 0; i < 3000; ++i) {
    const std::string& base = good[pick(good.size())];
    std::string p = base;
    switch (i % 6) {
      case 0: {  // cut anywhere before its end, the type tag's end included
        const std::size_t address_end = base.find(',');
        p = base.substr(0, address_end + 1 + pick(base.find('\0', address_end) - address_end));
        refused_once(p, "a cut type tag");
        continue;
      }
      case 1:  // cut anywhere
        p.resize(pick(base.size()));
        break;
      case 2:  // bits flipped
        for (int n = 1 + static_cast<int>(pick(4)); n > 0; --n) p[pick(p.size())] ^= static_cast<char>(1 << pick(8));
        break;
      case 3: {  // other type tags, their arguments as they were (too few, too many, blobs of any length)
        std::string types;
        for (std::size_t n = pick(6); n > 0; --n) types += type_letters[pick(type_letters.size())];
        const std::size_t address_end = base.find(',');
        const std::size_t args_at = (base.find('\0', address_end) / 4 + 1) * 4;
        p = base.substr(0, address_end) + osc_string("," + types) + base.substr(args_at) +
            int32(static_cast<std::uint32_t>(random()));
        break;
      }
      case 4: {  // a bundle for the next hour, or nested, or cut: none is run later
        const std::uint32_t seconds = static_cast<std::uint32_t>(std::time(nullptr)) + 2208988800U + 3600;
        std::string bundle = osc_string("#bundle") + int32(seconds) + int32(static_cast<std::uint32_t>(random()));
        for (std::size_t n = 1 + pick(3); n > 0; --n) {
          const std::string element =
              pick(4) == 0 ? osc_string("#bundle") + int32(seconds) + int32(0) + int32(4) + osc_packet("/kelvo/next")
                           : good[pick(good.size())];
          bundle += int32(static_cast<std::uint32_t>(pick(5) == 0 ? random() : element.size())) + element;
        }
        if (pick(3) == 0) bundle.resize(8 + pick(bundle.size() - 8));
        refused_once(bundle, "a bundle");
        continue;
      }
      default: {  // random bytes, never an address of ours
        p.assign(pick(200), '\0');
        for (char& c : p) c = static_cast<char>(random());
        if (p.rfind("#bundle", 0) == 0 || p.rfind("/kelvo/", 0) == 0) p[0] = 'x';
        refused_once(p, "random bytes");
        continue;
      }
    }
    taken(p);
  }
  // Past the largest read, through the socket: refused unread.
  const Sender sender;
  const long before = control->refusals().count;
  for (std::size_t size : {osc::max_packet + 1, std::size_t{20000}, std::size_t{65000}}) {
    sender.send(control->port(), osc_packet("/kelvo/message", "s", osc_string(std::string(size, 'a'))));
  }
  ASSERT_TRUE(pump_until([&] { return control->refusals().count == before + 3; }, 10s));
  EXPECT_EQ(control->refusals().last.rfind("Too large (65024 bytes) from 127.0.0.1", 0), 0u)
      << control->refusals().last;
  EXPECT_GE(control->refusals().count, refused_expected + 3);

  // Still answering: the timer open, and a good command acts.
  ASSERT_TRUE(t.timer_exists);
  control->take_packet(good[5].data(), good[5].size(), local);
  EXPECT_TRUE(t.message && t.message->text() == "Wrap up");
}

TEST(OscAddresses, RangesAndTargetsAsTyped) {
  EXPECT_TRUE(osc::parse_range("192.168.1.0/24")->contains(0xc0a801fe));
  EXPECT_FALSE(osc::parse_range("192.168.1.0/24")->contains(0xc0a802fe));
  EXPECT_TRUE(osc::parse_range("10.1.2.3")->contains(0x0a010203));
  EXPECT_FALSE(osc::parse_range("10.1.2.3")->contains(0x0a010204));
  EXPECT_TRUE(osc::parse_range("0.0.0.0/0")->contains(0x01020304));
  for (const char* bad : {"", "10.1.2", "10.1.2.3.4", "10.1.2.256", "10.1.2.3/33", "10.1.2.3/", "a.b.c.d", "localhost",
                          "10.1.2.3 ", "10..2.3"}) {
    EXPECT_FALSE(osc::parse_range(bad)) << bad;
  }
  EXPECT_EQ(osc::parse_target("192.168.1.30:9000")->port, 9000);
  EXPECT_EQ(osc::parse_target("localhost:9000")->address, 0x7f000001u);
  for (const char* bad :
       {"192.168.1.30", "192.168.1.30:", "192.168.1.30:0", "192.168.1.30:70000", "host.lan:9000", ":9000"}) {
    EXPECT_FALSE(osc::parse_target(bad)) << bad;
  }
}

}  // namespace
}  // namespace kelvo::test
