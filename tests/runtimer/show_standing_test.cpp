// The arithmetic of where the show stands, for a table of runs: events over and under their
// time, with time added and taken away, a plan's cuts, a pause, overtime and a step back. Every
// expected figure is worked out by hand from the run described (events of 5, 10 and 15 minutes
// from 10:00:00, so the plan ends at 10:30 whatever happens during the run).
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtimer/show_standing.h"

namespace kelvo::runtimer {
namespace {

using namespace std::chrono;

// The time of day read in UTC, so the texts do not depend on the machine's zone.
class ShowStanding : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_tz = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_tz.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", saved_tz.c_str(), 1);
    }
    tzset();
  }
  std::string saved_tz;
};

const WallTime ten = sys_days{year{2024} / May / 17} + hours(10);
const std::vector<int> three_events{300, 600, 900};

struct Row {
  const char* name;
  std::vector<int> to_come;  // seconds: the allowances after the running event, as the run has them
  std::optional<RunningEvent> running;
  milliseconds since_start;
  const char* planned;
  const char* projected;
  long long behind;
  const char* text;
};

const Row rows[] = {
    {"at the start", {600, 900}, RunningEvent{300, 0}, 0s, "10:30", "10:30", 0, "on time"},
    // Intro took 7:15 of its 5:00; Talk has counted 30 s.
    {"the first event over", {900}, RunningEvent{600, 30}, 465s, "10:30", "10:32", 135, "2:15 behind"},
    // Intro took 4:20; Talk has counted 20 s.
    {"the first event under", {900}, RunningEvent{600, 20}, 280s, "10:30", "10:29", -40, "0:40 ahead"},
    // Five minutes added to Talk, 100 s counted on it: the projected end moves, the plan does not.
    {"time added to the running event", {900}, RunningEvent{900, 100}, 400s, "10:30", "10:35", 300, "5:00 behind"},
    // Two minutes added to Intro, which then took 7:30; 10 s on Talk.
    {"time added to a finished event", {900}, RunningEvent{600, 10}, 460s, "10:30", "10:32", 150, "2:30 behind"},
    // A minute taken from Intro, 100 s counted.
    {"time taken from the running event",
     {600, 900},
     RunningEvent{240, 100},
     100s,
     "10:30",
     "10:29",
     -60,
     "1:00 ahead"},
    // A minute taken from Intro, which then took its whole 5:00 all the same; 0 s on Talk.
    {"time taken from a finished event", {900}, RunningEvent{600, 0}, 300s, "10:30", "10:30", 0, "on time"},
    // 100 s counted on Intro in 160 s: paused for a minute.
    {"paused a minute", {600, 900}, RunningEvent{300, 100}, 160s, "10:30", "10:31", 60, "1:00 behind"},
    // Intro in its overtime, 1:15 over.
    {"overtime", {600, 900}, RunningEvent{300, 375}, 375s, "10:30", "10:31", 75, "1:15 behind"},
    // Intro over by 1:15, Talk paused 30 s and 10 s into its overtime.
    {"over, paused and in overtime", {900}, RunningEvent{600, 610}, 1015s, "10:30", "10:31", 115, "1:55 behind"},
    // Closing, the last event, 2:00 into its overtime after Intro and Talk on time.
    {"the last event in overtime", {}, RunningEvent{900, 1020}, 1920s, "10:30", "10:32", 120, "2:00 behind"},
    // Intro 4:00 over; a plan takes 3 minutes from Closing: the projected end moves by them.
    {"a plan accepted", {720}, RunningEvent{600, 0}, 540s, "10:30", "10:31", 60, "1:00 behind"},
    {"a plan accepted, then two minutes added",
     {720},
     RunningEvent{720, 0},
     540s,
     "10:30",
     "10:33",
     180,
     "3:00 behind"},
    // Intro took 5:00, Talk 2:00, then PREVIOUS: Intro again from its whole time, 10 s counted.
    {"back to the first event", {600, 900}, RunningEvent{300, 10}, 430s, "10:30", "10:37", 420, "7:00 behind"},
    // Back from Talk after 2:00 on it, to Intro which had three minutes added: the added
    // minutes went with its first run.
    {"back to an event that had time added",
     {600, 900},
     RunningEvent{300, 0},
     600s,
     "10:30",
     "10:40",
     600,
     "10:00 behind"},
    {"more than an hour behind", {900}, RunningEvent{600, 0}, 4025s, "10:30", "11:32", 3725, "1:02:05 behind"},
    // Past the last event, 5 s after the plan.
    {"past the last event", {}, std::nullopt, 1805s, "10:30", "10:30", 5, "0:05 behind"},
    // The time since the start counts in whole seconds, as the ticks do.
    {"a tick a little early", {600, 900}, RunningEvent{300, 100}, 99950ms, "10:30", "10:30", 0, "on time"},
    {"a change between two ticks", {600, 900}, RunningEvent{300, 100}, 100800ms, "10:30", "10:30", 0, "on time"},
    {"a change just before a tick", {600, 900}, RunningEvent{300, 100}, 100950ms, "10:30", "10:30", 1, "0:01 behind"},
};

