// Desktop notifications end to end: a real notification daemon (dunst) on a private session bus,
// a server that never answers, and no bus at all.
#include "platform/notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/dunst.h"
#include "tests/platform/session_bus.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;
using platform::notifications_posted;
using platform::notify;

// Points the notifier at another session bus: it reads the address when it next connects.
void use_session_bus(const std::string& address) {
  platform::close_notifier();  // its thread reads the address when it connects
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

class NotifierWithDunst : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_unique<PrivateBus>(folder.path());
    dunst = std::make_unique<Dunst>(folder.path(), bus->address());
    use_session_bus(bus->address());
  }

  void TearDown() override { platform::close_notifier(); }

  // Closes notifications until `summary` is in the history; what was posted before it on the same
  // connection has then arrived too, since D-Bus keeps one sender's messages in order.
  std::vector<Dunst::Entry> history_through(const std::string& summary) {
    std::optional<std::vector<Dunst::Entry>> entries = dunst->history_through(summary);
    EXPECT_TRUE(entries) << "\"" << summary << "\" never arrived";
    return entries.value_or(std::vector<Dunst::Entry>{});
  }

  TempFolder folder;
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<Dunst> dunst;
};

TEST_F(NotifierWithDunst, EachNotificationArrivesOnceAsPlainText) {
  struct Case {
    const char* why;
    std::string title;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"the time-up notification", "Time Up:", "For Opening keynote"},
      {"markup in the message is shown as text", "Time Up:", "For <b>x</b> & <i>y</i>"},
      {"shell syntax is only text", "Time Up:", "For $(touch /tmp/kelvo-pwned) `id`; 'a' \"b\" | &&"},
      {"UTF-8 passes unchanged", "Zeit um:", "F\u00fcr \u201eBegr\u00fc\u00dfung\u201c \u2014 5\u2032"},
      {"an event without a title", "Time Up:", "For "},
      {"the title goes as it is", "Time <up> & away", "For Q&A"},
  };
  for (const auto& c : cases) notify(c.title, c.message);
  notify("kelvo-test-marker", "last");

  const auto entries = history_through("kelvo-test-marker");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    int arrived = 0;
    for (const auto& entry : entries) {
      if (entry.summary != c.title || markup_text(entry.body) != c.message) continue;
      ++arrived;
      EXPECT_EQ(entry.app_name, "Kelvo");
    }
    EXPECT_EQ(arrived, 1) << c.title << " / " << c.message;
  }
  EXPECT_EQ(entries.size(), cases.size() + 1);
}

class NotifierWithSilentServer : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_unique<PrivateBus>(folder.path());
    server = std::make_unique<SilentNotificationServer>(bus->address());
    use_session_bus(bus->address());
  }

  void TearDown() override {
    platform::close_notifier();
    server.reset();
  }

  TempFolder folder;
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<SilentNotificationServer> server;
};

// A server that does not render markup gets the text as it is: shown literally by dunst
// configured without markup, which then does not announce it.
TEST(NotifierWithDunstWithoutMarkup, SendsTheTextAsItIs) {
  TempFolder folder;
  PrivateBus bus(folder.path());
  Dunst dunst(folder.path(), bus.address(), Dunst::Markup::no);
  use_session_bus(bus.address());
  const std::vector<std::string> messages = {"For <b>x</b> & <i>y</i>", "For Q&A", "For a &lt; b"};
  for (const std::string& message : messages) notify("Time Up:", message);
  notify("kelvo-test-marker", "last");
  const std::optional<std::vector<Dunst::Entry>> entries = dunst.history_through("kelvo-test-marker");
  ASSERT_TRUE(entries);
  for (const std::string& message : messages) {
    int arrived = 0;
    for (const Dunst::Entry& entry : *entries) arrived += entry.summary == "Time Up:" && entry.body == message;
    EXPECT_EQ(arrived, 1) << message;
  }
  platform::close_notifier();
}

// The calls return although nothing ever answers, and they arrive without any main loop running
// here: GIO's own thread writes them.
TEST_F(NotifierWithSilentServer, PostsWithoutWaitingForAnAnswer) {
  const auto before = notifications_posted();
  for (int i = 0; i < 3; ++i) notify("Time Up:", "For <Talk> " + std::to_string(i));
  EXPECT_EQ(notifications_posted(), before + 3);

  ASSERT_TRUE(server->wait_for_calls(3));
  const auto calls = server->calls();
  ASSERT_EQ(calls.size(), 3U);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(calls[i].no_reply_expected);
    EXPECT_EQ(calls[i].app_name, "Kelvo");
    EXPECT_EQ(calls[i].replaces_id, 0U);
    EXPECT_EQ(calls[i].icon, "");
    EXPECT_EQ(calls[i].summary, "Time Up:");
    // This server does not know GetCapabilities, so it renders no markup: the text goes as it is.
    EXPECT_EQ(calls[i].body, "For <Talk> " + std::to_string(i));
    EXPECT_EQ(calls[i].actions, 0U);
    EXPECT_EQ(calls[i].hints, 0U);
    EXPECT_EQ(calls[i].timeout, -1);
  }
}

