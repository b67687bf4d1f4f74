// Messages that need the operator's answer: an error to acknowledge, a question to confirm.
// The main window speaks through this, so tests can answer without a blocking dialog.
#pragma once

#include <string>

#include "tk/interp.h"

namespace kelvo::app {

class Notices {
 public:
  virtual ~Notices() = default;
  virtual void error(const std::string& title, const std::string& message, const std::string& detail = {}) = 0;
  virtual bool confirm(const std::string& title, const std::string& message) = 0;
};

// Tk's message box over the given window (it waits for the answer while the event loop runs).
class MessageBoxNotices final : public Notices {
 public:
  MessageBoxNotices(tk::Interp& interp, std::string parent) : interp_(interp), parent_(std::move(parent)) {}
  void error(const std::string& title, const std::string& message, const std::string& detail = {}) override;
  bool confirm(const std::string& title, const std::string& message) override;

 private:
  tk::Interp& interp_;
  std::string parent_;
};

}  // namespace kelvo::app
