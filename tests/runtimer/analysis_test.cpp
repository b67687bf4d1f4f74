// The analysis records left in a real store, teardown and its calls to the host, and a store
// that refuses to write for a while.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "kelvo_db/pending_record.h"
#include "tests/runtimer/timer_fixture.h"

namespace kelvo::test {
namespace {

// Plays events through the timer screen by ticks, then reads back the analysis records left in the
// store. Opening a screen or moving to an event already counts that event's first second, so n
// ticks afterwards leave n + 1 seconds used. A visit is written out when its event is left, by
// next_event or by timer_destroy. The later tests lock the store's file from a second connection:
// the refused record goes into the store's queue, the refusal is thrown after the move or teardown
// is done, and a later write empties the queue in order.
class Analysis : public RunTimerTest {};

struct Times {
  int given, used, extra;
};

// Keeps the order of the records, so comparing the result with a list checks the order of the
// visits as well as their figures.
std::vector<Times> times_of(const std::vector<AnalysisRecord>& records) {
  std::vector<Times> out;
  for (const AnalysisRecord& r : records) {
    out.push_back({static_cast<int>(r.time_given.integer()), static_cast<int>(r.time_used.integer()),
                   static_cast<int>(r.extra_time.integer())});
  }
  return out;
}

// This and the printer below must stay in the namespace of Times: std::vector's comparison and
// GoogleTest's failure messages find them by argument-dependent lookup.
bool operator==(const Times& a, const Times& b) { return a.given == b.given && a.used == b.used && a.extra == b.extra; }
std::ostream& operator<<(std::ostream& out, const Times& t) {
  return out << "{given " << t.given << ", used " << t.used << ", extra " << t.extra << "}";
}

// The first two cases sit on either side of the limit: the opening tick and 10 more make 11
// seconds and a record, while 1 + 9 make 10 and none. In the time-up case the 300 seconds given
// are followed by the tick that enters overtime and 29 more, so 330 are used and 30 are extra.
// Ticks during a pause add nothing: 1 + 29 stay 30.
TEST_F(Analysis, LeavingAnEventRecordsItsTimesWhenMoreThanTenSecondsWereCounted) {
  struct Case {
    const char* what;
    std::string mode;
    int minutes;
    std::function<void(TimerScreenOne&)> run;
    std::vector<Times> expected;
  };
  const Case cases[] = {
      {"eleven count-down ticks", "Count Down", 5, [this](TimerScreenOne&) { count_ticks(10); }, {{300, 11, 0}}},
      {"ten ticks: no record", "Count Down", 5, [this](TimerScreenOne&) { count_ticks(9); }, {}},
      {"time-up, left after the overtime tick showing 00:29",
       "Count Down",
       5,
       [this](TimerScreenOne&) {
         count_ticks(300);  // the 301st tick enters time-up and shows 00:00
         overtime_ticks(29);
       },
       {{300, 330, 30}}},
      {"two hundred count-up ticks", "Count Up", 5, [this](TimerScreenOne&) { count_ticks(199); }, {{300, 200, 0}}},
      {"three minutes added",
       "Count Down",
       5,
       [this](TimerScreenOne& t) {
         t.add_option->set(3);
         t.add_time();
         count_ticks(10);
       },
       {{480, 11, 0}}},
      {"paused after thirty ticks and left paused",
       "Count Down",
       5,
       [this](TimerScreenOne& t) {
         count_ticks(29);
         t.pause_event();
         count_ticks(50);
       },
       {{300, 30, 0}}},
      {"an event of no minutes, however long its overtime",
       "Count Down",
       0,
       [this](TimerScreenOne&) { overtime_ticks(500); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one store and one date, so the records of the case before must go first.
    store->delete_analysis(date);
    Settings settings;
    settings.selected_mode = c.mode;
    TimerScreenOne& t = open({{"Intro", c.minutes}, {"Next", 5}}, settings);
    c.run(t);
    // Leaving the event is what writes its record; until then the store has none for this visit.
    t.next_event(t.increment);
    EXPECT_EQ(times_of(records()), c.expected);
    EXPECT_EQ(t.time_up_t, 0);
    EXPECT_EQ(t.time_used, 1);  // the next event's first tick
    // Ends this case's screen, so t must not be used after this line.
    timer.reset();
  }
}

// The title holds a Tcl command substitution and an unmatched brace. Had it been evaluated or
// split as Tcl on its way to the store, it would not come back unchanged.
TEST_F(Analysis, ARecordCarriesTheDateAndTheTitleAsTheScheduleGaveThem) {
  TimerScreenOne& t = open({{"[exit 7] {", 5}, {"Next", 5}});
  EXPECT_TRUE(records().empty());  // constructing, and so the first next_event, writes nothing
  count_ticks(20);
  t.next_event(t.increment);
  std::vector<AnalysisRecord> got = records();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].date, date);
  EXPECT_EQ(got[0].title, Value("[exit 7] {"));
}

// The three visits last 1 + 14, 1 + 19 and 1 + 24 seconds, so each record can be told apart. The
// second visit to A neither overwrites nor adds to the first, and teardown writes the last one.
TEST_F(Analysis, MovingBackToAnEventStartsANewVisitWithItsOwnRecord) {
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}});
  count_ticks(14);
  t.next_event(t.increment);
  count_ticks(19);
  t.next_event(t.decrement);
  count_ticks(24);
  t.timer_destroy();
  std::vector<std::string> titles;
  for (const AnalysisRecord& r : records()) titles.push_back(r.title.text());
  EXPECT_EQ(titles, (std::vector<std::string>{"A", "B", "A"}));
  EXPECT_EQ(times_of(records()), (std::vector<Times>{{300, 15, 0}, {300, 20, 0}, {300, 25, 0}}));
}

