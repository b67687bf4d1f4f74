// The real kelvo program before its main window: a command line it cannot read, a user without
// a home folder, and a database the user may not write. Each ends with a message saying why and
// what to do, and the exit status of its kind; nothing is created or changed on the way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/app_test_support.h"
#include "tests/support/tk_environment.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class StartChecks : public TkTest {
 protected:
  std::string err() const { return read_bytes(folder.path() / "stderr.txt"); }
  std::string out() const { return read_bytes(folder.path() / "stdout.txt"); }
  // The program run to its end; the exit status.
  int run_kelvo(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {}) {
    Child kelvo(argv, environment, folder.path() / "stderr.txt", folder.path() / "stdout.txt");
    return kelvo.wait(30s, pump_once);
  }
  // Started with argv and environment; its message box of that title acknowledged with Return;
  // the exit status.
  int start_and_acknowledge(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                            const std::string& title) {
    Child kelvo(argv, environment, folder.path() / "stderr.txt", {});
    const int found = run_program({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                                   "^" + title + "$", "windowactivate", "--sync", "%1"});
    EXPECT_EQ(found, 0) << "no message window; " << err();
    if (found == 0) {
      EXPECT_EQ(run_program({"xdotool", "key", "Return"}), 0);
    }
    return kelvo.wait(15s, pump_once);
  }
  // Started as the user nobody (root ignores file modes) on db.
  int start_as_nobody_and_acknowledge(const fs::path& db) {
    return start_and_acknowledge({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--pdeathsig",
                                  "SIGKILL", KELVO_EXECUTABLE, "--db", db.string()},
                                 {"XDG_DATA_HOME=" + (folder.path() / "data").string()}, "Kelvo: database error");
  }

  TempFolder folder;
};

