/*
 * Drives the impromptu timer for the tests without a real keyboard or real waiting. Key presses
 * are imitated by reading the binding script Tk holds for a window and calling each handler
 * command found there. Ticks are run by hand: the pending one is taken off Tk's queue and its work
 * is done at once. The fixture builds on both, so bring_to reaches a state through the same
 * handlers and ticks that a user's run goes through.
 */
#include "tests/quicktimer/impromptu_support.h"

namespace kelvo::test {

std::string state_name(TimerState state) {
  switch (state) {
    case TimerState::entry: return "Entry";
    case TimerState::running: return "Running";
    case TimerState::paused: return "Paused";
    case TimerState::overtime: return "Overtime";
  }
  // The switch has no default, so a compiler can warn about a state without a name; only a value
  // outside the enumerators gets here.
  return "Unknown";
}

namespace {

// The commands of our handlers in a binding script, one line each.
std::vector<std::string> bound_commands(const tk::Widget& window, std::string_view sequence) {
  std::vector<std::string> commands;
  std::string script = window.interp().binding_script(window.path(), sequence);
  std::size_t start = 0;
  while (start < script.size()) {
    std::size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    std::string line = script.substr(start, end - start);
    // Only the command name is kept, up to the first space, because fire supplies its own
    // arguments in place of the script's. A line without a space is kept whole.
    if (!line.empty()) commands.push_back(line.substr(0, line.find(' ')));
    start = end + 1;
  }
  return commands;
}

}  // namespace

int fire(const tk::Widget& window, std::string_view sequence) {
  // "<Control-q>" is the key q with a modifier.
  std::string_view inner = sequence.substr(1, sequence.size() - 2);
  // For "<Control-q>" this leaves "q". For "<Up>" rfind finds no dash and returns npos, which plus
  // one wraps to 0, so all of "Up" is kept.
  std::string keysym(inner.substr(inner.rfind('-') + 1));
  int ran = 0;
  for (const std::string& command : bound_commands(window, sequence)) {
    window.interp().call({command, window.path(), keysym, "KeyPress"});
    ++ran;
  }
  return ran;
}

int handler_count(const tk::Widget& window, std::string_view sequence) {
  return static_cast<int>(bound_commands(window, sequence).size());
}

std::size_t pending_ticks() { return interp().pending_after_count(); }

bool is_pending(const std::string& tick_id) {
  if (tick_id.empty()) return false;
  for (const std::string& id : interp().split_list(interp().call({"after", "info"}))) {
    if (id == tick_id) return true;
  }
  return false;
}

void fire_tick(const std::string& tick_id) {
  ASSERT_TRUE(is_pending(tick_id)) << tick_id;
  // The script must be read before the cancel, after which Tk no longer knows the id.
  std::vector<std::string> info = interp().split_list(interp().call({"after", "info", tick_id}));
  interp().call({"after", "cancel", tick_id});
  interp().call({info.at(0)});
}

std::vector<std::string> packed(const tk::Widget& window) {
  return interp().split_list(interp().call({"pack", "slaves", window.path()}));
}

std::vector<std::string> toplevels() { return interp().split_list(interp().call({"winfo", "children", "."})); }

void ImpromptuTest::TearDown() {
  TkTest::TearDown();
  // Whatever a test left flagged open must not leak into the next.
  quicktimer::impromptu_exists = false;
}

std::unique_ptr<ImpromptuScreenOne> ImpromptuTest::open(const ImpromptuSettings& s) {
  return std::make_unique<ImpromptuScreenOne>(
      s.screen_width, s.screen_height, s.selected_theme, s.selected_font, s.selected_mode, s.time_up_text,
      s.timer_foreground, s.flash_time_up, s.time_up_sign, s.enable_sound, s.sound_begins_int, s.extend_screen, host);
}

void ImpromptuTest::start(ImpromptuScreenOne& one, int minutes) {
  for (int i = 0; i < minutes; ++i) ASSERT_EQ(fire(one.impromptu_one, "<Up>"), 1);
  ASSERT_EQ(fire(one.impromptu_one, "<space>"), 1);
}

void ImpromptuTest::count_down_ticks(ImpromptuScreenOne& one, int ticks) {
  for (int i = 0; i < ticks; ++i) {
    clock.advance();
    // Without the cancel, Tk could still fire the replaced tick later and count a second twice.
    if (is_pending(one.count_run)) interp().call({"after", "cancel", one.count_run});
    one.count_down();
  }
}

void ImpromptuTest::overtime_ticks(ImpromptuScreenOne& one, int ticks) {
  for (int i = 0; i < ticks; ++i) {
    clock.advance();
    if (is_pending(one.time_up_run)) interp().call({"after", "cancel", one.time_up_run});
    one.time_up();
  }
}

void ImpromptuTest::bring_to(ImpromptuScreenOne& one, TimerState state) {
  switch (state) {
    case TimerState::entry:
      fire(one.impromptu_one, "<Up>");
      fire(one.impromptu_one, "<Up>");
      break;
    case TimerState::running:
      // Two minutes less three ticks leaves 01:57, well short of time-up.
      start(one, 2);
      count_down_ticks(one, 3);
      break;
    case TimerState::paused:
      start(one, 2);
      count_down_ticks(one, 3);
      fire(one.impromptu_one, "<space>");
      break;
    case TimerState::overtime:
      start(one, 1);
      count_down_ticks(one, 60);  // 00:59 ... 00:01, then the time-up tick
      overtime_ticks(one, 2);
      break;
  }
}

}  // namespace kelvo::test
