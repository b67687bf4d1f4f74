// What the main window's tests share: a fresh store file in its own folder, a notices double
// that answers questions without a blocking dialog, and a child process to start and stop.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/notices.h"
#include "kelvo_db/kelvo_db.h"
#include "tests/support/store_files.h"

namespace kelvo::test {

using TempFolder = TempDir;

class RecordingNotices final : public app::Notices {
 public:
  struct Shown {
    std::string title, message, detail;
  };
  void error(const std::string& title, const std::string& message, const std::string& detail = {}) override {
    errors.push_back({title, message, detail});
  }
  bool confirm(const std::string& title, const std::string& message) override {
    questions.push_back({title, message, {}});
    return answer;
  }
  int choose(const std::string& title, const std::string& message, const std::vector<std::string>& buttons) override {
    choices.push_back({title, message, {}});
    choice_buttons = buttons;
    if (choice_answers.empty()) return -1;
    const int pressed = choice_answers.front();
    choice_answers.erase(choice_answers.begin());
    return pressed;
  }
  std::string file_to_save(const std::string& title, const std::string&) override {
    questions.push_back({title, {}, {}});
    return save_path;
  }
  std::vector<Shown> errors;
  std::vector<Shown> questions;
  bool answer = true;
  std::vector<Shown> choices;
  std::vector<std::string> choice_buttons;  // of the last choice
  std::vector<int> choice_answers;          // pressed in turn; -1 (closed) once they run out
  std::string save_path;
};

// The file's bytes, "" when it does not exist.
inline std::string read_bytes(const std::filesystem::path& file) { return file_bytes(file).value_or(""); }
inline void write_bytes(const std::filesystem::path& file, const std::string& bytes) { write_file(file, bytes); }

// Presses keys in the visible window with this title that lies furthest left (the timers'
// control window, not their borderless presentation window to its right), through xdotool.
void press_keys_in_leftmost_window(const std::string& title, const std::vector<std::string>& keys,
                                   const std::filesystem::path& scratch);
// Clicks there with the first mouse button, at x, y inside the window.
void click_in_leftmost_window(const std::string& title, int x, int y, const std::filesystem::path& scratch);

}  // namespace kelvo::test
