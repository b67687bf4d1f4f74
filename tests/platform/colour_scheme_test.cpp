// The desktop's colour-scheme preference through a settings portal on a private session bus: a
// portal of each version, a change while the watch runs, no portal at all and one that never
// answers. The portal here is a small D-Bus service of the test's own (xdg-desktop-portal needs
// a desktop session); the bus, the connection and Tcl's event loop are all real.
#include "platform/colour_scheme.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <tcl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/session_bus.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;
using platform::ColourScheme;
using platform::ColourSchemeWatch;

const char* const settings_xml = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>)";

// Owns org.freedesktop.portal.Desktop and answers the Settings interface as a portal of a given
// version would: 2 has ReadOne, 1 only Read (the value wrapped in one more variant); silent takes
// every call and never answers.
class SettingsPortal {
 public:
  enum class Kind { version_2, version_1, silent };

  // Connects, registers the object and only then asks for the bus name, so a client that finds the
  // name owned also finds the Settings interface behind it. All of this happens on the test's
  // thread; the loop thread starts last, and calls that arrive earlier wait in context_ until it
  // runs.
  SettingsPortal(const std::string& address, Kind kind, std::uint32_t scheme)
      : kind_(kind), scheme_(scheme), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    // GDBus delivers an object's method calls to the context that is the thread default when the
    // object is registered. With context_ pushed first, on_call runs on the loop thread, so the
    // portal can answer while the test's thread is busy in Tcl's event loop.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    // A connection of its own instead of GIO's shared one, so the destructor can close it without
    // touching anyone else's. MESSAGE_BUS_CONNECTION makes GDBus say Hello to the bus, which must
    // come before RequestName.
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    check(error, "connecting the portal");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(settings_xml, &error);
    check(error, "the settings interface");
    static const GDBusInterfaceVTable vtable = {&SettingsPortal::on_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                                      node->interfaces[0], &vtable, this, nullptr, &error);
    // The registration keeps its own reference to the interface description. Releasing the node
    // before the check also covers the path where check throws.
    g_dbus_node_info_unref(node);
    check(error, "registering the portal object");
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4U /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    check(error, "RequestName");
    g_variant_unref(reply);
    // Pushing the context also made this thread its owner. The pop gives it up, so that
    // g_main_loop_run can take it on the other thread.
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] { g_main_loop_run(loop_); });
  }

  // The quit is handed to context_, and the join follows. After the join no on_call can run, so
  // held_ is read without a lock and the object, connection, loop and context can be taken down in
  // turn. Calls held by a silent portal are let go unanswered.
  ~SettingsPortal() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_dbus_connection_unregister_object(connection_, registration_);
    for (GDBusMethodInvocation* held : held_) g_object_unref(held);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  // The registered object and the loop thread both keep this object's address, so it must stay
  // where it was built.
  SettingsPortal(const SettingsPortal&) = delete;
  SettingsPortal& operator=(const SettingsPortal&) = delete;

  // The desktop's preference changes: the portal tells whoever listens.
  void change(std::uint32_t scheme) {
    // Sent from the test's thread, to every listener, since the destination is null. scheme_ keeps
    // its old value, so a Read after the change would still return the first preference: a new
    // value can only have come from the signal.
    GError* error = nullptr;
    g_dbus_connection_emit_signal(
        connection_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)), &error);
    check(error, "SettingChanged");
  }

  // Counts each Read or ReadOne that reached on_call, including those refused or left unanswered.
  // The lock is needed because the loop thread does the counting while the test reads.
  std::size_t calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // Takes over the error: the text is copied before g_error_free, as the message goes with it. A
  // null error means success.
  static void check(GError* error, const std::string& what) {
    if (error == nullptr) return;
    const std::string message = what + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error(message);
  }

  // Runs on the loop thread. GDBus itself refuses methods and argument types that settings_xml
  // does not list, so only Read and ReadOne with two strings get here. Each path either replies
  // once or, for the silent portal, keeps the call.
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer self) {
    auto* portal = static_cast<SettingsPortal*>(self);
    {
      const std::lock_guard lock(portal->mutex_);
      ++portal->calls_;
    }
    const char* space = nullptr;
    const char* key = nullptr;
    // "&s" lends pointers into parameters: nothing to free, but they are not to be kept after this
    // call.
    g_variant_get(parameters, "(&s&s)", &space, &key);
    const std::string name = method;
    // Tested before the method and the key, so a silent portal holds whatever it is asked.
    if (portal->kind_ == Kind::silent) {
      portal->held_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
      return;
    }
    // settings_xml lists ReadOne for both versions, so GDBus lets the call through and the older
    // portal has to refuse it here, with the error D-Bus uses for a method that does not exist.
    if (name == "ReadOne" && portal->kind_ == Kind::version_1) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 "No such method ReadOne");
      return;
    }
    if (std::string(space) != "org.freedesktop.appearance" || std::string(key) != "color-scheme") {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                 "Requested setting not found");
      return;
    }
    // For scheme 1, ReadOne answers (<uint32 1>) and Read answers (<<uint32 1>>): the "v" of the
    // reply adds one variant and Read adds another. The new values are floating, so each is taken
    // over by the one around it and needs no unref.
    GVariant* value = g_variant_new_uint32(portal->scheme_);
    if (name == "Read") value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }

  Kind kind_;
  std::uint32_t scheme_;
  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  std::vector<GDBusMethodInvocation*> held_;  // the silent portal's calls, never answered
  // Guards calls_ alone. kind_ and scheme_ do not change after construction, and held_ belongs to
  // the loop thread until it is joined.
  mutable std::mutex mutex_;
  std::size_t calls_ = 0;
  std::thread thread_;
};

