// The journal mode of the store's file: a rollback journal on a file the store creates, and
// WAL kept where another program chose it, also while that program has the file open.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "kelvo_db/kelvo_db.h"
#include "tests/support/store_files.h"

namespace kelvo {
namespace {

using test::StoreTest;

// The file format version bytes of the database header (offsets 18 and 19): 1 for a rollback
// journal, 2 for WAL, whatever any connection says about itself.
int format_version(const std::string& path) {
  std::optional<std::string> bytes = test::file_bytes(path);
  if (!bytes || bytes->size() < 100) return 0;
  EXPECT_EQ((*bytes)[18], (*bytes)[19]);
  return (*bytes)[18];
}

// Another program's database in WAL mode, with the store's events table.
void make_wal_file(const std::string& path) {
  SQLite::Database other(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  other.exec("PRAGMA journal_mode=WAL");
  other.exec("CREATE TABLE kelvo(id INTEGER PRIMARY KEY,title TEXT,time INTEGER,category TEXT)");
  other.exec("INSERT INTO kelvo VALUES(NULL,'Theirs',3,'talks')");
}

class StoreJournal : public StoreTest {};

TEST_F(StoreJournal, AFileTheStoreCreatesHasARollbackJournal) {
  {
    KelvoDb store(path);
    store.add("Welcome", 2, "talks");
  }
  EXPECT_EQ(format_version(path), 1);
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
}

TEST_F(StoreJournal, AFileInWalModeStaysSo) {
  make_wal_file(path);
  ASSERT_EQ(format_version(path), 2);
  {
    KelvoDb store(path);
    store.add("Ours", 5, "talks");
    EXPECT_EQ(store.view("talks").size(), 2u);
  }
  EXPECT_EQ(format_version(path), 2);
  SQLite::Database other(path, SQLite::OPEN_READONLY);
  EXPECT_EQ(other.execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(other.execAndGet("SELECT count(*) FROM kelvo").getInt(), 2);
}

// Leaving WAL needs the file to itself: with the other program reading, asking for a rollback
// journal fails ("database is locked"), and the store must open all the same.
TEST_F(StoreJournal, OpensWhileAnotherProgramReadsItsWalFile) {
  make_wal_file(path);
  SQLite::Database other(path, SQLite::OPEN_READWRITE);
  other.exec("BEGIN");
  EXPECT_EQ(other.execAndGet("SELECT count(*) FROM kelvo").getInt(), 1);

  std::optional<KelvoDb> store;
  ASSERT_NO_THROW(store.emplace(path));
  store->add("Ours", 5, "talks");
  other.exec("COMMIT");
  EXPECT_EQ(other.execAndGet("SELECT count(*) FROM kelvo").getInt(), 2);
  store.reset();
  EXPECT_EQ(format_version(path), 2);
}

}  // namespace
}  // namespace kelvo
