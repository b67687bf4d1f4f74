/*
 * Runs a test a second time in a child process under the KELVO_HEADLESS command and judges it by
 * the child's exit status and printed output. The two runs are told apart by environment
 * variables: run_in_own_display sets them for the child, and in_own_display reads them back there.
 * The remaining helpers query Tk through the shared interpreter, and settle should come before any
 * measurement of a window.
 */
#include "tests/layout/own_display.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/store_files.h"

extern char** environ;

namespace kelvo::test {

bool in_own_display(const std::string& monitors) {
  const char* given = std::getenv("KELVO_MONITORS");
  // The layout is compared as text, so the same monitors in another order or spacing do not match.
  return std::getenv("KELVO_LAYOUT_CHILD") != nullptr && given != nullptr && monitors == given;
}

void run_in_own_display(const std::string& monitors, const std::string& screen, const std::string& window_manager) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // For a parameterized test both names carry their parameter parts, as in
  // WindowManagers/WorkArea.<name>/openbox, so the child runs just that one case.
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  char self[4096];
  // readlink adds no terminator, so one byte is kept back for it.
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  TempDir folder;
  std::string output = (folder.path() / "output.txt").string();
  std::vector<std::string> argv{KELVO_HEADLESS, self, filter};
  std::vector<std::string> environment{"KELVO_MONITORS=" + monitors, "KELVO_LAYOUT_CHILD=1"};
  // The colour depth is appended: "1024x768" becomes "1024x768x24".
  if (!screen.empty()) environment.push_back("KELVO_SCREEN=" + screen + "x24");
  environment.push_back("KELVO_WM=" + window_manager);
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // Inherited copies of these three are dropped so that they cannot compete with the values set
    // above; other variables, such as KELVO_SHARE_FILE, reach the child.
    if (entry.rfind("KELVO_MONITORS=", 0) != 0 && entry.rfind("KELVO_SCREEN=", 0) != 0 &&
        entry.rfind("KELVO_WM=", 0) != 0) {
      environment.push_back(entry);
    }
  }
  // These pointers borrow from the strings in argv and environment, which must stay unchanged
  // until the spawn.
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> env;
  for (std::string& e : environment) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard error follows standard output into the file, so this must come after the open.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0) << "cannot start " << argv[0];
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(output);
  std::stringstream said;
  said << in.rdbuf();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said.str();
  // A filter that matched nothing passes too: the child must have run this very test.
  EXPECT_NE(said.str().find("[  PASSED  ] 1 test"), std::string::npos) << said.str();
}

void settle(const std::string& path) {
  ASSERT_TRUE(pump_until(
      [&] {
        return interp().call({"winfo", "ismapped", path}) == "1";
      },
      std::chrono::milliseconds(5000)))
      << path << " was never mapped";
  std::string last;
  auto still_since = std::chrono::steady_clock::now();
  // The result is ignored: a window still moving after five seconds does not fail the test.
  pump_until(
      [&] {
        std::string now = interp().call({"winfo", "geometry", path}) + " " + interp().call({"winfo", "rootx", path}) +
                          " " + interp().call({"winfo", "rooty", path});
        // Any change restarts the 300 ms wait; the first pass does too, as last starts empty.
        if (now != last) {
          last = now;
          still_since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - still_since > std::chrono::milliseconds(300);
      },
      std::chrono::milliseconds(5000));
}

// std::stoi throws if the answer does not start with a number.
int number(const std::vector<tk::Arg>& words) { return std::stoi(interp().call(words)); }

std::vector<std::string> descendants(const std::string& path) {
  std::vector<std::string> all;
  for (const std::string& child : interp().split_list(interp().call({"winfo", "children", path}))) {
    all.push_back(child);
    for (const std::string& below : descendants(child)) all.push_back(below);
  }
  return all;
}

}  // namespace kelvo::test
