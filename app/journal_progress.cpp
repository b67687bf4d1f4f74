#include "app/journal_progress.h"

#include <algorithm>

#include "app/ttk.h"

namespace kelvo::app {

std::string with_thousands(std::size_t number) {
  const std::string digits = std::to_string(number);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string journal_progress_text(std::size_t done, std::size_t total) {
  const std::size_t percent = total == 0 ? 100 : std::min<std::size_t>(100, done * 100 / total);
  return "Writing " + with_thousands(total) + " kept timing records… " + std::to_string(percent) + " %";
}

JournalProgress::JournalProgress(tk::Interp& interp, std::size_t all) : total(all), window(interp) {
  window.title("Kelvo: writing kept records");
  window.protocol("WM_DELETE_WINDOW", [] {});  // the records are being written: it closes when they are
  label = std::make_unique<Themed>(window, "ttk::label", tk::Options{{"-text", journal_progress_text(0, total)}});
  label->pack({{"-padx", "12p"}, {"-pady", "9p"}, {"-anchor", "w"}});
  bar = std::make_unique<Themed>(
      window, "ttk::progressbar",
      tk::Options{{"-orient", "horizontal"}, {"-length", 360}, {"-maximum", 100}, {"-value", 0}});
  bar->pack({{"-padx", "12p"}, {"-pady", "0 10.5p"}, {"-fill", "x"}});
  interp.update();
  try {
    interp.call({"grab", "set", window.path()});
  } catch (const tk::TclError&) {
    // Not viewable yet (no window manager mapped it): the bar is shown all the same.
  }
}

JournalProgress::~JournalProgress() {
  try {
    window.interp().call({"grab", "release", window.path()});
    window.destroy();
  } catch (const tk::TclError&) {
    // Gone with the interpreter already; a destructor must not throw.
  }
}

void JournalProgress::show(std::size_t done) {
  const std::size_t percent = total == 0 ? 100 : std::min<std::size_t>(100, done * 100 / total);
  label->configure({{"-text", journal_progress_text(done, total)}});
  bar->configure({{"-value", static_cast<int>(percent)}});
  window.interp().update();
}

}  // namespace kelvo::app
