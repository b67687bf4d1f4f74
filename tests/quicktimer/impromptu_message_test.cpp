// Messages to the speaker on the impromptu timer: typed with real keys through the X server into
// the control window's entry, shown as a banner on the presentation window, cleared by Delete.
#include <cctype>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/quicktimer/impromptu_support.h"
#include "tests/support/child_process.h"

namespace kelvo::test {
namespace {

class ImpromptuMessages : public ImpromptuTest {};

// The managed window titled Impromptu (the presentation window has the same title but no frame).
std::string control_window_x_id() {
  interp().update();
  std::istringstream ids(program_output({"xdotool", "search", "--onlyvisible", "--name", "^Impromptu$"}));
  for (std::string id; ids >> id;) {
    if (id.empty() || !std::isdigit(static_cast<unsigned char>(id[0]))) continue;
    if (program_output({"xwininfo", "-id", id}).find("Override Redirect State: no") != std::string::npos) return id;
  }
  ADD_FAILURE() << "no managed window titled Impromptu";
  return {};
}

// Keys pressed, or a text typed, at the control window.
void press(const std::vector<std::string>& keys, const std::string& how = "key") {
  const std::string id = control_window_x_id();
  ASSERT_FALSE(id.empty());
  std::vector<std::string> argv{"xdotool", "windowactivate", "--sync", id, how, "--delay", "30"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  ASSERT_EQ(run_program(argv), 0);
  take_x_events();
}

std::string banner_text(const tk::Label& banner) {
  if (interp().call({"winfo", "manager", banner.path()}) != "place") return {};
  return interp().call({"set", banner.cget("-textvariable")});
}

std::string on_presentation(const ImpromptuScreenOne& one) {
  if (one.message->banners().size() < 2) return {};
  const tk::Label& banner = one.message->banners()[1];
  EXPECT_EQ(interp().call({"winfo", "toplevel", banner.path()}), one.screentwo->impromptu_two.path());
  return banner_text(banner);
}

TEST_F(ImpromptuMessages, ATypedMessageShowsWhileTheCountGoesOnAndDeleteClearsIt) {
  auto one = open();
  press({"Up", "Up", "space"});
  ASSERT_EQ(one->event_time, 2);
  ASSERT_TRUE(is_pending(one->count_run));

  press({"m"});
  ASSERT_TRUE(one->message->entry_open());
  const std::string typed = "Hold on 1 2 + - [exit] $x {y}";
  press({typed}, "type");
  // The timer's keys, typed into the entry: none of them acts on the timer.
  press({"Up", "Down", "KP_Add", "BackSpace", "Delete", "ctrl+q"});
  EXPECT_EQ(one->event_time, 2);
  EXPECT_FALSE(one->pause_value);
  EXPECT_TRUE(is_pending(one->count_run));  // counting, not reset
  EXPECT_EQ(host.count("destroy_window1"), 0u);
  EXPECT_EQ(on_presentation(*one), "");

  press({"Return"});
  EXPECT_EQ(on_presentation(*one), typed);  // KP_Add's plus went again with BackSpace
  EXPECT_NE(ImpromptuScreenOne::time_str->get(), "00:00");

  // Delete clears the message first, the count going on; then it resets as before.
  press({"Delete"});
  EXPECT_EQ(on_presentation(*one), "");
  EXPECT_TRUE(is_pending(one->count_run));
  EXPECT_EQ(one->event_time, 2);
  press({"Delete"});
  EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "00:00");
}

// The key hint below the dialled minutes stays readable under a message: the banner stands on
// it, and on the window's bottom once the count started and the hint went, and above it again
// after a reset brought it back.
TEST_F(ImpromptuMessages, AMessageStandsAboveTheKeyHintWhileItIsShown) {
  auto one = open();
  press({"Up", "2"});
  ASSERT_FALSE(one->message->banners().empty());
  const tk::Label& banner = one->message->banners()[0];
  auto bottom_of = [](const std::string& path) {
    return std::stoi(interp().call({"winfo", "y", path})) + std::stoi(interp().call({"winfo", "height", path}));
  };
  const std::string window = one->impromptu_one.path();
  const std::string hint = one->keys_hint.path();
  interp().update();
  ASSERT_EQ(interp().call({"winfo", "ismapped", hint}), "1");
  EXPECT_EQ(bottom_of(banner.path()), std::stoi(interp().call({"winfo", "y", hint})));
  press({"space"});
  interp().update();
  ASSERT_EQ(interp().call({"winfo", "ismapped", hint}), "0");
  EXPECT_EQ(bottom_of(banner.path()), std::stoi(interp().call({"winfo", "height", window})));
  press({"BackSpace"});
  interp().update();
  ASSERT_EQ(interp().call({"winfo", "ismapped", hint}), "1");
  EXPECT_EQ(bottom_of(banner.path()), std::stoi(interp().call({"winfo", "y", hint})));
  EXPECT_EQ(on_presentation(*one), "5 minutes left");
}

TEST_F(ImpromptuMessages, ThePresetsShowOnTheirKeysAndStayThroughAReset) {
  auto one = open();
  press({"2"});
  EXPECT_EQ(on_presentation(*one), "5 minutes left");
  press({"Up", "space", "KP_1"});
  EXPECT_EQ(on_presentation(*one), "Wrap up");
  press({"BackSpace"});  // a reset keeps the message
  EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "00:00");
  EXPECT_EQ(on_presentation(*one), "Wrap up");
  // The entry closed by Escape sends nothing and leaves the timer open.
  press({"m"});
  press({"other"}, "type");
  press({"Escape"});
  EXPECT_FALSE(one->message->entry_open());
  EXPECT_EQ(on_presentation(*one), "Wrap up");
  EXPECT_TRUE(quicktimer::impromptu_exists);
  one->impromptu_destroy();
  EXPECT_EQ(one->message, nullptr);
}

}  // namespace
}  // namespace kelvo::test