TEST_F(Analysis, TeardownRecordsDestroysBothWindowsAndHandsBackToTheHost) {
  TimerScreenOne& t = open({{"A", 5}});
  count_ticks(30);
  // Both paths are read before the teardown, since afterwards there are no windows to ask.
  std::string one = t.timer_one->path();
  std::string two = t.screentwo->timer_two->path();
  t.timer_destroy();
  EXPECT_EQ(times_of(records()), (std::vector<Times>{{300, 31, 0}}));
  EXPECT_EQ(interp().call({"winfo", "exists", one}), "0");
  EXPECT_EQ(interp().call({"winfo", "exists", two}), "0");
  EXPECT_FALSE(t.timer_exists);
  EXPECT_EQ(pending_callbacks(), 0u);
  ASSERT_EQ(host->calls().size(), 1u);
  EXPECT_EQ(host->calls()[0].name, "run_button_state");
  EXPECT_EQ(host->calls()[0].value, "active");
  EXPECT_EQ(host->window1().attribute("-topmost"), "0");
  // The host window is in front.
  interp().update();
  // Tk lists the stacking order from the lowest window to the highest, so the last entry is the
  // one in front.
  std::vector<std::string> order = interp().split_list(interp().call({"wm", "stackorder", "."}));
  EXPECT_EQ(order.empty() ? std::string() : order.back(), host->window1().path());

  t.timer_destroy();  // the host may close it again on quit: nothing more happens
  EXPECT_EQ(host->calls().size(), 1u);
  EXPECT_EQ(records().size(), 1u);
}

TEST_F(Analysis, TheCloseButtonAndTheCloseBoxRunTheTeardown) {
  const char* ways[] = {"CLOSE button", "window manager close"};
  for (const char* way : ways) {
    SCOPED_TRACE(way);
    TimerScreenOne& t = open({{"A", 5}});
    // The host's list of calls grows over both ways of closing, so each way is measured against
    // its own starting count.
    std::size_t calls_before = host->calls().size();
    if (std::string(way) == "CLOSE button") {
      // The slaves come in the order they were packed; the check on the text below makes sure the
      // last one is CLOSE before it is invoked.
      std::vector<std::string> buttons = interp().split_list(interp().call({"pack", "slaves", t.button_bar->path()}));
      ASSERT_FALSE(buttons.empty());
      ASSERT_EQ(interp().call({buttons.back(), "cget", "-text"}), "CLOSE");
      interp().call({buttons.back(), "invoke"});
    } else {
      // Without a script argument, "wm protocol" returns the handler that is set. The outer call
      // then runs it as a single word, which works for a handler that is a bare command name.
      interp().call({interp().call({"wm", "protocol", t.timer_one->path(), "WM_DELETE_WINDOW"})});
    }
    EXPECT_FALSE(t.timer_exists);
    EXPECT_EQ(host->calls().size(), calls_before + 1);
    timer.reset();
  }
}

