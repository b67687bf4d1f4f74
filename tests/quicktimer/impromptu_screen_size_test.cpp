// The font sizes the timer takes from the real X screen. ctest runs these once more on a
// private X server 1440 pixels wide (KELVO_SCREEN), beside the default 3360.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/quicktimer/impromptu_support.h"

namespace kelvo::test {
namespace {

class ImpromptuScreenSize : public ImpromptuTest {};

TEST_F(ImpromptuScreenSize, TheConstructorSizesTheFontsFromTkScreenWidth) {
  struct Case {
    int screen_width;
    int time_font_size;
    int title_font_size;
  };
  const Case cases[] = {
      {3360, 330, 80},  // the default test screen: both monitors side by side
      {1440, 300, 70},  // a narrower main display
  };
  ImpromptuSettings settings;
  settings.time_up_sign = "+";
  auto one = open(settings);
  int width = one->impromptu_one.winfo_screenwidth();
  if (const char* screen = std::getenv("KELVO_SCREEN")) {
    ASSERT_EQ(width, std::stoi(screen)) << "the X screen is not the one asked for: " << screen;
  }
  const Case* found = nullptr;
  for (const Case& c : cases) found = c.screen_width == width ? &c : found;
  if (found == nullptr) GTEST_SKIP() << "no sizes known for a screen " << width << " pixels wide";

  EXPECT_EQ(one->time_font_size, found->time_font_size);
  EXPECT_EQ(one->title_font_size, found->title_font_size);
  EXPECT_EQ(one->time_label_font.size(), found->time_font_size);

  // A time-up with a sign: the overtime 15 points smaller (285 on 1440 pixels), the text as the row says.
  start(*one, 1);
  count_down_ticks(*one, 60);
  EXPECT_EQ(one->time_label_font.size(), found->time_font_size - 15);
  EXPECT_EQ(one->title_label_font.size(), found->title_font_size);
}

}  // namespace
}  // namespace kelvo::test
