// Every write of a Tk string variable (a timer's time text), stamped with the moment it happened.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tk/variable.h"

namespace kelvo::test {

struct Shown {
  std::chrono::steady_clock::time_point at;
  std::string text;
};

class ShownTexts {
 public:
  // on_write, when given, runs at each write, after it was stamped.
  explicit ShownTexts(const tk::StringVar& variable, std::function<void(const Shown&)> on_write = {});
  ~ShownTexts();
  ShownTexts(const ShownTexts&) = delete;
  ShownTexts& operator=(const ShownTexts&) = delete;

  std::vector<Shown> texts;

 private:
  std::string name;
  std::string command;
  std::function<void(const Shown&)> on_write;
};

// "05:07" or "+01:15" to seconds.
int seconds_of(std::string text);

}  // namespace kelvo::test
