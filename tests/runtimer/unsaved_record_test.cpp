// What the control window says while the store refuses the records of the run: the store's file
// read-only from the start (mode 0444, or for root, who ignores modes, immutable), and a disk that
// fills up in the middle of the run. The records are put in the journal at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "kelvo_db/pending_record.h"
#include "kelvo_db/record_journal.h"
#include "tests/runtimer/timer_fixture.h"
#include "tests/support/read_only_file.h"
#include "tests/support/small_disk.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

class UnsavedRecord : public RunTimerTest {
 protected:
  std::string status() { return timer->status_text->get(); }
};

TEST_F(UnsavedRecord, AReadOnlyStoreIsToldOnTheStatusLineAtRightAndTheRecordKeptInTheJournal) {
  const fs::path file = folder.path() / "k.db";
  store.emplace(file.string());
  store.reset();  // made with its tables, then closed
  ReadOnlyFile read_only(file);
  if (!read_only.unavailable().empty()) GTEST_SKIP() << "no read-only file here: " << read_only.unavailable();
  store.emplace(file.string());  // SQLite opens it read-only
  const fs::path journal = folder.path() / "k.db.pending";
  store->pending_records().set_journal(journal.string());

  TimerScreenOne& t = open({{"Welcome", 5}, {"Talk", 5}, {"Close", 5}});
  const std::string standing = status();
  count_ticks(12);
  press_keys_in_control_window({"Right"});
  ASSERT_EQ(t.index, 1);
  expect_background_errors(
      {"the timing record of \"Welcome\" was not written (attempt to write a readonly "
       "database); it is kept and written later"});
  EXPECT_EQ(status(), "Record of \"Welcome\" not saved yet: kept in k.db.pending");
  EXPECT_EQ(t.unsaved_records_notice(), status());
  JournalContents kept = read_journal(journal);
  ASSERT_EQ(kept.records.size(), 1u);
  EXPECT_EQ(kept.records[0], (PendingRecord{date, "Welcome", 300, 13, 0}));

  // The line stays through the ticks; the next refused record is counted in.
  count_ticks(3);
  EXPECT_EQ(status(), "Record of \"Welcome\" not saved yet: kept in k.db.pending");
  count_ticks(12);
  press_keys_in_control_window({"Right"});
  ASSERT_EQ(t.index, 2);
  expect_background_errors(
      {"the timing record of \"Talk\" was not written (attempt to write a readonly "
       "database); it is kept and written later"});
  EXPECT_EQ(status(), "2 records, from \"Welcome\" on, not saved yet: kept in k.db.pending");
  EXPECT_EQ(read_journal(journal).records.size(), 2u);
  EXPECT_NE(standing, "");
}

TEST_F(UnsavedRecord, ADiskThatFillsUpMidRunIsToldAndTheLineGoesOnceTheStoreTakesTheRecords) {
  SmallDisk disk(folder.path() / "disk");
  if (!disk.unavailable().empty()) GTEST_SKIP() << "no small disk of its own: " << disk.unavailable();
  const fs::path file = disk.path() / "kelvodb.db";
  store.emplace(file.string());
  store->pending_records().set_journal(file.string() + ".pending");
  TimerScreenOne& t = open({{"Welcome", 5}, {"Talk", 5}, {"Close", 5}});
  count_ticks(12);

  // No room at all: neither the store nor the journal takes the record, and the line says so.
  disk.fill();
  press_keys_in_control_window({"Right"});
  ASSERT_EQ(t.index, 1);
  expect_background_errors(
      {"the timing record of \"Welcome\" was not written (database or disk is full); it is "
       "kept and written later"});
  EXPECT_EQ(status(), "Record of \"Welcome\" not saved yet, nor kept: No space left on device");

  // Room for the journal's small file, none for SQLite's own journal: both records are kept.
  disk.leave_one_page();
  count_ticks(12);
  press_keys_in_control_window({"Right"});
  ASSERT_EQ(t.index, 2);
  expect_background_errors(
      {"the timing record of \"Talk\" was not written (database or disk is full); it is "
       "kept and written later"});
  EXPECT_EQ(status(), "2 records, from \"Welcome\" on, not saved yet: kept in kelvodb.db.pending");
  EXPECT_EQ(read_journal(file.string() + ".pending").records.size(), 2u);

  // Room again: the next write (a pause stores the run) takes both, and the line shows the standing.
  disk.clear();
  press_keys_in_control_window({"space"});
  EXPECT_TRUE(t.pause_value);
  EXPECT_TRUE(store->pending_records().empty());
  EXPECT_EQ(t.unsaved_records_notice(), "");
  EXPECT_EQ(status(), t.status_line());
  EXPECT_EQ(records().size(), 2u);
  EXPECT_FALSE(fs::exists(file.string() + ".pending"));  // stored now: not taken in again
}

}  // namespace
}  // namespace kelvo::test
