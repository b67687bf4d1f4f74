// A real store in a fresh temporary folder per test, and the analysis records tests file in it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kelvo_db/kelvo_db.h"
#include "tests/support/store_files.h"

namespace kelvo::test {

class TempStore {
 public:
  TempStore();
  ~TempStore();
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  KelvoDb& db() { return *db_; }
  const std::filesystem::path& folder() const { return folder_.path(); }
  std::string file() const { return (folder_.path() / "kelvodb.db").string(); }

 private:
  TempDir folder_;
  std::unique_ptr<KelvoDb> db_;
};

// One analysis record as add_analysis takes it.
struct Run {
  Value date, title, time_given, time_used, extra_time;
};
void add_runs(KelvoDb& db, const std::vector<Run>& runs);

}  // namespace kelvo::test
