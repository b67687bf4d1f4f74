/*
 * Records the changes of a Tcl variable's text and compares them with the seconds of a tick chain.
 * A write trace calls back into the object, which stores the text, the time and, during
 * watch_until, the start of the current event loop turn. expect_on_the_clock takes those two
 * moments as bounds for the second a text may show.
 */
#include "tests/support/shown_times.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace kelvo::test {

ShownTimes::ShownTimes(tk::Interp& interp, std::string variable) : interp_(interp), variable_(std::move(variable)) {
  command_ = interp_.create_command([this](const std::vector<std::string>&) {
    Clock::time_point now = Clock::now();
    std::string text = interp_.call({"set", variable_});
    // Only neighbours are compared: 01:00, 01:00, 00:59, 01:00 gives three changes.
    if (changes_.empty() || changes_.back().text != text) changes_.push_back({now, text, in_turn_ ? turn_began_ : now});
    return std::string();
  });
  interp_.call({"trace", "add", "variable", variable_, "write", command_});
}

ShownTimes::~ShownTimes() {
  try {
    interp_.call({"trace", "remove", "variable", variable_, "write", command_});
  } catch (const tk::TclError&) {
    // The variable went first: its traces went with it.
  }
  // The trace names this command and the command captures this, so the trace is removed first and
  // neither outlives the object.
  interp_.delete_command(command_);
}

std::size_t ShownTimes::watch(std::chrono::milliseconds duration) {
  return watch_until([] { return false; }, duration);
}

std::size_t ShownTimes::watch_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  std::size_t most = interp_.pending_after_count();
  const Clock::time_point until = Clock::now() + limit;
  while (!done() && Clock::now() < until) {
    turn_began_ = Clock::now();
    in_turn_ = true;
    const bool handled = interp_.do_one_event(false);
    in_turn_ = false;
    // An idle loop sleeps briefly instead of spinning until the limit.
    if (!handled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    most = std::max(most, interp_.pending_after_count());
  }
  return most;
}

std::vector<std::string> ShownTimes::texts() const {
  std::vector<std::string> out;
  for (const Change& c : changes_) out.push_back(c.text);
  return out;
}

namespace {

// Whole seconds from `origin` to `at`, rounded down (negative before it).
int seconds_from(ShownTimes::Clock::time_point origin, ShownTimes::Clock::time_point at) {
  // Unlike duration_cast, floor puts 0.3 s before the origin in second -1, not 0.
  return static_cast<int>(std::chrono::floor<std::chrono::seconds>(at - origin).count());
}

}  // namespace

void expect_on_the_clock(const ShownTimes& shown, std::size_t from, const ChainSeconds& chain, const char* where) {
  // Tk's timers keep to the system clock, which may be slewed by a millisecond or so against
  // the monotonic one.
  constexpr std::chrono::milliseconds clock_skew{5};
  int last = -1;
  const std::vector<ShownTimes::Change>& changes = shown.changes();
  for (std::size_t i = from; i < changes.size(); ++i) {
    const ShownTimes::Change& c = changes[i];
    const int latest = seconds_from(chain.origin, c.at + clock_skew);
    // With last at 2, a turn begun at 4.2 s and a write at 4.998 s, earliest is max(3, 4) = 4 and
    // latest is floor(5.003) = 5, so the texts of seconds 4 and 5 pass and that of 3 fails.
    const int earliest = std::max(last + 1, seconds_from(chain.origin, c.turn_began));
    int second = earliest;
    while (second <= latest && chain.text_at(second) != c.text) ++second;
    if (second > latest) {
      std::string due;
      for (int s = earliest; s <= latest; ++s) due += " " + chain.text_at(s);
      ADD_FAILURE() << where << ": change " << i << " shows " << c.text << ", where the seconds of the chain from "
                    << earliest << " to " << latest << " show" << (due.empty() ? " nothing yet" : due);
      // Without a matched second there is no lower bound for the next change, so checking ends at
      // the first failure.
      return;
    }
    last = second;
  }
}

std::string mm_ss(int seconds) {
  if (seconds < 0) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
  return text;
}

int seconds_of(const std::string& mm_ss) { return std::stoi(mm_ss.substr(0, 2)) * 60 + std::stoi(mm_ss.substr(3, 2)); }

ShownTimes::Clock::time_point origin_of(const tk::SecondChain& chain) {
  // The deadline is that of the next tick, second 1, so second 0 lies one second earlier.
  return chain.deadline() - std::chrono::seconds(1);
}

long ms_between(ShownTimes::Clock::time_point from, ShownTimes::Clock::time_point to) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace kelvo::test
