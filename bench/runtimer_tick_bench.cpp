// How late the schedule timer's ticks run against their ideal seconds on the monotonic clock: a
// real chain on the Tk event loop with both windows shown in their large fonts, first the timer's
// own chain (each tick armed for the next whole second of its start), then, on the same windows,
// a plain chain re-armed 1000 ms after its own work; last the timer's chain again with the alert
// sound asked for on every tick while its file is a named pipe, which must never hold a tick.
//
// Usage: runtimer_tick_bench [ticks]   (at least 120; run under scripts/headless.sh)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "kelvo_db/kelvo_db.h"
#include "platform/display_rules.h"
#include "runtimer/timer_screen_one.h"
#include "tk/interp.h"

namespace {

using kelvo::bench::Clock;
using kelvo::bench::percentile;

// Milliseconds each tick ran after its ideal second; tick 0 is the chain's start.
std::vector<double> lateness(Clock::time_point start, const std::vector<Clock::time_point>& ticks) {
  std::vector<double> out;
  for (std::size_t k = 0; k < ticks.size(); ++k) {
    auto ideal = start + std::chrono::seconds(k + 1);
    out.push_back(std::chrono::duration<double, std::milli>(ticks[k] - ideal).count());
  }
  return out;
}

double mean(std::vector<double>::const_iterator first, std::vector<double>::const_iterator last) {
  double sum = 0;
  for (auto it = first; it != last; ++it) sum += *it;
  return sum / static_cast<double>(last - first);
}

// Least-squares slope of the lateness over the ticks: how much each tick adds, in ms.
double drift_per_tick(const std::vector<double>& late) {
  double n = static_cast<double>(late.size());
  double mean_k = (n - 1) / 2;
  double mean_late = mean(late.begin(), late.end());
  double num = 0;
  double den = 0;
  for (std::size_t k = 0; k < late.size(); ++k) {
    num += (static_cast<double>(k) - mean_k) * (late[k] - mean_late);
    den += (static_cast<double>(k) - mean_k) * (static_cast<double>(k) - mean_k);
  }
  return num / den;
}

void report(const char* name, const std::vector<double>& late) {
  double max = *std::max_element(late.begin(), late.end());
  std::printf(
      "%-32s ticks %3zu  p50 %7.3f  p99 %7.3f  max %7.3f  first ten %7.3f  last ten %7.3f"
      "  drift/tick %6.3f  (ms)\n",
      name, late.size(), percentile(late, 0.5), percentile(late, 0.99), max, mean(late.begin(), late.begin() + 10),
      mean(late.end() - 10, late.end()), drift_per_tick(late));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvo;
  int ticks = argc > 1 ? std::atoi(argv[1]) : 120;
  if (ticks < 20) ticks = 20;
  bench::BenchFolder folder("kelvo-tick-bench");
  if (!folder.ready()) return 1;

  int status = 0;
  try {
    tk::Interp interp;
    bench::set_up_interp(interp, status);
    bench::BenchHost host(interp);
    KelvoDb store((folder.path() / "kelvodb.db").string());

    // The first reading of the clock is the count chain's start, inside the constructor.
    bench::ChainClock chain;
    int minutes = ticks / 60 + 2;
    std::vector<ScheduleEntry> schedule{{0, 1, "Keynote", minutes, "bench"}};
    TimerScreenOne timer(schedule[0], schedule, 1920, 1080, "black", "Helvetica", "Title, Time, Next", "Count Down",
                         "TIME UP", "white", "No", "+", "None", 0, "enable", "2024-05-17", store, host);
    std::printf("screen %d px wide: time font %d, title font %d; %d ticks per chain\n",
                timer.time_label->winfo_screenwidth(), timer.time_font_size, timer.title_font_size, ticks);
    std::fflush(stdout);

    // Each tick writes the time text: a trace on it stamps the tick.
    std::vector<Clock::time_point> stamps;
    stamps.reserve(static_cast<std::size_t>(ticks));
    std::string stamp = interp.create_command([&](const std::vector<std::string>&) {
      stamps.push_back(Clock::now());
      return std::string();
    });
    interp.call({"trace", "add", "variable", TimerScreenOne::time_str->name(), "write", stamp});
    while (static_cast<int>(stamps.size()) < ticks) interp.do_one_event(true);
    timer.end_loop();
    std::vector<double> anchored = lateness(chain.start(), stamps);

    // The plain chain on the same windows: armed 1000 ms after its own work, as a tick did before.
    stamps.clear();
    int left = 3600;
    std::function<void()> plain = [&] {
      TimerScreenOne::time_str->set(time_text(left--));
      if (static_cast<int>(stamps.size()) < ticks) interp.after(1000, plain);
    };
    Clock::time_point plain_start = Clock::now();
    interp.after(1000, plain);
    while (static_cast<int>(stamps.size()) < ticks) interp.do_one_event(true);
    std::vector<double> unanchored = lateness(plain_start, stamps);

    timer.timer_destroy();
    interp.update();

    // The sound's file a named pipe, in a folder of its own with the icon: each tick asks for it.
    const std::filesystem::path faulty = folder.path() / "faulty";
    std::filesystem::create_directories(faulty / "sound_files");
    std::filesystem::copy_file("icon.png", faulty / "icon.png");
    if (mkfifo((faulty / "sound_files" / "bubble_gum.wav").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    if (chdir(faulty.c_str()) != 0) throw std::runtime_error("chdir");
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", (folder.path() / "audio.raw").c_str(), 0);
    chain.restart();
    stamps.clear();
    TimerScreenOne with_sound(schedule[0], schedule, 1920, 1080, "black", "Helvetica", "Title, Time, Next",
                              "Count Down", "TIME UP", "white", "No", "+", "Bubble Gum", minutes * 60, "enable",
                              "2024-05-17", store, host);
    interp.call({"trace", "add", "variable", TimerScreenOne::time_str->name(), "write", stamp});
    while (static_cast<int>(stamps.size()) < ticks) interp.do_one_event(true);
    with_sound.end_loop();
    std::vector<double> piped = lateness(chain.start(), stamps);

    report("anchored (next whole second)", anchored);
    report("unanchored (1000 ms after work)", unanchored);
    report("anchored, sound file a pipe", piped);
    with_sound.timer_destroy();
    interp.update();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "runtimer_tick_bench: %s\n", e.what());
    status = 1;
  }
  return status;
}