// Holds the store's file locked from a second connection, past the store's busy timeout.
class Lock {
 public:
  // EXCLUSIVE takes the lock at once, not at a first write, so the store is shut out as soon as
  // the object exists.
  explicit Lock(const std::string& path) : db(path, SQLite::OPEN_READWRITE) { db.exec("BEGIN EXCLUSIVE"); }
  ~Lock() { release(); }
  // May be called early and again by the destructor: held makes the second call do nothing, as a
  // COMMIT without a transaction would throw.
  void release() {
    if (held) db.exec("COMMIT");
    held = false;
  }

 private:
  SQLite::Database db;
  bool held = true;
};

// Four visits of 15, 20, 25 and 30 seconds. A and B are refused and queued, C is left after the
// lock is gone and takes them along, and D goes in at teardown. Four records in that order show
// that none was lost, doubled or overtaken.
TEST_F(Analysis, RecordsTheStoreRefusesAreKeptAndWrittenOnceInOrderWhenItRecovers) {
  std::string path = (folder.path() / "kelvodb.db").string();
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}, {"C", 5}, {"D", 5}});
  auto lock = std::make_unique<Lock>(path);

  count_ticks(14);
  // A cannot be written: the move goes on, and Tk's error report shows why.
  interp().call({"after", "0", t.next_button->path(), "invoke"});
  // The button was invoked from the event loop, so its error reaches Tk's background error handler
  // and not the caller.
  ASSERT_TRUE(pump_until([] { return !background_errors().empty(); }));
  expect_background_errors(
      {"the timing record of \"A\" was not written (database is locked); it is kept and written later"});
  EXPECT_EQ(t.index, 1);
  EXPECT_EQ(TimerScreenOne::event_title->get(), "B");
  EXPECT_EQ(pending_callbacks(), 2u);  // the count's tick and the retry of the waiting record
  ASSERT_EQ(store->pending_records().size(), 1u);

  count_ticks(19);
  try {
    t.next_event(t.increment);  // B is kept behind A; only B's refusal is news
    ADD_FAILURE() << "the store's failure was not reported";
  } catch (const SQLite::Exception& e) {
    EXPECT_EQ(e.getErrorCode(), 5) << e.what();          // SQLITE_BUSY
    EXPECT_EQ(e.getExtendedErrorCode(), 5) << e.what();  // and SQLite's own extended code
    EXPECT_STREQ(e.what(),
                 "the timing record of \"B\" was not written (database is locked); it is kept and written "
                 "later");
  }
  EXPECT_EQ(t.index, 2);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "05:00");
  EXPECT_EQ(store->pending_records().size(), 2u);

  lock->release();
  count_ticks(24);
  t.next_event(t.increment);  // A, B and then C
  EXPECT_TRUE(store->pending_records().empty());
  count_ticks(29);
  t.timer_destroy();
  std::vector<std::string> titles;
  for (const AnalysisRecord& r : records()) titles.push_back(r.title.text());
  EXPECT_EQ(titles, (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(times_of(records()), (std::vector<Times>{{300, 15, 0}, {300, 20, 0}, {300, 25, 0}, {300, 30, 0}}));
}

TEST_F(Analysis, ATeardownTheStoreRefusesStillClosesAndLeavesTheRecordsInTheStoresQueue) {
  std::string path = (folder.path() / "kelvodb.db").string();
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}});
  // Declared after t and never released by hand, so the store stays locked through both the move
  // and the teardown.
  Lock lock(path);
  count_ticks(14);
  EXPECT_THROW(t.next_event(t.increment), SQLite::Exception);
  count_ticks(19);
  // The error comes out only once the closing is done, as the checks below show; a caller must
  // expect both.
  EXPECT_THROW(t.timer_destroy(), SQLite::Exception);
  EXPECT_FALSE(t.timer_exists);
  EXPECT_EQ(host->count("run_button_state"), 1u);
  EXPECT_EQ(host->window1().attribute("-topmost"), "0");

  // The host, which outlives the timer, writes them later from the same queue.
  EXPECT_EQ(store->pending_records().records(),
            (std::vector<PendingRecord>{{date, "A", 300, 15, 0}, {date, "B", 300, 20, 0}}));
}

}  // namespace
}  // namespace kelvo::test
