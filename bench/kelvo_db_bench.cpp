// The store's cost where the timers and the host feel it: recording one event run (an INSERT and its
// synced commit) and listing one day's records from a large analysis table.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "kelvo_db/kelvo_db.h"

namespace {

constexpr int fixture_records = 100'000;
constexpr int records_per_date = 100;

std::filesystem::path bench_dir;

// "2020-01-01" plus the given number of days.
std::string date_text(int day) {
  using namespace std::chrono;
  const year_month_day date{sys_days{2020y / January / 1} + days{day}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

// Filled in one transaction: through the store each record would be its own synced commit.
std::string build_fixture() {
  const std::string path = (bench_dir / "analysis_100k.db").string();
  { kelvo::KelvoDb schema(path); }
  SQLite::Database raw(path, SQLite::OPEN_READWRITE);
  SQLite::Transaction transaction(raw);
  SQLite::Statement insert(raw, "INSERT INTO analysis VALUES(NULL,?,?,?,?,?)");
  for (int i = 0; i < fixture_records; ++i) {
    insert.bind(1, date_text(i / records_per_date));
    insert.bind(2, "Event " + std::to_string(i % records_per_date));
    insert.bind(3, 300);
    insert.bind(4, 300 + i % 90);
    insert.bind(5, i % 90 > 60 ? i % 90 - 60 : 0);
    insert.exec();
    insert.reset();
  }
  transaction.commit();
  return path;
}

void BM_add_analysis(benchmark::State& state) {
  const std::filesystem::path file = bench_dir / "add_analysis.db";
  std::filesystem::remove(file);
  kelvo::KelvoDb db(file.string());
  std::int64_t n = 0;
  for (auto _ : state) {
    db.add_analysis("2024-05-01", "Keynote", 2700, 2700 + n % 120, n % 120);
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_add_analysis)->Unit(benchmark::kMicrosecond);

void BM_view_analysis_one_date_of_100k(benchmark::State& state) {
  static const std::string fixture = build_fixture();
  kelvo::KelvoDb db(fixture);
  const std::string date = date_text(fixture_records / records_per_date / 2);
  std::size_t returned = 0;
  for (auto _ : state) {
    auto records = db.view_analysis(date);
    returned = records.size();
    benchmark::DoNotOptimize(records);
  }
  state.counters["records_returned"] = static_cast<double>(returned);
}
BENCHMARK(BM_view_analysis_one_date_of_100k)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The files live on the system's temporary folder (TMPDIR): commit times depend on its disk.
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvo_db_bench.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  bench_dir = pattern;

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Ignored: a leftover temporary folder does not change the figures already printed.
  std::error_code ignored;
  std::filesystem::remove_all(bench_dir, ignored);
  return 0;
}
