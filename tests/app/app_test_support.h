// What the main window's tests share: a fresh store file in its own folder, a notices double
// that answers questions without a blocking dialog, the main window opened over them, and a
// child process to start and stop.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/notices.h"
#include "kelvo_db/kelvo_db.h"
#include "platform/monitors.h"
#include "tests/support/store_files.h"
#include "tests/support/tk_environment.h"
#include "tk/toplevel.h"

namespace kelvo::app {
class MainWindow;
}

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

// One display of 1920x1080, as given; and that with one of 1440x900 to its right, as RandR
// lists the test display's monitors (scripts/headless.sh).
platform::ScreenLayout one_display();
platform::ScreenLayout two_displays();

// What a main-window test opens: a store file (in a folder of its own unless the test names
// another path), a notices double that answers its questions, and the window over them. The
// window is closed before the store and the notices, however the test ends. For fixtures of any
// kind; tests of one window on a fresh file use MainWindowFixture below.
class MainWindowOnAStore {
 public:
  MainWindowOnAStore();
  explicit MainWindowOnAStore(std::string database);
  ~MainWindowOnAStore();
  MainWindowOnAStore(const MainWindowOnAStore&) = delete;
  MainWindowOnAStore& operator=(const MainWindowOnAStore&) = delete;

  // The store on `database`, opened at the first call.
  KelvoDb& open_store();
  // Opens the store if need be and the main window on these screens (in `root` when given, a
  // new toplevel otherwise), answered by `answers` (default: notices), and lets it draw.
  app::MainWindow& open(const platform::ScreenLayout& screens = one_display(), app::Notices* answers = nullptr,
                        std::optional<tk::Toplevel> root = std::nullopt);
  // Closes the window, then the store: as a quit does, before a restart on the same file.
  void close();

  TempFolder folder;
  std::string database;
  std::unique_ptr<KelvoDb> store;
  RecordingNotices notices;
  std::unique_ptr<app::MainWindow> window;
};

// The main window over a store file of its own, its questions answered by `notices`. SetUp
// opens the store; a test adds what it needs there, then opens the window.
class MainWindowFixture : public TkTest, protected MainWindowOnAStore {
 protected:
  MainWindowFixture();
  ~MainWindowFixture() override;
  void SetUp() override;
  void TearDown() override;
  // Opens the main window on these screens and lets it draw.
  app::MainWindow& open(const platform::ScreenLayout& screens = one_display());
  // The same with other answers to its questions.
  app::MainWindow& open(const platform::ScreenLayout& screens, app::Notices& answers);
  // Opens the dialog with action, fills its fields and presses OK; returns what it said.
  std::string fill(const std::function<void()>& action, const std::vector<std::string>& values);
  void cancel_dialog();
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
