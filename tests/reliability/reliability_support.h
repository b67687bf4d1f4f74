// What the reliability tests share: the figures each prints, and the store's own checks.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo_db/kelvo_db.h"

namespace kelvo::test {

// Counts the cases a test tried and those that passed every check, and prints one line of
// figures when it goes: "[ figures  ] <what>: 5 tried, 5 survived".
class Tally {
 public:
  explicit Tally(std::string subject) : what(std::move(subject)) {}
  ~Tally();
  Tally(const Tally&) = delete;
  Tally& operator=(const Tally&) = delete;

  // One case, from construction to destruction; it survived when no check failed meanwhile.
  class Case {
   public:
    explicit Case(Tally& owner);
    ~Case();
    Case(const Case&) = delete;
    Case& operator=(const Case&) = delete;

   private:
    Tally& tally;
    int failures_before;
    int exceptions_before;
  };

  // A case that could not be tried here, with the reason (printed with the figures).
  void not_tried(const std::string& name, const std::string& reason);
  // Something measured, printed with the figures ("time-up tick: 0.4 ms").
  void note(const std::string& text);

 private:
  std::string what;
  int tried = 0;
  int survived = 0;
  std::vector<std::string> notes;
};

// Failed checks of the running test so far.
int failed_checks();

// What PRAGMA integrity_check says of the file, read through a connection of its own ("ok").
std::string integrity_of(const std::string& database);

// The titles of the records, in their order.
std::vector<std::string> titles_of(const std::vector<AnalysisRecord>& records);

}  // namespace kelvo::test
