// Desktop notifications end to end: a real notification daemon (dunst) on a private session bus,
// a server that never answers, and no bus at all.
#include "platform/notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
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
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  platform::close_notifier();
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
    EXPECT_EQ(calls[i].body, "For &lt;Talk&gt; " + std::to_string(i));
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
    const auto before = notifications_posted();
    for (int i = 0; i < 3; ++i) notify("Time Up:", "For Opening keynote");
    EXPECT_EQ(notifications_posted(), before);
  }
}

}  // namespace
}  // namespace kelvo::test
