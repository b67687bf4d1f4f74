/*
 * Timestamps text changes through a write trace that calls back into this object. Writes made
 * while watch() turns the event loop, or by the test directly, append to one list of changes. The
 * other methods derive texts and gaps from that list, so they can be read at any time.
 */
#include "tests/support/shown_times.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace kelvo::test {

ShownTimes::ShownTimes(tk::Interp& interp, std::string variable) : interp_(interp), variable_(std::move(variable)) {
  command_ = interp_.create_command([this](const std::vector<std::string>&) {
    // Taken before the variable is read, so the lookup does not delay the timestamp.
    Clock::time_point now = Clock::now();
    std::string text = interp_.call({"set", variable_});
    if (changes_.empty() || changes_.back().text != text) changes_.push_back({now, text});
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
  // Deleted last, once no trace can call a command that captures this object.
  interp_.delete_command(command_);
}

std::size_t ShownTimes::watch(std::chrono::milliseconds duration) {
  std::size_t most = interp_.pending_after_count();
  Clock::time_point until = Clock::now() + duration;
  while (Clock::now() < until) {
    if (!interp_.do_one_event(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Counted again after each turn, because a callback that ran may have armed others.
    most = std::max(most, interp_.pending_after_count());
  }
  return most;
}

std::vector<std::string> ShownTimes::texts() const {
  std::vector<std::string> out;
  for (const Change& c : changes_) out.push_back(c.text);
  return out;
}

std::vector<long> ShownTimes::gaps_ms(std::size_t from) const {
  std::vector<long> out;
  // Change 0 has no predecessor, so from = 0 acts as 1. Changes at 0, 1000 and 2010 ms give 1000
  // and 1010.
  for (std::size_t i = std::max<std::size_t>(from, 1); i < changes_.size(); ++i) {
    out.push_back(static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(changes_[i].at - changes_[i - 1].at).count()));
  }
  return out;
}

void expect_seconds_apart(const std::vector<long>& gaps, const char* where) {
  for (long gap : gaps) {
    EXPECT_GE(gap, 850) << where;
    EXPECT_LE(gap, 1600) << where;
  }
}

long ms_between(ShownTimes::Clock::time_point from, ShownTimes::Clock::time_point to) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace kelvo::test
