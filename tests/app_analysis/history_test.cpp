/*
 * Stores timer runs in a temporary store and checks the figures drawn from them by title. Runs go
 * in through add_runs, come out as analysis records and are grouped into one TitleHistory for a
 * title, with the run count, overrun count, median overrun in seconds and suggested minutes. The
 * one-line summaries are tested on hand-made histories, and the ordering of dates on dates of
 * mixed form.
 */
#include <gtest/gtest.h>

#include "app/analysis/history.h"
#include "tests/app_analysis/temp_store.h"

namespace kelvo::analysis {
namespace {

using test::add_runs;
using test::TempStore;

class History : public ::testing::Test {
 protected:
  // Must stay above db, since members are initialised in the order they are declared and db refers
  // into the store.
  TempStore store;
  KelvoDb& db = store.db();
};

TEST_F(History, FiguresPerTitleOverSeveralDates) {
  add_runs(db, {
                   {"2024-05-07", "Intro", 300, 330, 30},
                   {"2024-05-07", "Talk", 1800, 1750, 0},
                   {"2024-05-07", "Q&A", 600, 700, 100},
                   {"2024-05-14", "Intro", 300, 290, 0},
                   {"2024-05-14", "Talk", 1800, 1900, 100},
                   {"2024-05-14", "Q&A", 600, 640, 40},
                   {"2024-05-14", "Break", 600, 615, 15},
                   {"2024-05-21", "Intro", 300, 420, 120},
                   {"2024-05-21", "Talk", 1800, 1810, 10},
                   {"2024-05-21", "Break", 600, 616, 16},
                   {"2024-05-21", "intro", 300, 300, 0},
                   {"2024-05-28", "Intro", 300, 315, 15},
                   {"2024-05-28", "Closing", 300, 240, 0},
                   // Values another program wrote: the time used must be a number to count as a run; the
                   // overtime falls back to the time used beyond the time given.
                   {"2024-05-28", "Odd", "x", 400, Null{}},
                   {"2024-05-28", "Odd", 300, 360, "??"},
                   {"2024-05-28", "Odd", 300, "abc", 30},
                   {"2024-05-28", "Odd", 300, -5, 0},
               });
  // Sorted by title with capitals before small letters, hence "intro" last. A median that is a
  // whole number of minutes is not raised: Closing used 240 s and gets 4. Odd counts two runs, 400
  // and 360, since "abc" and -5 are left out; their median of 380 s gives 7 minutes, and its one
  // overrun is 360 - 300 = 60.
  const std::vector<TitleHistory> expected{
      // Overruns 15 and 16: the median 15.5 rounds up. Used 615 and 616: 10.26 minutes.
      {"Break", 2, 2, 16, 11},
      {"Closing", 1, 0, std::nullopt, 4},
      // Used 290, 315, 330, 420: median 322.5 s, 5.4 minutes. Overruns 15, 30, 120.
      {"Intro", 4, 3, 30, 6},
      {"Odd", 2, 1, 60, 7},
      {"Q&A", 2, 2, 70, 12},
      {"Talk", 3, 2, 55, 31},
      // Titles are compared exactly.
      {"intro", 1, 0, std::nullopt, 5},
  };
  EXPECT_EQ(title_histories(all_analysis_records(db)), expected);

  auto by_title = history_by_title(all_analysis_records(db));
  // Guards the next line, which would dereference the end iterator if the title were absent.
  ASSERT_EQ(by_title.count("Talk"), 1u);
  EXPECT_EQ(by_title.find("Talk")->second, expected[5]);
}

TEST_F(History, Summaries) {
  struct Case {
    TitleHistory history;
    const char* summary;
  };
  // No overruns means no median, so those texts leave it out. The wording also changes with the
  // number of runs: "1 time" or "3 times", "its one run" or "all 5 runs".
  const Case cases[] = {
      {{"Talk", 3, 2, 55, 31}, "ran over 2 of 3 times, by 00:55 (median); suggested 31 min"},
      {{"Intro", 1, 1, 90, 7}, "ran over 1 of 1 time, by 01:30 (median); suggested 7 min"},
      {{"Closing", 1, 0, std::nullopt, 4}, "on time in its one run; suggested 4 min"},
      {{"Prayer", 5, 0, std::nullopt, 2}, "on time in all 5 runs; suggested 2 min"},
      {{"New", 0, 0, std::nullopt, std::nullopt}, "no runs recorded"},
  };
  for (const Case& c : cases) EXPECT_EQ(history_summary(c.history), c.summary) << c.history;
}

TEST_F(History, DatesNewestFirstWhateverTheirForm) {
  for (Value date : {Value("2024-05-14"), Value("14/05/2024"), Value(Null{}), Value("2023-12-31"), Value("Sunday"),
                     Value("2025-01-01"), Value("2024-05-14 evening")}) {
    db.add_analysis(date, "Intro", 300, 300, 0);
  }
  // The two orders are not mirror images. Only values that begin with a year-month-day date are
  // reversed; the other texts and NULL stay at the end in the same sequence.
  EXPECT_EQ(sorted_dates(db, DateOrder::newest_first),
            (std::vector<Value>{"2025-01-01", "2024-05-14 evening", "2024-05-14", "2023-12-31", "14/05/2024", "Sunday",
                                Null{}}));
  EXPECT_EQ(sorted_dates(db, DateOrder::oldest_first),
            (std::vector<Value>{"2023-12-31", "2024-05-14", "2024-05-14 evening", "2025-01-01", "14/05/2024", "Sunday",
                                Null{}}));
}

}  // namespace
}  // namespace kelvo::analysis