// The session bus goes away and comes back. Notifications reach the new bus although nothing
// iterates GLib's main context (Tk's event loop does not), and the process survives when something
// does (GIO raises SIGTERM there for a connection left to exit on close).
TEST_F(NotifierWithSilentServer, FindsTheBusAgainAfterItRestarts) {
  notify("Time Up:", "before");
  ASSERT_TRUE(server->wait_for_calls(1));

  server.reset();
  bus->stop();
  bus->start();
  server = std::make_unique<SilentNotificationServer>(bus->address());

  // Until the old connection is seen closed, a post goes to the dead socket; so post until one arrives.
  EXPECT_TRUE(poll_until([&] {
    notify("Time Up:", "after");
    return server->call_count() > 0;
  }));

  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  const auto arrived = server->call_count();
  notify("Time Up:", "still here");
  EXPECT_TRUE(server->wait_for_calls(arrived + 1));
}

// Leaving main ends GIO's sending thread with the process; what was queued must go out first.
TEST_F(NotifierWithSilentServer, APostJustBeforeExitArrives) {
  constexpr int runs = 20;
  for (int i = 0; i < runs; ++i) {
    ChildProcess child({KELVO_NOTIFY_AND_EXIT, "Time Up:", "run " + std::to_string(i)},
                       {{"DBUS_SESSION_BUS_ADDRESS", bus->address()}}, folder.path() / "child.log");
    ASSERT_TRUE(poll_until([&] { return !child.running(); })) << "the program did not end";
  }
  EXPECT_TRUE(server->wait_for_calls(runs));
  EXPECT_EQ(server->call_count(), std::size_t{runs});
}

// The body is escaped only for a server that names "body-markup" among its capabilities, which
// are asked once per connection.
TEST(NotifierCapabilities, MarkupIsEscapedOnlyWhereTheServerRendersIt) {
  using Answer = ServerCapabilities::Answer;
  struct Case {
    const char* why;
    ServerCapabilities capabilities;
    const char* body;  // what arrives for "For <b>Q&A</b>"
  };
  const std::vector<Case> cases = {
      {"announces body-markup", {Answer::names, {"actions", "body", "body-markup"}}, "For &lt;b&gt;Q&amp;A&lt;/b&gt;"},
      {"announces only body-markup", {Answer::names, {"body-markup"}}, "For &lt;b&gt;Q&amp;A&lt;/b&gt;"},
      {"announces other capabilities", {Answer::names, {"actions", "body", "body-hyperlinks"}}, "For <b>Q&A</b>"},
      {"announces nothing", {Answer::names, {}}, "For <b>Q&A</b>"},
      {"a name that only begins alike", {Answer::names, {"body-markup-x"}}, "For <b>Q&A</b>"},
      {"does not know the call", {Answer::unknown_method, {}}, "For <b>Q&A</b>"},
      {"never answers the call", {Answer::never, {}}, "For <b>Q&A</b>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempFolder folder;
    PrivateBus bus(folder.path());
    SilentNotificationServer server(bus.address(), c.capabilities);
    use_session_bus(bus.address());
    for (int i = 0; i < 3; ++i) notify("Time Up:", "For <b>Q&A</b>");
    ASSERT_TRUE(server.wait_for_calls(3));
    for (const auto& call : server.calls()) EXPECT_EQ(call.body, c.body);
    if (c.capabilities.answer == Answer::names) {
      notify("Time Up:", "later");
      ASSERT_TRUE(server.wait_for_calls(4));
      EXPECT_EQ(server.capability_queries(), 1u);
    }
    platform::close_notifier();
  }
}

// A bus that takes the connection and never answers: the daemon stopped (SIGSTOP), before or
// after the notifier connected, or a socket that answers nothing at all.
class NotifierWithStuckBus : public ::testing::Test {
 protected:
  void TearDown() override {
    if (bus) bus->resume();
    platform::close_notifier();
  }

  // notify and close_notifier return at once, however the bus hangs.
  void expect_prompt_returns() {
    for (int i = 0; i < 3; ++i) {
      const auto start = std::chrono::steady_clock::now();
      notify("Time Up:", "stuck " + std::to_string(i));
      EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << "notify waited";
    }
  }

  TempFolder folder;
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<SilentNotificationServer> server;
};

TEST_F(NotifierWithStuckBus, ASocketThatNeverAnswers) {
  DeafSocket deaf(folder.path() / "deaf");
  use_session_bus(deaf.address());
  const auto sent_before = platform::notifications_sent();
  expect_prompt_returns();
  EXPECT_TRUE(poll_until([&] { return deaf.connections() > 0; })) << "the notifier never tried";
  // An attempt that hangs is given up after a while, and another made for what waits.
  EXPECT_TRUE(poll_until([&] { return deaf.connections() > 1; }, 5s)) << "the hanging attempt was never given up";
  const auto start = std::chrono::steady_clock::now();
  platform::close_notifier();
  // Close gives the waiting notifications about a second, then drops them.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(platform::notifications_sent(), sent_before);
}

// Stopped before the notifier connects: what waits is posted once the daemon goes on within
// the few seconds a notification is kept, and dropped when it stays stopped longer.
TEST_F(NotifierWithStuckBus, ADaemonStoppedBeforeConnecting) {
  struct Case {
    const char* why;
    std::chrono::milliseconds stopped;
    bool arrives;
  };
  const Case cases[] = {
      {"going on while the connection is still being made", 1000ms, true},
      {"going on after that attempt was given up, within the notification's life", 3000ms, true},
      {"going on only after the notification's life", 7000ms, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::filesystem::path case_folder = folder.path() / std::to_string(++n);
    std::filesystem::create_directory(case_folder);
    bus = std::make_unique<PrivateBus>(case_folder);
    server = std::make_unique<SilentNotificationServer>(bus->address());
    use_session_bus(bus->address());
    bus->pause();
    const auto sent_before = platform::notifications_sent();
    expect_prompt_returns();
    std::this_thread::sleep_for(c.stopped);
    bus->resume();
    notify("kelvo-test-marker", "after");
    ASSERT_TRUE(poll_until([&] {
      for (const auto& call : server->calls())
        if (call.summary == "kelvo-test-marker") return true;
      return false;
    })) << "the bus was not used again";
    std::size_t stuck = 0;
    for (const auto& call : server->calls()) stuck += call.body.rfind("stuck ", 0) == 0;
    EXPECT_EQ(stuck, c.arrives ? 3u : 0u);
    EXPECT_EQ(platform::notifications_sent() - sent_before, c.arrives ? 4u : 1u);
    platform::close_notifier();
    server.reset();
    bus.reset();
  }
}

// Connected, then the daemon stops: what is posted goes into the socket and arrives when the
// daemon goes on.
TEST_F(NotifierWithStuckBus, ADaemonStoppedAfterConnecting) {
  bus = std::make_unique<PrivateBus>(folder.path());
  server = std::make_unique<SilentNotificationServer>(bus->address());
  use_session_bus(bus->address());
  notify("Time Up:", "first");
  ASSERT_TRUE(server->wait_for_calls(1));
  bus->pause();
  expect_prompt_returns();
  std::this_thread::sleep_for(1500ms);
  bus->resume();
  ASSERT_TRUE(server->wait_for_calls(4));
  const auto calls = server->calls();
  EXPECT_EQ(calls.size(), 4u);
  for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].body, "stuck " + std::to_string(i - 1));
}

