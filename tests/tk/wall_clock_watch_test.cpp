// The watch of the time of day's steps: the kernel's notice armed for real (a timerfd on
// CLOCK_REALTIME, cancelled when the clock is set) and let go with the watch; the tests cannot
// set the system's clock, so what a step tells goes through tell_wall_clock_set, as a test's
// own clock tells it.
#include "tk/wall_clock_watch.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/tk_environment.h"

namespace kelvo::tk {
namespace {

// This process's timerfds: descriptor, and its fdinfo's fields.
std::map<int, std::map<std::string, std::string>> timerfds() {
  std::map<int, std::map<std::string, std::string>> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (error || target.string() != "anon_inode:[timerfd]") continue;
    const int fd = std::stoi(entry.path().filename().string());
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    std::string line;
    while (std::getline(info, line)) {
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      found[fd][line.substr(0, colon)] = value;
    }
  }
  return found;
}

class WallClockWatchTest : public test::TkTest {};

TEST_F(WallClockWatchTest, ArmsATimerTheSettingOfTheClockCancelsAndLetsItGo) {
  const auto before = timerfds();
  {
    WallClockWatch watch([] {}, test::interp());
    EXPECT_TRUE(watch.armed());
    auto now = timerfds();
    for (const auto& [fd, info] : before) now.erase(fd);
    ASSERT_EQ(now.size(), 1U);
    const std::map<std::string, std::string>& info = now.begin()->second;
    EXPECT_EQ(info.at("clockid"), "0");         // CLOCK_REALTIME
    EXPECT_EQ(info.at("settime flags"), "03");  // TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET
    EXPECT_EQ(info.at("ticks"), "0");
    // Armed, for a time no clock reaches (seconds from now, in the fdinfo's "(s, ns)").
    const std::string value = info.at("it_value");
    EXPECT_GT(std::stoll(value.substr(value.find('(') + 1)), 100LL * 365 * 24 * 3600) << value;
  }
  EXPECT_EQ(timerfds().size(), before.size());
}

TEST_F(WallClockWatchTest, AStepIsToldOnceToEachWatchThatLives) {
  int first = 0;
  int second = 0;
  WallClockWatch one([&] { ++first; }, test::interp());
  {
    WallClockWatch two([&] { ++second; }, test::interp());
    tell_wall_clock_set();
  }
  tell_wall_clock_set();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);
}

TEST_F(WallClockWatchTest, AWatchEndedByAnotherWatchsCallbackIsNotTold) {
  int told = 0;
  std::unique_ptr<WallClockWatch> later;
  WallClockWatch first([&] { later.reset(); }, test::interp());
  later = std::make_unique<WallClockWatch>([&] { ++told; }, test::interp());
  tell_wall_clock_set();
  EXPECT_EQ(told, 0);
  EXPECT_FALSE(later);
}

}  // namespace
}  // namespace kelvo::tk