TEST_F(StartChecks, ACommandLineThatCannotBeReadEndsWithStatusTwoAndCliElevensMessage) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* message;  // on standard error
  };
  const Case cases[] = {
      {{"--nonsense"}, 2, "The following argument was not expected: --nonsense"},  // an unknown option
      {{"--db"}, 2, "--db: 1 required FILE missing"},                              // an option without its value
      {{"--db", ""}, 2, "--db: FILE is empty"},                                    // not the default file
      {{"stray.db"}, 2, "The following argument was not expected: stray.db"},      // a word with no option
      {{"--allow-send=maybe"}, 2, "--allow-send"},                                 // a flag given a value
      {{"--help"}, 0, ""},                                                         // these end well
      {{"--version"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    std::vector<std::string> argv{KELVO_EXECUTABLE};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // Should one be taken for a start, its store goes to the test's folder.
    EXPECT_EQ(run_kelvo(argv, {"XDG_DATA_HOME=" + (folder.path() / "data").string()}), c.status) << err();
    EXPECT_TRUE(contains(err(), c.message)) << err();
    if (c.status == 2) {
      EXPECT_TRUE(contains(err(), "Run with --help for more information.")) << err();
    }
  }
  EXPECT_TRUE(contains(out(), "kelvo " KELVO_VERSION)) << out();
}

TEST_F(StartChecks, WithoutAnyHomeFolderItRefusesAndMakesNothingInACommonFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start kelvo as a user the password database does not know";
  // A user id with no entry, started in a folder it may enter that holds no kelvodb.db.
  ASSERT_EQ(run_program({"getent", "passwd", "54321"}), 2) << "user id 54321 is known here";
  fs::permissions(folder.path(), fs::perms(0755));
  const bool common_before = fs::exists("/tmp/.local/share/kelvo");
  EXPECT_EQ(start_and_acknowledge({"setpriv", "--reuid=54321", "--regid=54321", "--clear-groups", "--pdeathsig",
                                   "SIGKILL", "env", "-C", folder.path().string(), KELVO_EXECUTABLE},
                                  {"HOME=", "XDG_DATA_HOME="}, "Kelvo: cannot start"),
            1)
      << err();
  EXPECT_TRUE(contains(err(),
                       "kelvo: no home folder for the database. HOME is not set and the password database names "
                       "none for user id 54321. Set HOME or XDG_DATA_HOME, or name a database with --db FILE."))
      << err();
  if (!common_before) {
    EXPECT_FALSE(fs::exists("/tmp/.local/share/kelvo"));
  }
  EXPECT_FALSE(fs::exists(folder.path() / "kelvodb.db"));
}

TEST_F(StartChecks, ADataFolderThatCannotBeMadeIsRefusedWithWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start kelvo as the user nobody";
  // The data folder is to go in a folder of root's that nobody may not write.
  fs::permissions(folder.path(), fs::perms(0755));
  const fs::path data = folder.path() / "locked" / "data";
  fs::create_directory(data.parent_path());
  fs::permissions(data.parent_path(), fs::perms(0755));
  EXPECT_EQ(start_and_acknowledge({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--pdeathsig",
                                   "SIGKILL", "env", "-C", folder.path().string(), KELVO_EXECUTABLE},
                                  {"XDG_DATA_HOME=" + data.string()}, "Kelvo: cannot start"),
            1)
      << err();
  EXPECT_TRUE(contains(err(), "kelvo: the folder for the database could not be made: " + (data / "kelvo").string() +
                                  " (Permission denied). Nothing was created. Set XDG_DATA_HOME or HOME to a folder "
                                  "of yours, or name a database with --db FILE."))
      << err();
  EXPECT_TRUE(fs::is_empty(data.parent_path()));
}

TEST_F(StartChecks, ADatabaseTheUserMayNotWriteIsRefusedWithWhyAndHow) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start kelvo as the user nobody";
  struct Case {
    const char* boundary;
    fs::perms file;    // none: no file yet
    bool own;          // nobody owns the file, or the folder when there is no file (root does otherwise)
    fs::perms folder;  // nobody is neither its owner nor in its group: the others' bits count
    const char* says;
  };
  const fs::perms none = fs::perms::none;
  const Case cases[] = {
      {"its own file of mode 0444", fs::perms(0444), true, fs::perms(0777),
       "You may not write this file (its mode is 0444), and Kelvo stores each change at once. The file was left as "
       "it was.\n\nAllow yourself to write it (chmod u+w "},
      {"another user's file of mode 0644", fs::perms(0644), false, fs::perms(0777),
       "You may not write this file (its mode is 0644, and it belongs to another user), and Kelvo stores each "
       "change at once. The file was left as it was.\n\nAsk its owner to let you write it, or open a copy in a "
       "folder of your own with --db FILE."},
      {"a file it may write in another user's folder it may not", fs::perms(0666), false, fs::perms(0755),
       " (it belongs to another user), where each change keeps its journal beside the file. The file was left as it "
       "was.\n\nAsk its owner to let you write in it, or open a copy in a folder of your own with --db FILE."},
      {"no file yet, in its own folder it may not write", none, true, fs::perms(0555),
       ", where each change keeps its journal beside the file. Nothing was created.\n\nAllow yourself to write in "
       "the folder (chmod u+w "},
  };
  fs::permissions(folder.path(), fs::perms(0755));  // nobody reaches the folders below
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boundary);
    const fs::path place = folder.path() / ("place-" + std::to_string(++n));
    const fs::path db = place / "k.db";
    fs::create_directory(place);
    if (c.file != none) {
      ASSERT_EQ(run_program({"sqlite3", db.string(), "CREATE TABLE kept(x); INSERT INTO kept VALUES (1);"}), 0);
      fs::permissions(db, c.file);
    }
    if (c.own) {
      ASSERT_EQ(::chown((c.file != none ? db : place).c_str(), 65534, 65534), 0);
    }
    fs::permissions(place, c.folder);
    const std::string before = read_bytes(db);
    EXPECT_EQ(start_as_nobody_and_acknowledge(db), 1) << err();
    EXPECT_TRUE(contains(err(), "kelvo: cannot write the database " + db.string() + ": ")) << err();
    EXPECT_TRUE(contains(err(), c.says)) << err();
    EXPECT_EQ(read_bytes(db), before);
    EXPECT_EQ(fs::exists(db), c.file != none);
    // Nothing beside it either: no journal, no side file.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(place)) ++entries;
    EXPECT_EQ(entries, c.file != none ? 1U : 0U);
    fs::permissions(place, fs::perms(0755));
  }
}

TEST_F(StartChecks, AFolderThatDoesNotExistIsNamedAndNothingIsSaidToBeLeftAsItWas) {
  const fs::path db = folder.path() / "missing" / "k.db";
  Child kelvo({KELVO_EXECUTABLE, "--db", db.string()}, {"XDG_DATA_HOME=" + (folder.path() / "data").string()},
              folder.path() / "stderr.txt", {});
  const int found = run_program({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                                 "^Kelvo: database error$", "windowactivate", "--sync", "%1"});
  EXPECT_EQ(found, 0) << "no message window; " << err();
  if (found == 0) {
    EXPECT_EQ(run_program({"xdotool", "key", "Return"}), 0);
  }
  EXPECT_EQ(kelvo.wait(15s, pump_once), 1) << err();
  EXPECT_TRUE(contains(err(), "The folder " + db.parent_path().string() +
                                  " does not exist, so the database could not be made there. Nothing was created."))
      << err();
  EXPECT_FALSE(contains(err(), "left as it was")) << err();
  EXPECT_FALSE(fs::exists(db.parent_path()));
}

}  // namespace
}  // namespace kelvo::test
