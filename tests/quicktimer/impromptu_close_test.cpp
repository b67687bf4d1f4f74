// Closing the impromptu timer: Escape, the close button, a second timer, the destructor, and
// the keys as the X server delivers them.
#include <gtest/gtest.h>

#include "tests/quicktimer/impromptu_support.h"

namespace kelvo::test {
namespace {

// Records every wm command while it lives, with how many host calls came before it.
class WmTrace {
 public:
  WmTrace(const RecordingHost& host) {
    command = interp().create_command([this, &host](const std::vector<std::string>& args) {
      if (!args.empty()) calls.push_back({args[0], host.calls().size()});
      return std::string();
    });
    interp().call({"trace", "add", "execution", "wm", "enter", command});
  }
  ~WmTrace() {
    interp().call({"trace", "remove", "execution", "wm", "enter", command});
    interp().delete_command(command);
  }
  // The -topmost settings of a window, each with the host calls before it.
  std::vector<std::pair<std::string, std::size_t>> topmost_of(const std::string& path) const {
    std::vector<std::pair<std::string, std::size_t>> out;
    for (const auto& [words, host_calls] : calls) {
      std::vector<std::string> w = interp().split_list(words);
      if (w.size() == 5 && w[1] == "attributes" && w[2] == path && w[3] == "-topmost")
        out.emplace_back(w[4], host_calls);
    }
    return out;
  }

 private:
  std::string command;
  std::vector<std::pair<std::string, std::size_t>> calls;
};

// Escape or the close button, from each state.
class ImpromptuClose : public ImpromptuTest, public ::testing::WithParamInterface<std::tuple<TimerState, bool>> {};

TEST_P(ImpromptuClose, ClosesBothWindowsStopsEveryTickAndHandsBackToTheHost) {
  auto one = open();
  const auto& [state, by_close_button] = GetParam();
  bring_to(*one, state);
  std::string control = one->impromptu_one.path();
  std::string presentation = one->screentwo->impromptu_two.path();
  WmTrace trace(host);

  if (by_close_button) {
    interp().call({interp().call({"wm", "protocol", control, "WM_DELETE_WINDOW"})});
  } else {
    ASSERT_EQ(fire(one->impromptu_one, "<Escape>"), 1);
  }

  EXPECT_EQ(interp().call({"winfo", "exists", control}), "0");
  EXPECT_EQ(interp().call({"winfo", "exists", presentation}), "0");
  EXPECT_EQ(pending_ticks(), 0u);
  EXPECT_FALSE(quicktimer::impromptu_exists);
  ASSERT_EQ(host.calls().size(), 1u);
  EXPECT_EQ(host.calls()[0].name, "run_button_state");
  EXPECT_EQ(host.calls()[0].value, "active");
  // Raised by topmost on and off again, after the host was told, and not left on top.
  using Setting = std::pair<std::string, std::size_t>;
  EXPECT_EQ(trace.topmost_of(host.window1().path()), (std::vector<Setting>{{"1", 1}, {"0", 1}}));
  EXPECT_EQ(host.window1().attribute("-topmost"), "0");

  // Nothing is left to close: a later close or cancellation does nothing.
  one->impromptu_destroy();
  one->end_loop();
  EXPECT_EQ(host.calls().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryState, ImpromptuClose,
                         ::testing::Combine(::testing::Values(TimerState::entry, TimerState::running,
                                                              TimerState::paused, TimerState::overtime),
                                            ::testing::Bool()),
                         [](const auto& param_info) {
                           return state_name(std::get<0>(param_info.param)) +
                                  (std::get<1>(param_info.param) ? "CloseButton" : "Escape");
                         });

class ImpromptuLifetime : public ImpromptuTest {};

TEST_F(ImpromptuLifetime, ASecondTimerClosesTheOpenOneFirst) {
  auto first = open();
  bring_to(*first, TimerState::running);
  std::string first_control = first->impromptu_one.path();

  auto second = open();

  EXPECT_EQ(interp().call({"winfo", "exists", first_control}), "0");
  EXPECT_EQ(toplevels(), (std::vector<std::string>{host.window1().path(), second->impromptu_one.path(),
                                                   second->screentwo->impromptu_two.path()}));
  EXPECT_EQ(pending_ticks(), 0u);
  EXPECT_TRUE(quicktimer::impromptu_exists);
  ASSERT_EQ(host.count("run_button_state"), 1u);  // for the first timer
  EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "00:00");
  EXPECT_EQ(second->time_label.cget("-textvariable"), ImpromptuScreenOne::time_str->name());

  // The host releases the first later; the second goes on.
  first.reset();
  EXPECT_TRUE(quicktimer::impromptu_exists);
  start(*second, 1);
  EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "01:00");
  second->impromptu_destroy();
  EXPECT_FALSE(quicktimer::impromptu_exists);
  EXPECT_EQ(host.count("run_button_state"), 2u);
}

TEST_F(ImpromptuLifetime, AClosedTimerNotYetReleasedIsNotClosedAgain) {
  auto first = open();
  first->impromptu_destroy();
  auto second = open();
  EXPECT_EQ(host.count("run_button_state"), 1u);
  first.reset();
  EXPECT_TRUE(quicktimer::impromptu_exists);
  EXPECT_TRUE(second->impromptu_one.exists());
}

TEST_F(ImpromptuLifetime, ReleasedWithoutTeardownItLeavesNoWindowOrTick) {
  auto one = open();
  bring_to(*one, TimerState::overtime);
  one.reset();
  EXPECT_EQ(toplevels(), (std::vector<std::string>{host.window1().path()}));
  EXPECT_EQ(pending_ticks(), 0u);
  EXPECT_FALSE(quicktimer::impromptu_exists);
  EXPECT_EQ(host.calls().size(), 0u);
}

TEST_F(ImpromptuLifetime, RealKeysReachTheControlWindow) {
  // Both windows are titled "Impromptu"; hidden, the presentation window cannot be the one
  // the keys are sent to (it is override-redirect: the window manager would not activate it).
  ImpromptuSettings settings;
  settings.extend_screen = "disable";
  auto one = open(settings);

  press_keys_in_window("Impromptu", {"Up", "space", "ctrl+q", "Escape"});

  EXPECT_EQ(one->event_time, 1);
  EXPECT_FALSE(one->space_bind_for_pause.empty());  // space started the countdown
  ASSERT_EQ(host.calls().size(), 2u);
  EXPECT_EQ(host.calls()[0].name, "destroy_window1");
  EXPECT_EQ(host.calls()[0].value, "q");
  EXPECT_EQ(host.calls()[1].name, "run_button_state");
  EXPECT_FALSE(quicktimer::impromptu_exists);
  EXPECT_EQ(pending_ticks(), 0u);
  EXPECT_EQ(toplevels(), (std::vector<std::string>{host.window1().path()}));
}

}  // namespace
}  // namespace kelvo::test
