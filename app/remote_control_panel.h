// The Settings tab's "Control from other devices" frame: OSC on or off, its port and reach, the
// senders obeyed, the feedback targets, and the last packet refused and why.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/remote_control.h"
#include "app/ttk.h"
#include "tk/variable.h"

namespace kelvo::app {

class RemoteControlPanel {
 public:
  // Grids the frame into page at this row, across two columns; beside: a frame of the page at
  // that row, which this one stands beside where the page is wide enough for both.
  RemoteControlPanel(const tk::Widget& page, int row, RemoteControl& remote, const tk::Widget* beside = nullptr);
  ~RemoteControlPanel();  // stops listening for refusals; never throws
  RemoteControlPanel(const RemoteControlPanel&) = delete;
  RemoteControlPanel& operator=(const RemoteControlPanel&) = delete;

  // Applies what the fields hold; a refusal shows in status() and changes nothing.
  void apply();
  // As the user would set the fields, then Apply.
  void choose(bool on, const std::string& reach, const std::string& port, const std::string& allowed,
              const std::string& targets);

  std::string status() const { return status_->get(); }
  std::string refused() const { return refused_->get(); }
  void show_refusals();

 private:
  void show();
  void arrange();  // beside the other frame, or below it where the page is too narrow
  tk::Interp& interp_;
  std::string page_;
  std::string beside_;                // "" for none
  std::unique_ptr<Themed> holder_;    // the row of both frames
  std::string arranged_;              // the holder's <Configure> binding
  std::optional<bool> side_by_side_;  // none before the first arrange
  RemoteControl& remote_;
  std::unique_ptr<Themed> frame_;
  std::unique_ptr<tk::StringVar> on_;
  std::unique_ptr<tk::StringVar> reach_;
  std::unique_ptr<tk::StringVar> port_;
  std::unique_ptr<tk::StringVar> allowed_;
  std::unique_ptr<tk::StringVar> targets_;
  std::unique_ptr<tk::StringVar> status_;
  std::unique_ptr<tk::StringVar> refused_;
};

}  // namespace kelvo::app
