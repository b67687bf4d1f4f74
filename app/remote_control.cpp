/*
 * Keeps the OSC settings in memory in step with the store, and one OscControl in step with those
 * settings. Stored text and settings from the caller both pass settings_problem before restart()
 * acts on them, because restart() dereferences the parsed addresses unchecked. restart() is the
 * one place where the control is made or dropped.
 */
#include "app/remote_control.h"

#include <charconv>
#include <map>

#include "app/settings.h"
#include "runtimer/timer_screen_one.h"

namespace kelvo::app {

namespace {

// The whole text must be the number: "9000" gives 9000, while "", " 9000", "9000x" and "70000"
// give none.
std::optional<int> port_of(const std::string& text) {
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::vector<std::string> list_entries(const std::string& text) {
  std::vector<std::string> entries;
  std::string entry;
  // The added comma closes the last entry. In "a, b" the comma stores a, and the space after it
  // finds nothing to store.
  for (char c : text + ",") {
    if (c == ',' || c == ' ' || c == '\t' || c == '\n') {
      if (!entry.empty()) entries.push_back(entry);
      entry.clear();
    } else {
      entry += c;
    }
  }
  return entries;
}

std::string list_text(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& e : entries) text += (text.empty() ? "" : ", ") + e;
  return text;
}

// Returns the first problem met, and checks the lists even when s.on is false, so switching OSC
// off does not let a bad list be stored.
std::string settings_problem(const RemoteSettings& s) {
  if (s.port < 1 || s.port > 65535) return "The port is a whole number from 1 to 65535.";
  if (s.reach != OSC_THIS_COMPUTER && s.reach != OSC_LOCAL_NETWORK) return "No such choice \"" + s.reach + "\".";
  for (const std::string& a : s.allowed) {
    if (!osc::parse_range(a)) {
      return "\"" + a + "\" is not an address or a range of them (as 192.168.1.20 or 192.168.1.0/24).";
    }
  }
  if (s.targets.size() > osc::max_targets) return "At most four feedback targets.";
  for (const std::string& t : s.targets) {
    if (!osc::parse_target(t)) return "\"" + t + "\" is not an address and port (as 192.168.1.30:9000).";
  }
  return {};
}

RemoteControl::RemoteControl(KelvoDb& store, tk::Interp& interp, osc::RunSchedule run_schedule,
                             std::function<TimerScreenOne*()> current)
    : store_(store), interp_(interp), run_schedule_(std::move(run_schedule)), current_(std::move(current)) {
  std::map<std::string, std::string> stored = stored_settings(store_);
  RemoteSettings s;
  // A key absent from the map reads as "", which leaves OSC off, the default reach and port, and
  // empty lists.
  s.on = stored["osc_on"] == "Yes";
  if (stored["osc_reach"] == OSC_LOCAL_NETWORK) s.reach = OSC_LOCAL_NETWORK;
  if (std::optional<int> port = port_of(stored["osc_port"])) s.port = *port;
  s.allowed = list_entries(stored["osc_allowed"]);
  s.targets = list_entries(stored["osc_targets"]);
  // A list another version wrote that this one cannot read: OSC stays off until it is mended.
  if (!settings_problem(s).empty()) s.on = false;
  // Switching off for a bad list changes this copy only; the store keeps its "Yes" until apply()
  // writes.
  settings_ = s;
  restart();
}

std::string RemoteControl::apply(const RemoteSettings& s) {
  std::string problem = settings_problem(s);
  if (!problem.empty()) return problem;
  std::map<std::string, std::string> stored = stored_settings(store_);
  // Stored before settings_ changes: if the store throws, settings_ and the running control stay
  // as they were.
  store_setting(store_, stored, "osc_on", s.on ? "Yes" : "No");
  store_setting(store_, stored, "osc_reach", s.reach);
  store_setting(store_, stored, "osc_port", std::to_string(s.port));
  store_setting(store_, stored, "osc_allowed", list_text(s.allowed));
  store_setting(store_, stored, "osc_targets", list_text(s.targets));
  settings_ = s;
  restart();
  return {};
}

// Does nothing while OSC is off; restart() later fetches the open timer through current_.
void RemoteControl::attach(TimerScreenOne& timer) {
  if (control_) control_->attach(timer);
}

void RemoteControl::restart() {
  // The old control goes before the new one is made, so two never exist at once, even on an
  // unchanged port.
  control_.reset();
  problem_.clear();
  if (!settings_.on) return;
  osc::Options o;
  o.local_network = settings_.reach == OSC_LOCAL_NETWORK;
  o.port = settings_.port;
  for (const std::string& a : settings_.allowed) o.allowed.push_back(*osc::parse_range(a));
  for (const std::string& t : settings_.targets) o.targets.push_back(*osc::parse_target(t));
  try {
    control_ = std::make_unique<osc::OscControl>(interp_, o, run_schedule_);
  } catch (const osc::OscError& e) {
    // control_ stays null here, so on() is false while settings_.on remains true and problem()
    // tells why.
    problem_ = e.what();
    return;
  }
  // on_refusal is looked up at each call, so a listener set or cleared later counts without a
  // restart.
  control_->on_refusal = [this] {
    if (on_refusal) on_refusal();
  };
  if (TimerScreenOne* t = current_ ? current_() : nullptr; t && t->timer_exists) control_->attach(*t);
}

}  // namespace kelvo::app
