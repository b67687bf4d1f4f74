// The "Past runs" figures for a known history, read per title from a real store file: odd
// values in the columns, titles shared by two schedules, and what forget() reads again.
#include "app/past_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/store_files.h"

namespace kelvo::app {
namespace {

class PastRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* title : {"Welcome", "Talk", "Break", ""}) store.add(title, 5, "Sunday");
    for (const char* title : {"Welcome", "Q&A"}) store.add(title, 5, "Monday");
    struct Record {
      Value date, title, given, used, extra;
    };
    const Record records[] = {
        {"2026-01-04", "Welcome", 120, 100, 0},
        {"2026-01-05", "Welcome", 120, 150, 30},
        {"2026-01-11", "Welcome", 120, "n/a", 0},         // no time used: not a run
        {"2026-01-11", "Welcome", 120, 130, Null{}},      // no extra time: 10 s over, from used and given
        {"2026-01-12", "Welcome", 120, 99.6, 0},          // a real: 100 s
        {"2026-01-12", "welcome", 120, 900, 780},         // another title: case counts
        {"2026-01-04", "Talk", 600, 660, "60"},           // stored as the integer 60
        {"2026-01-05", "Talk", 600, 720, "two minutes"},  // overtime from used and given: 120 s
        {"2026-01-11", "Talk", "ten", 500, "x"},          // a run, its overtime unknown
        {Null{}, "Talk", 600, 1200, 600},                 // no date: under no listed date, left out
        {"2026-01-04", "Break", 900, Null{}, 0},          // no time used: Break has no run
        {"2026-01-04", Null{}, 60, 90, 30},               // no title: counts as the empty one
        {"2026-01-05", "", 60, 50, 0},
    };
    store.in_one_commit([&] {
      for (const Record& r : records) store.add_analysis(r.date, r.title, r.given, r.used, r.extra);
    });
  }

  std::vector<std::string> texts_of(const std::string& schedule) {
    std::vector<std::string> out;
    for (const EventRecord& e : store.view(schedule)) out.push_back(runs.text(e.title));
    return out;
  }

  test::TempDir dir;
  KelvoDb store{(dir.path() / "kelvodb.db").string()};
  PastRuns runs{store};
};

TEST_F(PastRunsTest, GivesEachTitlesFiguresOverEveryDate) {
  // Welcome: used 100, 150, 130, 100 (median 115 s, so 2 min); over by 30 and 10 (median 20 s).
  // Talk: used 660, 720, 500 (median 660 s, 11 min); over by 60 and 120 (median 90 s).
  // The empty title: used 90 and 50 (median 70 s, 2 min); over once, by 30 s.
  EXPECT_EQ(texts_of("Sunday"), (std::vector<std::string>{
                                    "ran over 2 of 4 times, by 00:20 (median); suggested 2 min",
                                    "ran over 2 of 3 times, by 01:30 (median); suggested 11 min",
                                    "",
                                    "ran over 1 of 2 times, by 00:30 (median); suggested 2 min",
                                }));
  // A title in two schedules has one history.
  EXPECT_EQ(texts_of("Monday"), (std::vector<std::string>{
                                    "ran over 2 of 4 times, by 00:20 (median); suggested 2 min",
                                    "",
                                }));
  const std::optional<analysis::TitleHistory>& talk = runs.history("Talk");
  ASSERT_TRUE(talk.has_value());
  EXPECT_EQ(*talk, (analysis::TitleHistory{"Talk", 3, 2, 90, 11}));
  EXPECT_FALSE(runs.history("Break").has_value());
}

TEST_F(PastRunsTest, ReadsATitleAgainOnlyAfterForget) {
  EXPECT_EQ(runs.text("Break"), "");
  store.add_analysis("2026-01-18", "Break", 900, 960, 60);
  EXPECT_EQ(runs.text("Break"), "");  // kept from the first reading
  runs.forget();
  EXPECT_EQ(runs.text("Break"), "ran over 1 of 1 time, by 01:00 (median); suggested 16 min");
}

}  // namespace
}  // namespace kelvo::app
