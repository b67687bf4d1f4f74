// The time's share of its window on screens wider than full HD: on 2560x1440 and 3840x2160 it
// takes the share it takes on 1920x1080 (within 15 %, in width and in line height), in the
// schedule timer's and the impromptu timer's control and presentation windows; kept at full-HD
// size, it takes about half of that on 4K. Each layout runs in a virtual display of its own and
// writes what it measured in pixels (font measure, font metrics -linespace) to a file; the outer
// test compares the layouts.
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo_db/kelvo_db.h"
#include "platform/monitors.h"
#include "quicktimer/impromptu_screen_one.h"
#include "runtimer/timer_screen_one.h"
#include "tests/layout/own_display.h"
#include "tests/support/store_files.h"
#include "tests/support/tk_environment.h"
#include "tk/toplevel.h"

namespace kelvo {
namespace {

using test::interp;
using test::number;

// A full-HD monitor beside a 4K one, each way round, and two 2560x1440 monitors.
const std::vector<std::string> layouts{"1920x1080+0+0 3840x2160+1920+0", "3840x2160+0+0 1920x1080+3840+0",
                                       "2560x1440+0+0 2560x1440+2560+0"};

class ShareHost final : public HostWindow {
 public:
  explicit ShareHost(bool keep_full_hd) : window_(interp()), keep_full_hd_(keep_full_hd) {}
  void destroy_window1(const tk::Event*) override {}
  void run_button_state(std::string_view) override {}
  tk::Toplevel& window1() override { return window_; }
  std::optional<TimerMonitors> timer_monitors() override {
    std::optional<TimerMonitors> monitors = platform::timer_monitors(interp(), "enable");
    if (monitors) monitors->keep_full_hd_text = keep_full_hd_;
    return monitors;
  }

 private:
  tk::Toplevel window_;
  bool keep_full_hd_;
};

// One line of the file: kept or not, the window, its monitor's width, the time's shares.
struct Share {
  bool kept = false;
  std::string window;
  int monitor_width = 0;
  double width = 0, height = 0;
};

// The time label's text in its font, against the window it is in.
Share measure(bool kept, const std::string& window, const std::string& toplevel, const std::string& label) {
  test::settle(toplevel);
  interp().update();
  const std::string font = interp().call({label, "cget", "-font"});
  const std::string shown = interp().call({label, "cget", "-text"});
  Share share{kept, window, 0, 0, 0};
  share.width = static_cast<double>(number({"font", "measure", font, shown})) / number({"winfo", "width", toplevel});
  share.height =
      static_cast<double>(number({"font", "metrics", font, "-linespace"})) / number({"winfo", "height", toplevel});
  // The monitor under the window's middle.
  const int middle = number({"winfo", "rootx", toplevel}) + number({"winfo", "width", toplevel}) / 2;
  for (const platform::Monitor& m : platform::list_monitors(interp())) {
    if (middle >= m.x && middle < m.x + m.width) share.monitor_width = m.width;
  }
  return share;
}

class TextShare : public test::OwnDisplayTest {
 protected:
  std::string monitors() const override {
    const char* given = std::getenv("KELVO_MONITORS");
    for (const std::string& layout : layouts) {
      if (given != nullptr && layout == given) return layout;
    }
    return layouts.front();
  }
};

TEST_F(TextShare, TheTimeTakesTheShareOfFullHdOnLargerScreensUnlessKeptAtFullHdSize) {
  if (!in_its_display()) {
    test::TempDir folder;
    const std::string file = (folder.path() / "shares.txt").string();
    setenv("KELVO_SHARE_FILE", file.c_str(), 1);
    for (const std::string& layout : layouts) test::run_in_own_display(layout);
    unsetenv("KELVO_SHARE_FILE");
    // (kept, window, monitor width) to the shares.
    std::map<std::tuple<bool, std::string, int>, Share> shares;
    std::ifstream in(file);
    Share s;
    while (in >> s.kept >> s.window >> s.monitor_width >> s.width >> s.height) {
      shares[{s.kept, s.window, s.monitor_width}] = s;
    }
    for (const std::string window :
         {"schedule-control", "schedule-presentation", "impromptu-control", "impromptu-presentation"}) {
      auto full_hd = shares.find({false, window, 1920});
      ASSERT_NE(full_hd, shares.end()) << window << " never measured on full HD";
      for (int width : {2560, 3840}) {
        auto wide = shares.find({false, window, width});
        ASSERT_NE(wide, shares.end()) << window << " never measured on " << width;
        EXPECT_NEAR(wide->second.width / full_hd->second.width, 1.0, 0.15)
            << window << " on " << width << ": " << wide->second.width << " of the width, on full HD "
            << full_hd->second.width;
        EXPECT_NEAR(wide->second.height / full_hd->second.height, 1.0, 0.15)
            << window << " on " << width << ": " << wide->second.height << " of the height, on full HD "
            << full_hd->second.height;
      }
      // Kept at full-HD size: the same on full HD, about half the share on 4K.
      auto kept_full_hd = shares.find({true, window, 1920});
      auto kept_4k = shares.find({true, window, 3840});
      ASSERT_NE(kept_full_hd, shares.end()) << window;
      ASSERT_NE(kept_4k, shares.end()) << window;
      EXPECT_DOUBLE_EQ(kept_full_hd->second.width, full_hd->second.width) << window;
      EXPECT_LT(kept_4k->second.width, 0.6 * full_hd->second.width) << window << " kept at full-HD size on 4K";
      EXPECT_LT(kept_4k->second.height, 0.6 * full_hd->second.height) << window << " kept at full-HD size on 4K";
    }
    return;
  }
  const char* file = std::getenv("KELVO_SHARE_FILE");
  ASSERT_NE(file, nullptr);
  std::ofstream out(file, std::ios::app);
  auto write = [&](const Share& s) {
    out << s.kept << ' ' << s.window << ' ' << s.monitor_width << ' ' << s.width << ' ' << s.height << '\n';
  };
  test::TempDir folder;
  KelvoDb store((folder.path() / "kelvodb.db").string());
  for (bool kept : {false, true}) {
    ShareHost host(kept);
    std::vector<ScheduleEntry> schedule{{0, 1, "Opening keynote", 45, "day"}, {1, 2, "Questions", 5, "day"}};
    auto timer = std::make_unique<TimerScreenOne>(schedule[0], schedule, 1920, 1080, "black", "Helvetica",
                                                  "Title, Time, Next", "Count Down", "TIME UP", "white", "No", "None",
                                                  "None", 10, "enable", "2024-05-17", store, host);
    write(measure(kept, "schedule-control", timer->timer_one->path(), timer->time_label->path()));
    write(measure(kept, "schedule-presentation", timer->screentwo->timer_two->path(),
                  timer->screentwo->time_label->path()));
    timer->timer_destroy();
    interp().update();

    auto one = std::make_unique<ImpromptuScreenOne>(1920, 1080, "black", "Helvetica", "Count Down", "TIME UP", "white",
                                                    "No", "None", "None", 10, "enable", host);
    for (int i = 0; i < 45; ++i) one->increment();
    write(measure(kept, "impromptu-control", one->impromptu_one.path(), one->time_label.path()));
    write(measure(kept, "impromptu-presentation", one->screentwo->impromptu_two.path(),
                  one->screentwo->time_label.path()));
    one->impromptu_destroy();
    interp().update();
  }
}

}  // namespace
}  // namespace kelvo