// While the bus hangs, only the newest few notifications wait; they arrive in order.
TEST_F(NotifierWithStuckBus, OnlyTheNewestFewWait) {
  bus = std::make_unique<PrivateBus>(folder.path());
  server = std::make_unique<SilentNotificationServer>(bus->address());
  use_session_bus(bus->address());
  bus->pause();
  for (int i = 0; i < 50; ++i) notify("Time Up:", std::to_string(i));
  std::this_thread::sleep_for(500ms);
  bus->resume();
  ASSERT_TRUE(server->wait_for_calls(8));
  std::this_thread::sleep_for(300ms);  // nothing more comes
  std::vector<std::string> bodies;
  for (const auto& call : server->calls()) bodies.push_back(call.body);
  EXPECT_EQ(bodies, (std::vector<std::string>{"42", "43", "44", "45", "46", "47", "48", "49"}));
}

// A program that quits while the bus hangs still ends at once.
TEST_F(NotifierWithStuckBus, AProgramQuittingWhileTheBusHangsEnds) {
  DeafSocket deaf(folder.path() / "deaf");
  bus = std::make_unique<PrivateBus>(folder.path());
  bus->pause();
  for (const std::string& address : {deaf.address(), bus->address()}) {
    SCOPED_TRACE(address);
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child({KELVO_NOTIFY_AND_EXIT, "Time Up:", "quitting"}, {{"DBUS_SESSION_BUS_ADDRESS", address}},
                       folder.path() / "child.log");
    ASSERT_TRUE(poll_until([&] { return !child.running(); })) << "the program did not end";
    EXPECT_EQ(child.exit_status(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  }
}

class NotifierWithoutBus : public ::testing::Test {
 protected:
  void TearDown() override { platform::close_notifier(); }
  TempFolder folder;
};

TEST_F(NotifierWithoutBus, PostsNothingAndReturns) {
  struct Case {
    const char* why;
    std::string address;
  };
  const std::vector<Case> cases = {
      {"no socket at the address", "unix:path=" + (folder.path() / "no-bus").string()},
      {"not an address at all", "kelvo:nonsense"},
      {"an empty address", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    use_session_bus(c.address);
    const auto before = platform::notifications_sent();
    for (int i = 0; i < 3; ++i) notify("Time Up:", "For Opening keynote");
    platform::close_notifier();
    EXPECT_EQ(platform::notifications_sent(), before);
  }
}

}  // namespace
}  // namespace kelvo::test
