// The time-up notification, read back from a real notification daemon (dunst) on a private bus.
#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/notifier.h"
#include "tests/platform/session_bus.h"
#include "tests/runtimer/timer_fixture.h"

namespace kelvo::test {
namespace {

struct Shown {
  std::string summary, body;
};

// dunst on its own bus, with no user configuration and no stacking of duplicates.
class Dunst {
 public:
  Dunst(const std::filesystem::path& folder, const std::string& address) : queries(address) {
    std::ofstream(folder / "dunstrc") << "[global]\n    stack_duplicates = false\n    history_length = 100\n";
    daemon = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dunst", "-config", (folder / "dunstrc").string()},
        ChildProcess::Environment{{"DBUS_SESSION_BUS_ADDRESS", address}}, folder / "dunst.log");
    bool ready = poll_until(
        [this] { return !daemon->running() || queries.name_has_owner("org.freedesktop.Notifications"); });
    if (!ready || !daemon->running()) throw std::runtime_error("dunst did not start: " + daemon->log_text());
  }

  // Everything that arrived up to and including the notification titled marker (D-Bus keeps one
  // sender's messages in order, so nothing posted before it is still on the way).
  std::vector<Shown> shown_through(const std::string& marker) {
    std::vector<Shown> entries;
    bool seen = poll_until([&] {
      call("NotificationCloseAll", nullptr);  // closed notifications move to the history
      entries = history();
      for (const Shown& e : entries) {
        if (e.summary == marker) return true;
      }
      return false;
    });
    EXPECT_TRUE(seen) << "the marker never arrived";
    return entries;
  }

 private:
  std::vector<Shown> history() {
    GVariant* reply = call("NotificationListHistory", G_VARIANT_TYPE("(aa{sv})"));
    std::vector<Shown> entries;
    GVariant* list = g_variant_get_child_value(reply, 0);
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
      GVariant* dict = g_variant_get_child_value(list, i);
      const char *summary = "", *body = "";
      g_variant_lookup(dict, "summary", "&s", &summary);
      g_variant_lookup(dict, "body", "&s", &body);
      entries.push_back({summary, body});
      g_variant_unref(dict);
    }
    g_variant_unref(list);
    g_variant_unref(reply);
    return entries;
  }

  GVariant* call(const char* method, const GVariantType* reply_type) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(queries.get(), "org.freedesktop.Notifications",
                                                  "/org/freedesktop/Notifications", "org.dunstproject.cmd0", method,
                                                  nullptr, reply_type, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (error != nullptr) {
      std::string message = std::string(method) + ": " + error->message;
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

class Notification : public RunTimerTest {
 protected:
  void SetUp() override {
    RunTimerTest::SetUp();
    bus = std::make_unique<PrivateBus>(folder.path());
    dunst = std::make_unique<Dunst>(folder.path(), bus->address());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    platform::close_notifier();  // the notifier connects again, to this bus
  }
  void TearDown() override {
    platform::close_notifier();
    dunst.reset();
    bus.reset();
    RunTimerTest::TearDown();
  }

  // Runs a one-minute event into time-up and returns the notifications that time-up posted.
  std::vector<Shown> time_up_notifications() {
    count_ticks(60);
    EXPECT_FALSE(timer->time_up_run.empty());
    platform::notify("marker", "end");
    std::vector<Shown> time_up;
    for (const Shown& s : dunst->shown_through("marker")) {
      if (s.summary != "marker") time_up.push_back(s);
    }
    return time_up;
  }

  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<Dunst> dunst;
};

TEST_F(Notification, TimeUpIsNotifiedOnceWhenNoWindowOfTheApplicationHasTheFocus) {
  open({{"[exit 7]", 1}});
  focus_root_window();
  std::vector<Shown> shown = time_up_notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].summary, "Time Up:");
  EXPECT_EQ(shown[0].body, "For [exit 7]");
  overtime_ticks(3);  // the overtime posts nothing more
  platform::notify("second marker", "end");
  std::size_t time_ups = 0;
  for (const Shown& s : dunst->shown_through("second marker")) time_ups += s.summary == "Time Up:";
  EXPECT_EQ(time_ups, 1u);
}

TEST_F(Notification, TimeUpIsNotNotifiedWhileTheControlWindowHasTheFocus) {
  open({{"Intro", 1}});
  focus_control_window();
  EXPECT_TRUE(time_up_notifications().empty());
}

}  // namespace
}  // namespace kelvo::test
