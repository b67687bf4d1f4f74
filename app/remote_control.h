// The timer run from other devices over OSC: whether it is on, the port and who may reach it,
// the senders obeyed and the feedback targets, kept in the store's settings; and the OSC
// control that runs while it is on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelvo_db/kelvo_db.h"
#include "osc/osc_control.h"

namespace kelvo::app {

inline const std::string OSC_THIS_COMPUTER = "This computer only";
inline const std::string OSC_LOCAL_NETWORK = "The local network";

struct RemoteSettings {
  bool on = false;
  std::string reach = OSC_THIS_COMPUTER;
  int port = osc::default_port;
  std::vector<std::string> allowed;  // addresses and CIDR ranges; none: this computer only
  std::vector<std::string> targets;  // host:port, at most osc::max_targets
  bool operator==(const RemoteSettings&) const = default;
};

// A list as typed: entries parted by commas or spaces, empty ones dropped.
std::vector<std::string> list_entries(const std::string& text);
std::string list_text(const std::vector<std::string>& entries);  // "a, b"
// Why these settings cannot be used, in words for the Settings tab; "" when they can.
std::string settings_problem(const RemoteSettings& settings);

class RemoteControl {
 public:
  // current: the schedule timer open now, if any. Starts OSC when the stored settings say on.
  RemoteControl(KelvoDb& store, tk::Interp& interp, osc::RunSchedule run_schedule,
                std::function<TimerScreenOne*()> current);
  RemoteControl(const RemoteControl&) = delete;
  RemoteControl& operator=(const RemoteControl&) = delete;

  // Checks the settings (the words of settings_problem when refused: nothing stored then),
  // stores them and (re)starts or stops OSC; throws what the store throws.
  std::string apply(const RemoteSettings& settings);
  // Takes commands for this timer and sends what it shows, while OSC is on.
  void attach(TimerScreenOne& timer);

  const RemoteSettings& settings() const { return settings_; }
  bool on() const { return control_ != nullptr; }
  int port() const { return control_ ? control_->port() : 0; }
  const std::string& problem() const { return problem_; }  // why OSC is off although asked for
  osc::Refusals refusals() const { return control_ ? control_->refusals() : osc::Refusals{}; }
  osc::OscControl* control() { return control_.get(); }
  std::function<void()> on_refusal;  // told after each packet refused

 private:
  void restart();
  KelvoDb& store_;
  tk::Interp& interp_;
  osc::RunSchedule run_schedule_;
  std::function<TimerScreenOne*()> current_;
  RemoteSettings settings_;
  std::string problem_;
  std::unique_ptr<osc::OscControl> control_;
};

}  // namespace kelvo::app
