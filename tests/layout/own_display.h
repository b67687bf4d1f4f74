// A test that needs a monitor layout of its own runs itself again in a virtual display made for
// it (scripts/headless.sh with KELVO_MONITORS), and passes or fails with what it did there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/tk_environment.h"

namespace kelvo::test {

// True inside the display made for these monitors ("WxH+X+Y ...", the first one primary).
bool in_own_display(const std::string& monitors);
// Runs the current test in a new display with these monitors and an X screen of screen
// ("WxH", empty for the monitors' union), under the window manager named ("openbox" or
// "metacity"); fails unless it passes there.
void run_in_own_display(const std::string& monitors, const std::string& screen = {},
                        const std::string& window_manager = "openbox");

// A Tk test that runs in a display of its own: the interpreter is made, and the test's windows
// are closed, only there (the outer run needs no display).
class OwnDisplayTest : public TkTest {
 protected:
  virtual std::string monitors() const = 0;
  bool in_its_display() const { return in_own_display(monitors()); }
  // What the test opened, closed before the windows are.
  virtual void close() {}
  void SetUp() override {
    if (in_its_display()) TkTest::SetUp();
  }
  void TearDown() override {
    if (!in_its_display()) return;
    close();
    TkTest::TearDown();
  }
};

// Resets what a test holds in a member when the test body ends: a window goes before the store
// and the notices the body made, which it uses to its end.
template <class T>
struct ResetAtEnd {
  std::unique_ptr<T>& held;
  ~ResetAtEnd() { held.reset(); }
};

// Waits until the window is mapped and the window manager has stopped moving and sizing it.
void settle(const std::string& path);

// The answer to a Tcl call (a winfo query) as a whole number.
int number(const std::vector<tk::Arg>& words);
// Every widget below path, depth first.
std::vector<std::string> descendants(const std::string& path);

}  // namespace kelvo::test
