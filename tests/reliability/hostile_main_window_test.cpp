// Hostile input through the main window, the road a user takes: the same table of texts as
// schedule names and event titles in the store, shown in the schedule list and the event table,
// run with RUN into the timer and recorded at its close, and as the time-up text and sign in the
// settings table. Each is shown as Tk shows every text (tk::shown_text: bytes that are not UTF-8
// as U+FFFD) and recorded with the bytes the store holds; and times of unexpected types, shown in the table and refused
// by RUN with a message naming the event and the value.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "platform/monitors.h"
#include "tests/app/app_test_support.h"
#include "tests/reliability/hostile_inputs.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/tk_environment.h"
#include "tk/text.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

class HostileMainWindow : public MainWindowFixture {
 protected:
  void TearDown() override {
    window.reset();
    EXPECT_FALSE(fs::exists(marker)) << "a text ran as script or command";
    MainWindowFixture::TearDown();
  }
  // The timer's teardown as Escape runs it, after more than ten seconds: the event is recorded.
  void close_timer(app::MainWindow& w) {
    w.timer()->time_used = 12;
    w.timer()->timer_destroy();
    ASSERT_TRUE(pump_until([&] { return w.run_enabled() && w.timer() == nullptr; }));
  }

  const fs::path marker = folder.path() / "marker";
};

TEST_F(HostileMainWindow, EveryTextIsListedRunAndRecordedLiterally) {
  Tally tally("hostile input: the main window (schedule list, event table, RUN, the record at close)");
  const std::vector<HostileText> rows = hostile_texts(marker);
  for (const HostileText& row : rows) add_event(*store, database, row.writer, row.text, 5, row.text);
  app::MainWindow& w = open();
  const std::vector<std::string> names = w.schedule_names();
  for (const HostileText& row : rows) {
    SCOPED_TRACE(row.why);
    Tally::Case c(tally);
    const std::string& text = row.text;
    const std::string shown = tk::shown_text(text);
    EXPECT_NE(std::find(names.begin(), names.end(), text), names.end());
    w.select_schedule(text);
    EXPECT_EQ(w.current_schedule(), text);
    ASSERT_EQ(w.event_rows().size(), 1u);
    EXPECT_EQ(w.event_rows()[0][1], shown);

    w.run();
    ASSERT_NE(w.timer(), nullptr);
    EXPECT_EQ(TimerScreenOne::event_title->get(), shown);
    close_timer(w);
    EXPECT_FALSE(fs::exists(marker));
  }
  std::vector<DateRecord> dates = store->load_dates();
  ASSERT_EQ(dates.size(), 1u);
  std::vector<std::string> recorded = titles_of(store->view_analysis(dates[0].date));
  ASSERT_EQ(recorded.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(recorded[i], rows[i].text) << rows[i].why;
  for (const RecordingNotices::Shown& e : notices.errors) ADD_FAILURE() << e.message << ": " << e.detail;
  EXPECT_EQ(integrity_of(database), "ok");
}

TEST_F(HostileMainWindow, TheTimeUpTextAndSignFromTheSettingsTableAreShownLiterally) {
  Tally tally("hostile input: the main window's time-up text and sign from the settings table, run");
  store->add("No time", 0, "Zero");
  for (const HostileText& row : hostile_texts(marker)) {
    SCOPED_TRACE(row.why);
    Tally::Case c(tally);
    run_sqlite3(database, "DELETE FROM settings");
    for (const char* name : {"time_up_text", "time_up_sign"}) {
      if (row.writer == HostileText::Writer::kelvo) {
        store->add_settings(name, row.text);
      } else {
        run_sqlite3(database, std::string("INSERT INTO settings(settings, settings_val) VALUES('") + name + "', " +
                                  sql_bytes(row.text, row.writer == HostileText::Writer::other_program_blob) + ")");
      }
    }
    app::MainWindow& w = open();
    w.run();  // no minutes: time-up on the first tick
    ASSERT_NE(w.timer(), nullptr);
    const std::string shown = tk::shown_text(row.text);
    EXPECT_EQ(TimerScreenOne::event_title->get(), shown);
    EXPECT_EQ(TimerScreenOne::time_str->get(), shown + "00:00");
    close_timer(w);
    window.reset();
    EXPECT_FALSE(fs::exists(marker));
  }
  for (const RecordingNotices::Shown& e : notices.errors) ADD_FAILURE() << e.message << ": " << e.detail;
}

TEST_F(HostileMainWindow, ATimeOfAnUnexpectedTypeIsShownAndRunRefusesItNamingTheEventAndTheValue) {
  Tally tally("hostile input: the main window with times of unexpected types");
  const std::vector<OddValue> odd = odd_values();
  for (const OddValue& v : odd) {
    // The values share one schedule, so accepted and refused events stand next to each other and a
    // refusal must not spoil the event after it.
    run_sqlite3(database, "INSERT INTO kelvo(title, time, category) VALUES(" + sql_bytes("Odd: " + v.why, false) +
                              ", " + v.sql + ", 'Odd')");
  }
  app::MainWindow& w = open();
  w.select_schedule("Odd");
  const std::vector<EventRecord> events = store->view("Odd");
  ASSERT_EQ(events.size(), odd.size());
  for (std::size_t i = 0; i < odd.size(); ++i) {
    SCOPED_TRACE(odd[i].why);
    Tally::Case c(tally);
    EXPECT_EQ(w.event_rows()[i][2], odd[i].stored.display());
    // The notices add up over the loop, so each event is judged by the change: one more after a
    // refusal, none after a start.
    const std::size_t errors_before = notices.errors.size();
    w.select_event(events[i].id);
    w.run();
    if (odd[i].refused) {
      EXPECT_EQ(w.timer(), nullptr);
      ASSERT_EQ(notices.errors.size(), errors_before + 1);
      EXPECT_EQ(notices.errors.back().message, "The timer could not start.");
      EXPECT_EQ(notices.errors.back().detail, "event \"Odd: " + odd[i].why + "\": " + odd[i].says);
      // RUN has to be usable again after a refusal; the next event is started from the same
      // window.
      EXPECT_TRUE(w.run_enabled());
    } else {
      ASSERT_NE(w.timer(), nullptr);
      EXPECT_EQ(TimerScreenOne::time_str->get(), odd[i].says);
      close_timer(w);
      EXPECT_EQ(notices.errors.size(), errors_before);
    }
  }
}

}  // namespace
}  // namespace kelvo::test
