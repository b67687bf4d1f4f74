// The real kelvo program started without --db in a folder of its own: the kelvodb.db lying there
// is the one opened, and the status line names it; without one there, the data folder's as
// before; a folder or a file that cannot be read of that name gives a message, never a crash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kelvo_db/kelvo_db.h"
#include "tests/app/app_test_support.h"
#include "tests/support/tk_environment.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every ttk label's text and every labelled frame's caption of the application, in tree order.
const char* const shown_texts =
    "proc kelvo_texts {w} {"
    "  set out {};"
    "  foreach c [winfo children $w] {"
    "    switch -- [winfo class $c] {"
    "      TLabel { set v [$c cget -textvariable]; if {$v ne {}} { lappend out [set ::$v] } }"
    "      TLabelframe { lappend out [$c cget -text] }"
    "    };"
    "    lappend out {*}[kelvo_texts $c]"
    "  };"
    "  return $out"
    "};"
    "kelvo_texts .";

class StartFolder : public TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    fs::create_directories(start);
  }
  // kelvo started in the start folder without --db; --allow-send lets the test read its texts.
  std::unique_ptr<Child> start_kelvo() {
    return std::make_unique<Child>(
        std::vector<std::string>{"env", "-C", start.string(), KELVO_EXECUTABLE, "--allow-send"},
        std::vector<std::string>{"XDG_DATA_HOME=" + data.string()}, folder.path() / "stderr.txt", fs::path{});
  }
  // The texts the main window shows, once it is there.
  std::vector<std::string> texts_of_running_kelvo() {
    EXPECT_EQ(run_program({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Kelvo$"}), 0)
        << err();
    const std::string self = interp().call({"tk", "appname"});
    for (const std::string& name : interp().split_list(interp().call({"winfo", "interps"}))) {
      if (name == self) continue;
      try {
        return interp().split_list(interp().call({"send", name, shown_texts}));
      } catch (const tk::TclError&) {
        // Another program's interpreter, or one gone.
      }
    }
    return {};
  }
  bool shows(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // Waits for the database error message, acknowledges it with Return; the exit status.
  int acknowledge_refusal(Child& kelvo) {
    const int found = run_program({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                                   "^Kelvo: database error$", "windowactivate", "--sync", "%1"});
    EXPECT_EQ(found, 0) << "no message window; " << err();
    if (found == 0) EXPECT_EQ(run_program({"xdotool", "key", "Return"}), 0);
    return kelvo.wait(15s, pump_once);
  }
  std::string err() const { return read_bytes(folder.path() / "stderr.txt"); }

  TempFolder folder;
  const fs::path start = folder.path() / "start";
  const fs::path data = folder.path() / "data";
};

TEST_F(StartFolder, TheKelvodbOfTheStartFolderIsOpenedAndNamed) {
  const fs::path here = start / "kelvodb.db";
  {
    KelvoDb store(here.string());
    store.add("Prelude", 4, "Found here");
  }
  auto kelvo = start_kelvo();
  const std::vector<std::string> texts = texts_of_running_kelvo();
  EXPECT_TRUE(shows(texts, "Database: " + here.string() + " (found in the folder Kelvo was started in)"))
      << ::testing::PrintToString(texts);
  EXPECT_TRUE(shows(texts, "Events of “Found here”")) << ::testing::PrintToString(texts);
  press_keys_in_window("Kelvo", {"ctrl+q"});
  EXPECT_EQ(kelvo->wait(20s, pump_once), 0) << err();
  EXPECT_FALSE(fs::exists(data / "kelvo" / "kelvodb.db"));  // the data folder's was not made
  EXPECT_EQ(KelvoDb(here.string()).view("Found here").size(), 1u);
}

TEST_F(StartFolder, WithoutOneThereTheDataFoldersIsOpenedAsBefore) {
  auto kelvo = start_kelvo();
  const std::vector<std::string> texts = texts_of_running_kelvo();
  const fs::path made = data / "kelvo" / "kelvodb.db";
  EXPECT_TRUE(shows(texts, "Database: " + made.string())) << ::testing::PrintToString(texts);
  press_keys_in_window("Kelvo", {"ctrl+q"});
  EXPECT_EQ(kelvo->wait(20s, pump_once), 0) << err();
  EXPECT_TRUE(fs::exists(made));
  EXPECT_FALSE(fs::exists(start / "kelvodb.db"));
}

TEST_F(StartFolder, AFolderOrAFileThatCannotBeReadOfThatNameIsRefusedWithAMessage) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* says;  // on standard error
  };
  std::vector<Case> cases = {
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "it is a folder, not a database file"},
      // A link to itself: no user, not even root, can read through it.
      {"a link to itself", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
       "Too many levels of symbolic links"},
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "it is not a regular file"},
  };
  if (geteuid() != 0) {  // root reads any file whatever its mode
    cases.push_back({"a file its user may not read",
                     [](const fs::path& p) {
                       write_bytes(p, "");
                       fs::permissions(p, fs::perms::none);
                     },
                     "it cannot be read: Permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path here = start / "kelvodb.db";
    c.make(here);
    auto kelvo = start_kelvo();
    EXPECT_EQ(acknowledge_refusal(*kelvo), 1) << err();
    EXPECT_NE(err().find("kelvo: cannot use the database " + here.string() + ": "), std::string::npos) << err();
    EXPECT_NE(err().find(c.says), std::string::npos) << err();
    EXPECT_FALSE(fs::exists(data / "kelvo" / "kelvodb.db"));
    fs::remove(here);
    fs::remove(folder.path() / "stderr.txt");
  }
}

}  // namespace
}  // namespace kelvo::test
