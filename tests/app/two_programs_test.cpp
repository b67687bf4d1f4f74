// Two kelvo programs on one file, driven with real keys, each with a dialog open on what the
// other changes meanwhile: an edit of an event the other deleted says so and stores nothing; an
// add to a schedule the other renamed asks before making it again.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "kelvo_db/kelvo_db.h"
#include "tests/app/app_test_support.h"
#include "tests/support/tk_environment.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

class TwoPrograms : public TkTest {
 protected:
  // The visible windows titled exactly title, as xdotool lists them (the title is a constant of the test).
  std::vector<std::string> windows(const std::string& title) {
    const std::filesystem::path out = folder.path() / "windows.txt";
    run_program({"sh", "-c", "xdotool search --onlyvisible --name '^" + title + "$' > " + out.string()});
    std::vector<std::string> ids;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) ids.push_back(line);
    }
    return ids;
  }
  // Waits until count windows of that title are shown; their ids.
  std::vector<std::string> wait_for(const std::string& title, std::size_t count) {
    std::vector<std::string> ids;
    for (int i = 0; i < 200 && (ids = windows(title)).size() < count; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ids.size(), count) << title;
    return ids;
  }
  void keys(const std::string& window, const std::vector<std::string>& keys) {
    std::vector<std::string> argv{"xdotool", "windowactivate", "--sync", window, "key", "--delay", "30"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    ASSERT_EQ(run_program(argv), 0);
    std::this_thread::sleep_for(300ms);
  }
  std::vector<std::string> environment() const { return {"XDG_DATA_HOME=" + (folder.path() / "data").string()}; }

  // The schedule "Talks" (Alpha, Beta), and both programs on it: w1 the first one's window.
  void start_both() {
    {
      KelvoDb store(db);
      store.add("Alpha", 5, "Talks");
      store.add("Beta", 10, "Talks");
    }
    first = std::make_unique<Child>(std::vector<std::string>{KELVO_EXECUTABLE, "--db", db}, environment(),
                                    folder.path() / "first.txt", std::filesystem::path{});
    const std::vector<std::string> one = wait_for("Kelvo", 1);
    ASSERT_EQ(one.size(), 1u);
    second = std::make_unique<Child>(std::vector<std::string>{KELVO_EXECUTABLE, "--db", db}, environment(),
                                     folder.path() / "second.txt", std::filesystem::path{});
    const std::vector<std::string> both = wait_for("Kelvo", 2);
    ASSERT_EQ(both.size(), 2u);
    w1 = one[0];
    w2 = both[0] == w1 ? both[1] : both[0];
  }
  void quit_both() {
    keys(w1, {"ctrl+q"});
    keys(w2, {"ctrl+q"});
    EXPECT_EQ(first->wait(20s), 0) << read_bytes(folder.path() / "first.txt");
    EXPECT_EQ(second->wait(20s), 0) << read_bytes(folder.path() / "second.txt");
  }

  TempFolder folder;
  std::string db = (folder.path() / "kelvodb.db").string();
  std::unique_ptr<Child> first, second;
  std::string w1, w2;
};

TEST_F(TwoPrograms, AnEditOfAnEventTheOtherDeletedSaysSoAndStoresNothing) {
  start_both();
  ASSERT_FALSE(w2.empty());

  // The second program opens "Beta" for editing and types a new title.
  keys(w2, {"Return", "Down", "Return"});
  const std::vector<std::string> edit = wait_for("Edit event", 1);
  ASSERT_EQ(edit.size(), 1u);
  keys(edit[0], {"G", "a", "m", "m", "a"});
  // The first program deletes "Beta": Del, then Yes (Alt+Y) to the question.
  keys(w1, {"Return", "Down", "Delete"});
  ASSERT_EQ(wait_for("Delete event", 1).size(), 1u);
  ASSERT_EQ(run_program({"xdotool", "key", "alt+y"}), 0);
  std::this_thread::sleep_for(500ms);
  {
    KelvoDb store(db);
    ASSERT_EQ(store.view("Talks").size(), 1u);
  }
  // The second program saves: the message says what happened, and is acknowledged.
  keys(edit[0], {"Return"});
  ASSERT_EQ(wait_for("Kelvo", 3).size(), 3u);  // the two main windows and the message
  ASSERT_EQ(run_program({"xdotool", "key", "Return"}), 0);
  std::this_thread::sleep_for(500ms);

  quit_both();
  KelvoDb store(db);
  EXPECT_EQ(store.load_categories(), std::vector<CategoryRecord>{{"Talks"}});
  std::vector<std::string> titles;
  for (const EventRecord& e : store.view("Talks")) titles.push_back(e.title.display());
  EXPECT_EQ(titles, std::vector<std::string>{"Alpha"});  // no "Gamma" made of the edit
}

TEST_F(TwoPrograms, AnAddToAScheduleTheOtherRenamedAsksAndMakesNothingAgain) {
  start_both();
  ASSERT_FALSE(w2.empty());

  // The second program: to the events of "Talks", Ins opens its Add dialog; a title typed.
  keys(w2, {"Return", "Insert"});
  const std::vector<std::string> add = wait_for("Add event", 1);
  ASSERT_EQ(add.size(), 1u);
  keys(add[0], {"D", "e", "l", "t", "a"});
  // The first program renames "Talks" (F2 on the schedule list; the old name is selected).
  keys(w1, {"F2"});
  const std::vector<std::string> rename = wait_for("Rename schedule", 1);
  ASSERT_EQ(rename.size(), 1u);
  keys(rename[0], {"M", "a", "i", "n", "Return"});
  {
    KelvoDb store(db);
    ASSERT_EQ(store.load_categories(), std::vector<CategoryRecord>{{"Main"}});
  }
  // Back in the second program's dialog: Add, then the question, answered with its default (no).
  keys(add[0], {"Return"});
  const std::vector<std::string> asked = wait_for("Add event", 2);
  ASSERT_EQ(asked.size(), 2u);
  ASSERT_EQ(run_program({"xdotool", "key", "Return"}), 0);
  std::this_thread::sleep_for(500ms);

  quit_both();
  KelvoDb store(db);
  EXPECT_EQ(store.load_categories(), std::vector<CategoryRecord>{{"Main"}});
  std::vector<std::string> titles;
  for (const EventRecord& e : store.view("Main")) titles.push_back(e.title.display());
  EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "Beta"}));
}

}  // namespace
}  // namespace kelvo::test
