/*
 * Sets up and drives the main window for tests, from inside the process through its dialogs and
 * from outside through xdotool. A store is opened first, the window is built over it, and both go
 * in reverse order. The xdotool helpers first look up a window id by title, then send input to
 * that id, using a scratch file to carry the program's output back.
 */
#include "tests/app/app_test_support.h"

#include <sstream>

#include "app/main_window.h"
#include "tests/support/tk_environment.h"

namespace kelvo::test {

namespace {

// xdotool's output through a file, while our event loop keeps turning (it may wait for our window).
std::string xdotool_output(const std::vector<std::string>& words, const std::filesystem::path& scratch) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), words.begin(), words.end());
  Child xdotool(argv, std::vector<std::string>{}, {}, scratch);
  // A failed run gives the same empty text as no output, so callers see it as no window found.
  if (xdotool.wait(std::chrono::seconds(30), pump_once) != 0) return {};
  return read_bytes(scratch);
}

std::string leftmost_window(const std::string& title, const std::filesystem::path& scratch) {
  // The title is matched as a regular expression, anchored so that longer titles containing it
  // don't count. The ids are in memory before the loop, so the geometry calls can reuse the
  // scratch file.
  std::istringstream ids(xdotool_output({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}, scratch));
  std::string best;
  long best_x = 0;
  for (std::string id; std::getline(ids, id);) {
    std::istringstream shell(xdotool_output({"getwindowgeometry", "--shell", id}, scratch));
    for (std::string line; std::getline(shell, line);) {
      if (line.rfind("X=", 0) != 0) continue;
      long x = std::stol(line.substr(2));
      // The first window is taken whatever its x, so the initial 0 never competes. With X=1920
      // then X=100 the second wins; on a tie the earlier one stays.
      if (best.empty() || x < best_x) {
        best = id;
        best_x = x;
      }
    }
  }
  return best;
}

}  // namespace

platform::ScreenLayout one_display() {
  platform::ScreenLayout layout;
  layout.main = {"MAIN", 0, 0, 1920, 1080, true};
  return layout;
}

platform::ScreenLayout two_displays() {
  platform::ScreenLayout layout = one_display();
  layout.right = platform::Monitor{"EXT", 1920, 0, 1440, 900, false};
  layout.from_randr = true;
  return layout;
}

// folder is declared before database, so its path exists by the time this initialiser reads it.
MainWindowOnAStore::MainWindowOnAStore() : database((folder.path() / "kelvodb.db").string()) {}
MainWindowOnAStore::MainWindowOnAStore(std::string path) : database(std::move(path)) {}
MainWindowOnAStore::~MainWindowOnAStore() { close(); }

KelvoDb& MainWindowOnAStore::open_store() {
  if (!store) store = std::make_unique<KelvoDb>(database);
  return *store;
}

app::MainWindow& MainWindowOnAStore::open(const platform::ScreenLayout& screens, app::Notices* answers,
                                          std::optional<tk::Toplevel> root) {
  KelvoDb& s = open_store();
  // The new window is built before an earlier one is released; reset window first if the two must
  // not overlap.
  window = std::make_unique<app::MainWindow>(root ? std::move(*root) : tk::Toplevel(interp()), s, database,
                                             answers != nullptr ? *answers : notices, screens);
  interp().update();
  return *window;
}

void MainWindowOnAStore::close() {
  window.reset();
  store.reset();
}

MainWindowFixture::MainWindowFixture() = default;
MainWindowFixture::~MainWindowFixture() = default;

void MainWindowFixture::SetUp() {
  TkTest::SetUp();
  open_store();
}

void MainWindowFixture::TearDown() {
  // The store stays open until the fixture is destroyed.
  window.reset();
  TkTest::TearDown();
}

app::MainWindow& MainWindowFixture::open(const platform::ScreenLayout& screens) {
  return MainWindowOnAStore::open(screens);
}

app::MainWindow& MainWindowFixture::open(const platform::ScreenLayout& screens, app::Notices& answers) {
  return MainWindowOnAStore::open(screens, &answers);
}

std::string MainWindowFixture::fill(const std::function<void()>& action, const std::vector<std::string>& values) {
  action();
  app::FormDialog* dialog = window->dialog();
  if (dialog == nullptr) return "(no dialog)";
  // Values go to fields by position; fields beyond the last value keep what they had.
  for (std::size_t i = 0; i < values.size(); ++i) dialog->set_value(i, values[i]);
  dialog->ok();
  // A dialog still open after OK has refused the input. Its message is returned and it stays open,
  // so the wait below applies only when there is no message.
  std::string problem = window->dialog() != nullptr ? window->dialog()->problem() : "";
  pump_until([&] { return problem.empty() ? window->dialog() == nullptr : true; });
  return problem;
}

void MainWindowFixture::cancel_dialog() {
  if (window->dialog() != nullptr) window->dialog()->cancel();
  pump_until([&] { return window->dialog() == nullptr; });
}

void press_keys_in_leftmost_window(const std::string& title, const std::vector<std::string>& keys,
                                   const std::filesystem::path& scratch) {
  std::string id = leftmost_window(title, scratch);
  // A failed assertion leaves only this helper; the calling test carries on.
  ASSERT_FALSE(id.empty()) << "no window " << title;
  std::vector<std::string> argv{"xdotool", "windowactivate", "--sync", id, "key", "--delay", "30"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  ASSERT_EQ(run_program(argv), 0) << "xdotool could not reach the window " << title;
}

void click_in_leftmost_window(const std::string& title, int x, int y, const std::filesystem::path& scratch) {
  std::string id = leftmost_window(title, scratch);
  ASSERT_FALSE(id.empty()) << "no window " << title;
  ASSERT_EQ(run_program({"xdotool", "windowactivate", "--sync", id, "mousemove", "--window", id, std::to_string(x),
                         std::to_string(y), "click", "1"}),
            0);
}

}  // namespace kelvo::test
