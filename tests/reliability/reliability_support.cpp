/*
 * Keeps the figures of a reliability test and reads back what a store holds. A Case compares the
 * running test's failures at its two ends and adds to its Tally, which prints when destroyed and
 * so must outlive its Cases.
 */
#include "tests/reliability/reliability_support.h"

#include <SQLiteCpp/Database.h>

#include <cstdio>
#include <exception>

namespace kelvo::test {

Tally::~Tally() {
  std::printf("[ figures  ] %s: %d tried, %d survived\n", what.c_str(), tried, survived);
  for (const std::string& n : notes) std::printf("[ figures  ]   %s\n", n.c_str());
  std::fflush(stdout);
}

Tally::Case::Case(Tally& owner)
    : tally(owner), failures_before(failed_checks()), exceptions_before(std::uncaught_exceptions()) {
  ++tally.tried;
}

Tally::Case::~Case() {
  // Both counts are compared with those at the start, not with zero: with 2 failures before and 2
  // now, the case survived. The exception count catches a case left by a throw.
  if (failed_checks() == failures_before && std::uncaught_exceptions() == exceptions_before) ++tally.survived;
}

void Tally::not_tried(const std::string& name, const std::string& reason) {
  notes.push_back("not tried: " + name + " (" + reason + ")");
}

void Tally::note(const std::string& text) { notes.push_back(text); }

int failed_checks() {
  // current_test_info() is null outside a running test, so this and Case work only within one.
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed();
  return failed;
}

std::string integrity_of(const std::string& database) {
  SQLite::Database db(database, SQLite::OPEN_READONLY);
  return db.execAndGet("PRAGMA integrity_check").getString();
}

std::vector<std::string> titles_of(const std::vector<AnalysisRecord>& records) {
  std::vector<std::string> titles;
  for (const AnalysisRecord& r : records) titles.push_back(r.title.display());
  return titles;
}

}  // namespace kelvo::test
