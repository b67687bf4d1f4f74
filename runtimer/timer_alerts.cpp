// TimerScreenOne's time-up and its alerts: the overtime look and count, the alert sound near
// the end and the notification when the operator works elsewhere.
#include "runtimer/timer_screen_one.h"

#include <optional>
#include <string>

#include "platform/alert_sound.h"
#include "platform/alert_sounds.h"
#include "platform/notifier.h"
#include "platform/timer_look.h"

namespace kelvo {

void TimerScreenOne::start_overtime(int counted, bool fired) {
  set_up_time_up();  // anchors the overtime chain at now
  if (fired) core.overtime_from(counted);
  time_up_tick(fired);
}

void TimerScreenOne::set_up_time_up() {
  // No focus window in this application: the operator is working elsewhere.
  if (timer_one->focus_get().empty()) notify("Time Up:", "For " + event_title->get());

  timer_one->unbind("<space>", pause_event_bind);
  pause_button->configure({{"-state", tk::DISABLED}});

  TimerScreenTwo& two = *screentwo;
  if (selected_labels == "Time and Next") {
    time_label->pack_forget();
    next_label->pack_forget();
    two.time_label->pack_forget();
    two.next_label->pack_forget();
    timer_look::pack_text_label(*title_label);
    timer_look::pack_time_label(*time_label);
    timer_look::pack_text_label(*next_label);
    timer_look::pack_text_label(*two.title_label);
    timer_look::pack_time_label(*two.time_label);
    timer_look::pack_text_label(*two.next_label);
    timer_one->update_idletasks();
    size_title_fonts();
  } else if (selected_labels == "Time Only - Fullscreen") {
    time_label->pack_forget();
    two.time_label->pack_forget();
    timer_look::pack_text_label(*title_label);
    timer_look::pack_time_label(*time_label);
    timer_look::pack_text_label(*two.title_label);
    timer_look::pack_time_label(*two.time_label);
    timer_one->update_idletasks();
    size_title_fonts();
  }

  time_label_fg = "white";
  // A sign in front of the overtime needs room: the time font is smaller then.
  size_time_fonts(true);
  event_title->set(time_up_text);

  timer_look::show_time_up_look(*title_label, *time_label, time_label_fg);
  timer_look::show_time_up_look(*two.title_label, *two.time_label, time_label_fg);

  add_button->configure({{"-state", tk::DISABLED}});
  subtract_button->unbind("<Button-1>", subtract_bind);
  subtract_button->unbind("<space>", subtract_key_bind);
  subtract_button->configure({{"-state", tk::DISABLED}});

  // The overtime chain keeps its own seconds from this moment.
  core.begin_overtime();
}

void TimerScreenOne::time_up() { time_up_tick(false); }

void TimerScreenOne::time_up_tick(bool fired) {
  const runtimer::OvertimeTick tick = core.overtime_tick(fired);
  // Red on red hides the text on overtime seconds 0, 2, 4, ...
  if (flash_time_up == "Yes") {
    timer_look::flash_time_up_text(*title_label, *screentwo->title_label, tick.shown, time_label_fg);
  }
  time_str->set(timer_look::overtime_text(tick.shown, time_up_sign));
  time_up_run = timer_one->after(time_up_chain.delay_ms(), [this] { time_up_tick(true); });
  tell_observer();
  timer_one->update_idletasks();
  count_toward_state(tick.seconds);
}

void TimerScreenOne::play_sound() {
  // Names outside the four sounds, "None" among them, play nothing.
  if (std::optional<std::string> file = platform::alert_sound_file(enable_sound)) {
    platform::play_wav(*file);  // ignores every failure itself: a sound never stops a count
  }
}

void TimerScreenOne::notify(const std::string& title, const std::string& text) {
  platform::notify(title, text);  // the outcome is ignored: time-up goes on without it
}

}  // namespace kelvo