// Turns Tcl's event loop (the watch's answers arrive through it) until pred holds or limit passes.
bool turn_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    // Looked at only after pred has failed, so a condition that comes true during the last turn
    // still counts.
    if (std::chrono::steady_clock::now() > end) return false;
    // DONT_WAIT keeps a quiet loop from blocking past the limit, and lets pred see changes that
    // raise no Tcl event, such as portal.calls(). The short sleep when nothing was handled avoids
    // a busy loop.
    if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Gives each test a private bus and points the process at it before any watch is made. Tests
// create their watch through watch(), which appends every reported scheme to heard in order; bus
// is declared after folder and so is destroyed first.
class ColourSchemeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Tcl_FindExecutable(nullptr); }  // Tcl's notifier, without an interpreter
  void SetUp() override {
    bus = std::make_unique<PrivateBus>(folder.path());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
  }

  std::unique_ptr<ColourSchemeWatch> watch() {
    return std::make_unique<ColourSchemeWatch>([this](ColourScheme scheme) { heard.push_back(scheme); });
  }

  TempFolder folder;
  std::unique_ptr<PrivateBus> bus;
  std::vector<ColourScheme> heard;
};

// Runs each case twice over: the first report must match the portal's answer, then a signal must
// bring a different one. For example, scheme 7 is first heard as no_preference, then change(1) is
// heard as prefer_dark.
TEST_F(ColourSchemeTest, EachPortalVersionGivesThePreferenceAndItsChanges) {
  struct Case {
    const char* why;
    SettingsPortal::Kind kind;
    std::uint32_t scheme;
    ColourScheme first;
  };
  const Case cases[] = {
      {"ReadOne of a current portal: dark", SettingsPortal::Kind::version_2, 1, ColourScheme::prefer_dark},
      {"ReadOne: light", SettingsPortal::Kind::version_2, 2, ColourScheme::prefer_light},
      {"ReadOne: no preference", SettingsPortal::Kind::version_2, 0, ColourScheme::no_preference},
      {"a portal before ReadOne: Read, one variant deeper", SettingsPortal::Kind::version_1, 1,
       ColourScheme::prefer_dark},
      {"a value of a later portal counts as no preference", SettingsPortal::Kind::version_2, 7,
       ColourScheme::no_preference},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The fixture lives through all cases, so the reports of the previous one have to go.
    heard.clear();
    // Made before the watch so that there is a portal to ask, and, being declared first, destroyed
    // after it.
    SettingsPortal portal(bus->address(), c.kind, c.scheme);
    auto watching = watch();
    // ASSERT, not EXPECT: front() below needs at least one entry.
    ASSERT_TRUE(turn_until([&] { return !heard.empty(); }));
    EXPECT_EQ(heard.front(), c.first);
    // The desktop switches while the watch runs: heard without asking again.
    const std::size_t asked = portal.calls();
    // Picks a value that differs from the first report in every case: dark changes to 2 (light),
    // light and no preference change to 1 (dark).
    portal.change(c.first == ColourScheme::prefer_dark ? 2 : 1);
    ASSERT_TRUE(turn_until([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard.back(),
              c.first == ColourScheme::prefer_dark ? ColourScheme::prefer_light : ColourScheme::prefer_dark);
    // An unchanged count shows that the new value was taken from the signal and not fetched by
    // another Read.
    EXPECT_EQ(portal.calls(), asked);
    EXPECT_FALSE(watching->ended());
  }
}

TEST_F(ColourSchemeTest, WithoutAPortalNothingIsHeardAndTheWatchLetsGo) {
  auto watching = watch();
  ASSERT_TRUE(turn_until([&] { return watching->ended(); }));
  // The predicate never holds, so this just turns the loop for 100 ms more, giving a late report
  // the chance to show up in heard.
  turn_until([] { return false; }, 100ms);
  EXPECT_TRUE(heard.empty());
}

TEST_F(ColourSchemeTest, WithoutASessionBusTheWatchLetsGo) {
  // Replaces the address set by SetUp with a socket path that does not exist; the next test's
  // SetUp sets it again.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvo-test-bus", 1);
  auto watching = watch();
  ASSERT_TRUE(turn_until([&] { return watching->ended(); }));
  EXPECT_TRUE(heard.empty());
}

TEST_F(ColourSchemeTest, APortalThatNeverAnswersHoldsNothingUp) {
  SettingsPortal portal(bus->address(), SettingsPortal::Kind::silent, 1);
  const auto before = std::chrono::steady_clock::now();
  auto watching = watch();
  // Waits until the request has really reached the portal, so that the watch is ended with a call
  // outstanding.
  ASSERT_TRUE(turn_until([&] { return portal.calls() == 1; }));
  // The event loop turns on while the call waits; ending the watch does not wait for the answer.
  watching.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_TRUE(heard.empty());
}

TEST_F(ColourSchemeTest, AStoppedBusHoldsNothingUp) {
  bus->pause();  // connections are taken by the kernel and never answered
  const auto before = std::chrono::steady_clock::now();
  auto watching = watch();
  // Gives the watch 200 ms of event loop to start on its connection before it is ended.
  turn_until([] { return false; }, 200ms);
  watching.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  // Only after the time is taken, so a running bus cannot help the watch to end.
  bus->resume();
  EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace kelvo::test
