/*
 * Drives the export and import of a schedule through its dialogs with nobody at the screen. The
 * fixture fills Dialogs with callbacks that record what they were given and answer with the
 * current path, so a test sets path first, calls the function and then inspects the recorded lists
 * and the store.
 */
#include <gtest/gtest.h>

#include "app/analysis/schedule_csv_dialogs.h"
#include "app/analysis/store_csv.h"
#include "tests/app_analysis/temp_store.h"

namespace kelvo::analysis {
namespace {

// Answers in place of a person, and keeps what was shown.
class ScheduleCsvDialogs : public ::testing::Test {
 protected:
  ScheduleCsvDialogs() {
    // Records before it answers, so a cancelled dialog leaves its request behind as well.
    dialogs.save_file = [this](const FileRequest& r) {
      requests.push_back(r.initial_file);
      return path;
    };
    dialogs.open_file = [this](const FileRequest& r) {
      requests.push_back(r.title);
      return path;
    };
    dialogs.show_error = [this](const std::string& m) { errors.push_back(m); };
    dialogs.show_info = [this](const std::string& m) { infos.push_back(m); };
  }

  test::TempStore store;
  KelvoDb& db = store.db();
  Dialogs dialogs;
  // Empty plays the person who cancels; a value is the file chosen in either dialog.
  std::optional<std::string> path;
  std::vector<std::string> requests, errors, infos;
};

TEST_F(ScheduleCsvDialogs, ExportThenImportUnderAFreeNameFromTheFile) {
  db.add("Welcome", 5, "Sunday: 10/12");
  db.add("Talk, with \"quotes\"", 30, "Sunday: 10/12");
  db.add("Other", 1, "Sunday");
  EXPECT_FALSE(export_schedule_with_dialog(dialogs, db, "Sunday: 10/12")) << "cancelled";
  // The suggested name replaces the colon, the space and the slash by one hyphen apiece, which
  // gives the double hyphen.
  EXPECT_EQ(requests, (std::vector<std::string>{"Sunday--10-12.csv"}));

  path = (store.folder() / "Sunday.csv").string();
  EXPECT_TRUE(export_schedule_with_dialog(dialogs, db, "Sunday: 10/12"));
  EXPECT_EQ(read_text_file(*path), export_schedule_csv(db, "Sunday: 10/12"));

  // "Sunday" is taken, so the import becomes "Sunday (2)".
  EXPECT_EQ(import_schedule_with_dialog(dialogs, db), "Sunday (2)");
  // Just one message although an export came before: a successful export shows none.
  EXPECT_EQ(infos, (std::vector<std::string>{"Imported 2 events as the schedule Sunday (2)."}));
  std::vector<EventRecord> events = db.view("Sunday (2)");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].title, Value("Talk, with \"quotes\""));
  // The same file once more; by now both "Sunday" and "Sunday (2)" are in use.
  EXPECT_EQ(import_schedule_with_dialog(dialogs, db), "Sunday (3)");
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScheduleCsvDialogs, ARefusedImportSaysWhyAndStoresNothing) {
  path = (store.folder() / "bad.csv").string();
  write_text_file(*path, "title,minutes\r\nWelcome,5\r\nTalk,half an hour\r\n");
  EXPECT_EQ(import_schedule_with_dialog(dialogs, db), std::nullopt);
  EXPECT_EQ(
      errors,
      (std::vector<std::string>{"Could not import " + *path +
                                ": line 3: the minutes must be a whole number from 0 up, found \"half an hour\"\n\n"
                                "Nothing was stored."}));
  EXPECT_TRUE(db.load_categories().empty());

  // The lists only grow, and the comparison below is with the whole list.
  errors.clear();
  path = (store.folder() / "missing.csv").string();
  EXPECT_EQ(import_schedule_with_dialog(dialogs, db), std::nullopt);
  EXPECT_EQ(errors, (std::vector<std::string>{"Could not import " + *path + ": cannot read " + *path +
                                              ": No such file or directory\n\nNothing was stored."}));
}

}  // namespace
}  // namespace kelvo::analysis
