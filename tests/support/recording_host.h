// A host window for timer tests: a real toplevel, and a record of every call a timer makes.
#pragma once

#include <string>
#include <vector>

#include "host/host_window.h"
#include "tk/toplevel.h"

namespace kelvo::test {

class RecordingHost final : public HostWindow {
 public:
  struct Call {
    std::string name;   // "destroy_window1" or "run_button_state"
    std::string value;  // the key of the event, or the state given
    // What the main window's -topmost was when the call came.
    std::string topmost;
  };

  RecordingHost();
  ~RecordingHost();

  void destroy_window1(const tk::Event* event = nullptr) override;
  void run_button_state(std::string_view state) override;
  tk::Toplevel& window1() override { return window_; }

  const std::vector<Call>& calls() const { return calls_; }
  std::size_t count(const std::string& name) const;

 private:
  tk::Toplevel window_;
  std::vector<Call> calls_;
};

}  // namespace kelvo::test
