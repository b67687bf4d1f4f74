#include "tests/app_analysis/temp_store.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace kelvo::test {

TempStore::TempStore() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvo_analysis_test.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  folder_ = pattern;
  db_ = std::make_unique<KelvoDb>(file());
}

TempStore::~TempStore() {
  db_.reset();
  // A leftover temporary folder must not fail a test that passed.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void add_runs(KelvoDb& db, const std::vector<Run>& runs) {
  for (const Run& r : runs) db.add_analysis(r.date, r.title, r.time_given, r.time_used, r.extra_time);
}

}  // namespace kelvo::test
