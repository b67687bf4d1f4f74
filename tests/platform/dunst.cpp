/*
 * Runs dunst as a child process on a given bus and reads back what it received through dunst's own
 * D-Bus commands. The constructor writes the configuration, starts the process and returns once
 * the notification name has an owner. After that, close_all and history are single requests sent
 * through call on the queries connection, and history_through repeats the two until a marker turns
 * up. markup_text stands apart: it needs no daemon and only parses a body.
 */
#include "tests/platform/dunst.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kelvo::test {

Dunst::Dunst(const std::filesystem::path& folder, const std::string& address, Markup markup) : queries(address) {
  if (std::getenv("DISPLAY") == nullptr) throw std::runtime_error("dunst needs an X display: set DISPLAY");
  // Identical notifications would be stacked into one, hiding a duplicate.
  std::ofstream(folder / "dunstrc") << "[global]\n    stack_duplicates = false\n    history_length = 100\n"
                                    << "    markup = " << (markup == Markup::full ? "full" : "no") << "\n";
  // The temporary stream above is closed at the end of its statement, so the file is complete
  // before dunst reads it.
  daemon = std::make_unique<ChildProcess>(std::vector<std::string>{"dunst", "-config", (folder / "dunstrc").string()},
                                          ChildProcess::Environment{{"DBUS_SESSION_BUS_ADDRESS", address}},
                                          folder / "dunst.log");
  // Also stops when the process has died, so a failed start is reported at once with its log;
  // hence running() is asked again below.
  const bool ready =
      poll_until([this] { return !daemon->running() || queries.name_has_owner("org.freedesktop.Notifications"); });
  if (!ready || !daemon->running()) throw std::runtime_error("dunst did not start: " + daemon->log_text());
}

void Dunst::close_all() { call("NotificationCloseAll", nullptr); }

std::vector<Dunst::Entry> Dunst::history() {
  GVariant* reply = call("NotificationListHistory", G_VARIANT_TYPE("(aa{sv})"));
  std::vector<Entry> entries;
  GVariant* list = g_variant_get_child_value(reply, 0);
  for (gsize i = 0; i < g_variant_n_children(list); ++i) {
    GVariant* dict = g_variant_get_child_value(list, i);
    const char *app_name = "", *summary = "", *body = "";
    // "&s" lends a pointer into dict, so the entry's strings are copied before dict is released. A
    // key that is missing or not a string leaves the empty default.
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

std::optional<std::vector<Dunst::Entry>> Dunst::history_through(const std::string& marker) {
  std::vector<Entry> entries;
  const bool seen = poll_until(
      [&] {
        // The history holds closed notifications only, so one that arrived since the last round
        // must be closed before it can be seen.
        close_all();
        entries = history();
        for (const Entry& entry : entries) {
          if (entry.summary == marker) return true;
        }
        return false;
      },
      std::chrono::milliseconds(bus_call_limit_ms));
  if (!seen) return std::nullopt;
  return entries;
}

GVariant* Dunst::call(const char* method, const GVariantType* reply_type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      queries.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.dunstproject.cmd0", method,
      nullptr, reply_type, G_DBUS_CALL_FLAGS_NONE, bus_call_limit_ms, nullptr, &error);
  if (error != nullptr) {
    const std::string message = std::string(method) + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error(message);
  }
  // A null reply_type means the caller wants no result, so the reply is released here; otherwise
  // the caller owns it and must unref it.
  if (reply_type == nullptr) {
    g_variant_unref(reply);
    return nullptr;
  }
  return reply;
}

// GMarkup wants a single root element, so the body is wrapped in one, and a count of exactly 1
// means the body added none. "a &lt; b" gives "a < b"; "<b>x</b>" counts 2 and "Q&A" does not
// parse, so both give none.
std::optional<std::string> markup_text(const std::string& body) {
  struct Reading {
    std::string text;
    int elements = 0;
  } reading;
  static const GMarkupParser parser = {[](GMarkupParseContext*, const char*, const char**, const char**, gpointer data,
                                          GError**) { ++static_cast<Reading*>(data)->elements; },
                                       nullptr,
                                       [](GMarkupParseContext*, const char* text, gsize length, gpointer data,
                                          GError**) { static_cast<Reading*>(data)->text.append(text, length); },
                                       nullptr, nullptr};
  GMarkupParseContext* context = g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &reading, nullptr);
  const std::string document = "<markup>" + body + "</markup>";
  const bool parsed = g_markup_parse_context_parse(context, document.c_str(), -1, nullptr) &&
                      g_markup_parse_context_end_parse(context, nullptr);
  g_markup_parse_context_free(context);
  if (!parsed || reading.elements != 1) return std::nullopt;
  return reading.text;
}

}  // namespace kelvo::test
