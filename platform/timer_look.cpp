#include "platform/timer_look.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/display_rules.h"
#include "platform/window_manager.h"

namespace kelvo::platform::timer_look {

tk::Label make_label(const tk::Widget& window, const std::string& text_variable, const std::string& font) {
  return tk::Label(window,
                   {{"-textvariable", text_variable}, {"-font", font}, {"-relief", "raised"}, {"-borderwidth", 3}});
}

void pack_time_label(tk::Label& label) {
  label.pack({{"-fill", "both"}, {"-expand", "yes"}, {"-padx", 3}, {"-pady", 2}});
}

void pack_text_label(tk::Label& label) {
  label.pack({{"-fill", "both"}, {"-expand", "no"}, {"-padx", 3}, {"-pady", 2}});
}

void pack_time_up_text(tk::Label& label) { label.pack({{"-fill", "x"}, {"-padx", 3}, {"-pady", 2}}); }

void pack_for_mode(const std::string& selected_labels, tk::Label& title_label, tk::Label& time_label,
                   tk::Label& next_label) {
  if (selected_labels == "Title, Time, Next") {
    pack_text_label(title_label);
    pack_time_label(time_label);
    pack_text_label(next_label);
  } else if (selected_labels == "Title and Time") {
    pack_text_label(title_label);
    pack_time_label(time_label);
  } else if (selected_labels == "Time and Next") {
    pack_time_label(time_label);
    pack_text_label(next_label);
  } else {
    pack_time_label(time_label);
  }
}

std::string control_window_geometry(const std::optional<TimerMonitors>& monitors, int screen_width, int screen_height) {
  return window_geometry(monitors ? monitors->control : MonitorArea{0, 0, screen_width, screen_height});
}

std::string presentation_window_geometry(const std::optional<MonitorArea>& monitor, int screen_width,
                                         int screen_height) {
  return window_geometry(monitor.value_or(MonitorArea{screen_width, 0, screen_width, screen_height}));
}

void set_up_control_window(tk::Toplevel& window, const std::string& geometry, const std::string& title,
                           const std::string& icon) {
  window.geometry(geometry);
  window.title(title);
  zoom(window);
  set_icon(window, icon);
}

void set_up_presentation_window(tk::Toplevel& window, const std::string& geometry, const std::string& title,
                                const std::string& icon) {
  window.geometry(geometry);
  window.title(title);
  window.overrideredirect(true);
  set_icon(window, icon);
}

void bind_quit_keys(tk::Toplevel& window, const std::function<void(const tk::Event&)>& quit) {
  for (const std::string& sequence : quit_keys(window.interp())) window.bind(sequence, quit);
}

void show_counting_look(tk::Label& time_label, const std::string& theme, const std::string& foreground) {
  time_label.configure({{"-background", theme}, {"-foreground", foreground}});
}

std::string halfway_colour(tk::Interp& interp, const std::string& from, const std::string& to) {
  // winfo rgb gives 16-bit channels.
  std::vector<std::string> a = interp.split_list(interp.call({"winfo", "rgb", ".", from}));
  std::vector<std::string> b = interp.split_list(interp.call({"winfo", "rgb", ".", to}));
  char text[8];
  int channel[3];
  for (std::size_t i = 0; i < 3; ++i) channel[i] = (std::stoi(a.at(i)) + std::stoi(b.at(i))) / 2 / 257;
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel[0], channel[1], channel[2]);
  return text;
}

void show_paused_look(tk::Label& time_label, const std::string& theme, const std::string& foreground) {
  time_label.configure(
      {{"-background", theme}, {"-foreground", halfway_colour(time_label.interp(), foreground, theme)}});
}

void show_time_up_look(tk::Label& title_label, tk::Label& time_label, const std::string& title_foreground) {
  title_label.configure({{"-background", "red"}, {"-foreground", title_foreground}});
  time_label.configure({{"-background", "black"}, {"-foreground", "red"}});
}

std::string flash_foreground(int overtime_seconds) { return overtime_seconds % 2 == 0 ? "red" : "white"; }

void flash_time_up_text(tk::Label& control, tk::Label& presentation, int overtime_seconds, std::string& foreground) {
  foreground = flash_foreground(overtime_seconds);
  control.configure({{"-foreground", foreground}});
  presentation.configure({{"-foreground", foreground}});
}

std::string overtime_text(int overtime_seconds, const std::string& time_up_sign) {
  std::string text = time_text(overtime_seconds);
  if (time_up_sign != "None") text = time_up_sign + text;
  return text;
}

CountDownStep count_down_step(int left, int seconds) {
  const int counted = std::clamp(left, 0, seconds);
  if (counted < seconds) return {counted, true, 0};
  return {seconds, false, left - (seconds - 1)};
}

std::string stage_colour(const Stages& stages, int seconds_left, const std::string& foreground) {
  if (stages.danger_at && seconds_left <= *stages.danger_at) return stages.danger_colour;
  if (stages.warning_at && seconds_left <= *stages.warning_at) return stages.warning_colour;
  return foreground;
}

ProgressBars::ProgressBars(const std::vector<const tk::Widget*>& windows) {
  for (const tk::Widget* window : windows) {
    bars_.emplace_back(*window, tk::Options{{"-borderwidth", 0}, {"-highlightthickness", 0}, {"-text", ""}});
  }
}

void ProgressBars::show(double used, const std::string& colour) {
  used = std::clamp(used, 0.0, 1.0);
  shown_ = true;
  used_ = used;
  colour_ = colour;
  for (tk::Label& bar : bars_) {
    bar.configure({{"-background", colour}});
    bar.interp().call({"place", bar.path(), "-x", 0, "-y", 0, "-relwidth", used, "-height", height});
    bar.interp().call({"raise", bar.path()});
  }
}

void raise_window(tk::Toplevel& window) {
  window.attributes("-topmost", 1);
  window.attributes("-topmost", 0);
}

}  // namespace kelvo::platform::timer_look
