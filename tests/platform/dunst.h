// A real notification daemon (dunst) on a private bus, and what a markup-rendering server
// shows of a body. No GoogleTest here, as in session_bus.h: failures throw std::runtime_error.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/session_bus.h"

namespace kelvo::test {

// dunst on the given bus, reading no user configuration. Needs an X display (DISPLAY).
class Dunst {
 public:
  struct Entry {
    std::string app_name;
    std::string summary;
    std::string body;  // as it arrived, markup escapes included
  };

  // How dunst treats the body: "full" renders markup and says so (its usual configuration),
  // "no" shows the body as it is and does not announce markup.
  enum class Markup { full, no };

  Dunst(const std::filesystem::path& folder, const std::string& address, Markup markup = Markup::full);

  // Closes every shown notification, which moves it into the history (dunstctl close-all).
  void close_all();
  // Closed notifications, newest first (what dunstctl history prints).
  std::vector<Entry> history();
  // Closes notifications until one titled marker is in the history, and returns the history
  // then; none when it never arrived. D-Bus keeps one sender's messages in order, so what that
  // sender posted before the marker has arrived too.
  std::optional<std::vector<Entry>> history_through(const std::string& marker);

 private:
  GVariant* call(const char* method, const GVariantType* reply_type);

  BusConnection queries;
  std::unique_ptr<ChildProcess> daemon;
};

// What a server that renders markup shows for body, or none when the body holds any markup
// element (or is not well-formed markup).
std::optional<std::string> markup_text(const std::string& body);

}  // namespace kelvo::test