TEST_F(ShowStanding, ATableOfRuns) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RunSoFar run{ten, three_events, row.to_come, row.running};
    const WallTime now = ten + row.since_start;
    const Standing standing = where_the_show_stands(run, now);
    EXPECT_EQ(end_time_text(standing.planned_end), row.planned);
    EXPECT_EQ(end_time_text(standing.projected_end), row.projected);
    EXPECT_EQ(standing.behind, row.behind);
    EXPECT_EQ(ahead_behind_text(standing.behind), row.text);
    // The projected end is the planned end moved by the standing, to the second.
    EXPECT_EQ(standing.projected_end - standing.planned_end, seconds(row.behind));
  }
}

TEST_F(ShowStanding, TheProjectedEndIsNowAndWhatIsLeft) {
  // Talk has 600 s, 250 counted, Closing 900 after it: now + 350 + 900.
  const RunSoFar run{ten, three_events, {900}, RunningEvent{600, 250}};
  const WallTime now = ten + 700s;
  EXPECT_EQ(where_the_show_stands(run, now).projected_end, now + 350s + 900s);
  EXPECT_EQ(where_the_show_stands(run, now).planned_end, ten + 1800s);
}

TEST_F(ShowStanding, Durations) {
  const std::pair<long long, const char*> cases[] = {
      {0, "0:00"},       {7, "0:07"},       {59, "0:59"},  {60, "1:00"},       {135, "2:15"},       {3599, "59:59"},
      {3600, "1:00:00"}, {3725, "1:02:05"}, {-40, "0:40"}, {-3725, "1:02:05"}, {36000, "10:00:00"}, {-1, "0:01"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(duration_text(value), text) << value;
  EXPECT_EQ(ahead_behind_text(-1), "0:01 ahead");
  EXPECT_EQ(ahead_behind_text(1), "0:01 behind");
}

TEST_F(ShowStanding, TheStatusLine) {
  const Standing standing{ten + 1800s, ten + 1935s, 135};
  EXPECT_EQ(status_line_text({ten + 465s, standing}),
            "10:07:45  ·  Planned end 10:30  ·  Projected end 10:32  ·  2:15 behind");
  EXPECT_EQ(time_of_day_text(ten + 465s + 999ms), "10:07:45");
  EXPECT_EQ(end_time_text(ten + 59s), "10:00");
}

// Allowances of the largest whole-minutes value, 200 of them, add up past what the clock's
// nanoseconds can hold: the ends stay on the clock, held at about 158 years (5e9 s) away.
TEST_F(ShowStanding, AllowancesOfMillionsOfMinutesStayOnTheClock) {
  RunSoFar run;
  run.start = sys_days{year{2024} / May / 17} + hours(10);
  run.allowances.assign(200, 35'791'394 * 60);
  run.running = RunningEvent{35'791'394 * 60, 0};
  const Standing standing = where_the_show_stands(run, run.start);
  EXPECT_EQ(duration_cast<seconds>(standing.planned_end - run.start).count(), 5'000'000'000LL);
  EXPECT_EQ(later_by(run.start, 1e300) - run.start, seconds(5'000'000'000LL));
  EXPECT_EQ(later_by(run.start, -1e300) - run.start, seconds(-5'000'000'000LL));
  EXPECT_EQ(later_by(run.start, 90.4), run.start + seconds(90));
}

}  // namespace
}  // namespace kelvo::runtimer
