// Titles and messages whatever bytes they hold: a NUL is shown as "␀" and bytes that are not
// UTF-8 as "�" on both windows, while the record keeps the title's bytes as the schedule gave
// them, so the event's past runs are found again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo_db/forecast.h"
#include "tests/runtimer/timer_fixture.h"

namespace kelvo::test {
namespace {

class TextBytes : public RunTimerTest {};

std::string shown(const tk::Label& label) { return label.cget("-text"); }

TEST_F(TextBytes, ANulOrBytesThatAreNotUtf8AreShownMarkedAndRecordedAsTheyAre) {
  const std::string with_nul("Wel\0come", 8);
  const std::string not_utf8 = "Caf\xc3";  // cut inside its last character
  TimerScreenOne& t = open({{with_nul, 5}, {not_utf8, 5}, {"Close", 5}});
  interp().update();
  for (const tk::Label* title : {&*t.title_label, &*t.screentwo->title_label}) {
    EXPECT_EQ(shown(*title), "Wel\u2400come");
  }
  for (const tk::Label* next : {&*t.next_label, &*t.screentwo->next_label}) {
    EXPECT_EQ(shown(*next), "NEXT: Caf\uFFFD");
  }
  count_ticks(12);
  press_keys_in_control_window({"Right"});
  ASSERT_EQ(t.index, 1);
  EXPECT_EQ(shown(*t.title_label), "Caf\uFFFD");
  count_ticks(12);
  press_keys_in_control_window({"Right"});
  ASSERT_EQ(records().size(), 2u);
  EXPECT_EQ(records()[0].title, Value(with_nul));
  EXPECT_EQ(records()[1].title, Value(not_utf8));
  // The past runs of each title are its own.
  const auto figures = forecast::titles_figures(*store, {with_nul, not_utf8, "Wel"});
  EXPECT_EQ(figures.at(with_nul).runs, 1);
  EXPECT_EQ(figures.at(not_utf8).runs, 1);
  EXPECT_EQ(figures.at("Wel").runs, 0);

  // A message with a NUL shows it marked on both windows, whole.
  t.message->show(std::string("a\0b", 3));
  interp().update();
  ASSERT_EQ(t.message->banners().size(), 2u);
  for (const tk::Label& banner : t.message->banners()) EXPECT_EQ(shown(banner), "a\u2400b");
}

}  // namespace
}  // namespace kelvo::test
