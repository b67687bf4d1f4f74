// A schedule timer whose display is about to go away, ending as the application ends: A's record
// is committed and B's is held by the running timer when the test stops the X server. Prints
// "ready" once it is in the event loop's hands.
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "kelvo_db/kelvo_db.h"
#include "platform/display_loss.h"
#include "runtimer/timer_screen_one.h"
#include "tests/support/recording_host.h"
#include "tests/support/tk_environment.h"

int main(int argc, char** argv) {
  using namespace kelvo;
  if (argc != 2) {
    std::fprintf(stderr, "usage: display_loss_probe DATABASE\n");
    return 2;
  }
  // The windows' icon is read relative to the working directory, as in the application.
  if (chdir(KELVO_RESOURCE_DIR) != 0) return 2;
  tk::Interp& interp = test::interp();
  platform::end_on_display_loss(interp, "display_loss_probe");
  KelvoDb store(argv[1]);
  test::RecordingHost host;
  const std::vector<ScheduleEntry> schedule{{0, 1, "A", 5, "talks"}, {1, 2, "B", 5, "talks"}};
  TimerScreenOne timer(schedule[0], schedule, 1920, 1080, "navy", "Helvetica", "Title, Time, Next", "Count Down",
                       "TIME IS UP", "yellow", "No", "None", "None", 0, "disable", Value("2024-05-17"), store, host);
  // Ticks run directly, as their callbacks would: the armed one is cancelled first.
  auto ticks = [&](int n) {
    for (int i = 0; i < n; ++i) {
      timer.timer_one->after_cancel(timer.count_down_run);
      timer.count_down();
    }
  };
  ticks(19);
  timer.next_event(timer.increment);  // A, 20 seconds, is committed
  ticks(14);                          // B has counted 15 seconds: held, not yet recorded
  std::printf("ready\n");
  std::fflush(stdout);
  interp.mainloop();
  std::fprintf(stderr, "display_loss_probe: the event loop ended by itself\n");
  return 3;
}
