// Messages that need the operator's answer: an error to acknowledge, a question to confirm.
// The main window speaks through this, so tests can answer without a blocking dialog.
#pragma once

#include <string>
#include <vector>

#include "tk/interp.h"

namespace kelvo::app {

class Notices {
 public:
  virtual ~Notices() = default;
  virtual void error(const std::string& title, const std::string& message, const std::string& detail = {}) = 0;
  virtual bool confirm(const std::string& title, const std::string& message) = 0;
  // A choice among the buttons, the first the default: the index of the one pressed, -1 when
  // the dialog was closed without an answer.
  virtual int choose(const std::string& title, const std::string& message, const std::vector<std::string>& buttons) = 0;
  // A file to write to, chosen by the operator; "" when none was chosen.
  virtual std::string file_to_save(const std::string& title, const std::string& initial_name) = 0;
};

// Tk's message box over the given window (it waits for the answer while the event loop runs).
class MessageBoxNotices final : public Notices {
 public:
  MessageBoxNotices(tk::Interp& interp, std::string parent) : interp_(interp), parent_(std::move(parent)) {}
  void error(const std::string& title, const std::string& message, const std::string& detail = {}) override;
  bool confirm(const std::string& title, const std::string& message) override;
  int choose(const std::string& title, const std::string& message, const std::vector<std::string>& buttons) override;
  std::string file_to_save(const std::string& title, const std::string& initial_name) override;

 private:
  tk::Interp& interp_;
  std::string parent_;
};

}  // namespace kelvo::app
