// Desktop notifications end to end: a real notification daemon (dunst) on a private session bus,
// a server that never answers, and no bus at all.
#include "platform/notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// What a server that renders markup shows for `body`, or nullopt when the body holds any markup
// element (or is not well-formed markup).
std::optional<std::string> shown_text(const std::string& body) {
  struct Reading {
    std::string text;
    int elements = 0;
  } reading;
  static const GMarkupParser parser = {
      [](GMarkupParseContext*, const char*, const char**, const char**, gpointer data, GError**) {
        ++static_cast<Reading*>(data)->elements;
      },
      nullptr,
      [](GMarkupParseContext*, const char* text, gsize length, gpointer data, GError**) {
        static_cast<Reading*>(data)->text.append(text, length);
      },
      nullptr, nullptr};
  GMarkupParseContext* context = g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &reading, nullptr);
  const std::string document = "<markup>" + body + "</markup>";
  const bool parsed = g_markup_parse_context_parse(context, document.c_str(), -1, nullptr) &&
                      g_markup_parse_context_end_parse(context, nullptr);
  g_markup_parse_context_free(context);
  if (!parsed || reading.elements != 1) return std::nullopt;
  return reading.text;
}

// dunst on the given bus, reading no user configuration.
class Dunst {
 public:
  struct Entry {
    std::string app_name;
    std::string summary;
    std::string body;
  };

  Dunst(const std::filesystem::path& folder, const std::string& address) : queries(address) {
    if (std::getenv("DISPLAY") == nullptr) throw std::runtime_error("dunst needs an X display: set DISPLAY");
    // Identical notifications would be stacked into one, hiding a duplicate.
    std::ofstream(folder / "dunstrc") << "[global]\n    stack_duplicates = false\n    history_length = 100\n";
    daemon = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dunst", "-config", (folder / "dunstrc").string()},
        ChildProcess::Environment{{"DBUS_SESSION_BUS_ADDRESS", address}}, folder / "dunst.log");
    const bool ready = poll_until(
        [this] { return !daemon->running() || queries.name_has_owner("org.freedesktop.Notifications"); });
    if (!ready || !daemon->running()) throw std::runtime_error("dunst did not start: " + daemon->log_text());
  }

  // Closes every shown notification, which moves it into the history (dunstctl close-all).
  void close_all() { call("NotificationCloseAll", nullptr); }

  // Closed notifications, newest first (what dunstctl history prints).
  std::vector<Entry> history() {
    GVariant* reply = call("NotificationListHistory", G_VARIANT_TYPE("(aa{sv})"));
    std::vector<Entry> entries;
    GVariant* list = g_variant_get_child_value(reply, 0);
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
      GVariant* dict = g_variant_get_child_value(list, i);
      const char *app_name = "", *summary = "", *body = "";
      g_variant_lookup(dict, "appname", "&s", &app_name);
      g_variant_lookup(dict, "summary", "&s", &summary);
      g_variant_lookup(dict, "body", "&s", &body);
      entries.push_back({app_name, summary, body});
      g_variant_unref(dict);
    }
    g_variant_unref(list);
    g_variant_unref(reply);
    return entries;
  }

 private:
  GVariant* call(const char* method, const GVariantType* reply_type) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(queries.get(), "org.freedesktop.Notifications",
                                                  "/org/freedesktop/Notifications", "org.dunstproject.cmd0", method,
                                                  nullptr, reply_type, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (error != nullptr) {
      const std::string message = std::string(method) + ": " + error->message;
      g_error_free(error);
      throw std::runtime_error(message);
    }
    if (reply_type == nullptr) {
      g_variant_unref(reply);
      return nullptr;
    }
    return reply;
  }

  BusConnection queries;
  std::unique_ptr<ChildProcess> daemon;
};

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
    std::vector<Dunst::Entry> entries;
    const bool seen = poll_until([&] {
      dunst->close_all();
      entries = dunst->history();
      for (const auto& entry : entries)
        if (entry.summary == summary) return true;
      return false;
    });
    EXPECT_TRUE(seen) << "\"" << summary << "\" never arrived";
    return entries;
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
      if (entry.summary != c.title || shown_text(entry.body) != c.message) continue;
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
