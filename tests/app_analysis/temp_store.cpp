#include "tests/app_analysis/temp_store.h"

namespace kelvo::test {

TempStore::TempStore() : db_(std::make_unique<KelvoDb>(file())) {}

// The store closes before its folder goes.
TempStore::~TempStore() { db_.reset(); }

void add_runs(KelvoDb& db, const std::vector<Run>& runs) {
  for (const Run& r : runs) db.add_analysis(r.date, r.title, r.time_given, r.time_used, r.extra_time);
}

}  // namespace kelvo::test
