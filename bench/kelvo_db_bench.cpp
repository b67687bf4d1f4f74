// The store's cost where the timers and the host feel it: recording one event run (an INSERT and its
// synced commit), storing the run for a resume at a change (one synced commit) and telling it the
// run goes on, and listing one day's records from a large analysis table.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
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

// What a pause, a resume or an adjustment writes: the whole stored run, one synced commit.
void BM_save_run_state(benchmark::State& state) {
  const std::filesystem::path file = bench_dir / "save_run_state.db";
  std::filesystem::remove(file);
  kelvo::KelvoDb db(file.string());
  kelvo::RunState run{.schedule = "Day 1",
                      .event_id = 7,
                      .position = 2,
                      .title = "Keynote",
                      .date = "2024-05-14",
                      .started = "2024-05-14 09:30:00",
                      .mode = "Count Down",
                      .event_time = 929,
                      .time_given = 1680,
                      .time_used = 751,
                      .run_start = 1715671800,
                      .finished_given = "300,600",
                      .event_start = 1715672000000,
                      .alive_at = 1715672751000};
  for (auto _ : state) {
    run.paused = !run.paused;
    run.paused_at = run.paused ? std::optional<std::int64_t>(1715672751000) : std::nullopt;
    db.save_run_state(run);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_save_run_state)->Unit(benchmark::kMicrosecond);

// What the ticks write every thirty counted seconds: the stored run's last sign of life.
void BM_note_run_alive(benchmark::State& state) {
  const std::filesystem::path file = bench_dir / "note_run_alive.db";
  std::filesystem::remove(file);
  kelvo::KelvoDb db(file.string());
  db.save_run_state(kelvo::RunState{.schedule = "Day 1", .event_id = 7, .event_start = 1715672000000});
  std::int64_t at = 1715672000000;
  for (auto _ : state) db.note_run_alive(at += 30'000);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_note_run_alive)->Unit(benchmark::kMicrosecond);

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
