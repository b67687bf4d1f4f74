// A timer in a process of its own, for a test that stops and continues the whole process.
// Counts down one minute in the schedule timer ("runtimer") or the impromptu timer
// ("quicktimer") and prints every time text it shows as "<monotonic ms> <text> <deadline ns>", the
// last the monotonic time its count's chain has the next tick due at.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kelvo_db/kelvo_db.h"
#include "quicktimer/impromptu_screen_one.h"
#include "runtimer/timer_screen_one.h"
#include "tests/support/recording_host.h"
#include "tests/support/tk_environment.h"
#include "tk/second_chain.h"

namespace {

void print_value(kelvo::tk::Interp& interp, const std::string& variable, const kelvo::tk::SecondChain& chain) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
  auto due = std::chrono::duration_cast<std::chrono::nanoseconds>(chain.deadline().time_since_epoch()).count();
  std::printf("%lld %s %lld\n", static_cast<long long>(ms), interp.call({"set", variable}).c_str(),
              static_cast<long long>(due));
  std::fflush(stdout);
}

void trace_writes(kelvo::tk::Interp& interp, const std::string& variable, const kelvo::tk::SecondChain& chain) {
  std::string print = interp.create_command([&interp, variable, &chain](const std::vector<std::string>&) {
    print_value(interp, variable, chain);
    return std::string();
  });
  interp.call({"trace", "add", "variable", variable, "write", print});
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvo;
  if (argc != 3 || (std::strcmp(argv[1], "runtimer") != 0 && std::strcmp(argv[1], "quicktimer") != 0)) {
    std::fprintf(stderr, "usage: stall_probe runtimer|quicktimer DATABASE\n");
    return 2;
  }
  if (chdir(KELVO_RESOURCE_DIR) != 0) return 2;  // the icon, as in the application
  tk::Interp& interp = test::interp();
  interp.call({"wm", "withdraw", "."});
  test::RecordingHost host;
  KelvoDb store(argv[2]);
  if (std::strcmp(argv[1], "runtimer") == 0) {
    const std::vector<ScheduleEntry> schedule{{0, 1, "A", 1, "talks"}};
    // The first tick runs inside the constructor: trace the variable it replaces from then on.
    TimerScreenOne timer(schedule[0], schedule, 1920, 1080, "navy", "Helvetica", "Title, Time, Next", "Count Down",
                         "TIME IS UP", "yellow", "No", "None", "None", 0, "disable", Value("2024-05-17"), store, host);
    trace_writes(interp, TimerScreenOne::time_str->name(), timer.count_chain);
    print_value(interp, TimerScreenOne::time_str->name(), timer.count_chain);  // 01:00, shown a moment ago
    interp.mainloop();
  } else {
    ImpromptuScreenOne one(1920, 1080, "navy", "Helvetica", "Count Down", "TIME UP", "yellow", "No", "None", "None", 0,
                           "disable", host);
    trace_writes(interp, ImpromptuScreenOne::time_str->name(), one.counting_chain());
    one.increment();
    one.next_event();
    interp.mainloop();
  }
  return 0;
}
