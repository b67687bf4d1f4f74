// Hostile input through every surface short of the main window: the store, the schedule
// timer's windows and records, the impromptu timer, the time-up notification as a real daemon
// shows it, and the Analysis tab with its CSV files. One table of texts (hostile_inputs.h) for
// all of them: each text is stored, recorded and written to CSV exactly as it went in, and shown
// as Tk shows every text (tk::shown_text: bytes that are not UTF-8 as U+FFFD), or is refused
// with a clear message; no marker file is ever made; nothing crashes or hangs.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "app/analysis/analysis_panel.h"
#include "app/analysis/csv.h"
#include "app/analysis/store_csv.h"
#include "platform/notifier.h"
#include "quicktimer/impromptu_screen_one.h"
#include "tests/platform/dunst.h"
#include "tests/platform/session_bus.h"
#include "tests/reliability/hostile_inputs.h"
#include "tests/reliability/reliability_support.h"
#include "tests/runtimer/timer_fixture.h"
#include "tk/text.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;
using W = HostileText::Writer;

// Used for failure messages, which the row of 100,000 characters would otherwise flood. The cut is
// made after 80 bytes, not characters, so it can fall inside a multi-byte character; the result is
// for reading, not for comparing.
std::string brief(const std::string& text) { return text.size() > 80 ? text.substr(0, 80) + "..." : text; }

// Ties one table of texts to one database file. The rows are written either through store or by
// the sqlite3 program into database, and read back through store, so both have to mean the same
// file.
class HostileInput : public RunTimerTest {
 protected:
  void TearDown() override {
    // The impromptu screen was built on the base fixture's host, so it goes before the base class
    // tears down. The marker is looked for after that, so that a text run as a script during the
    // screen's destruction is noticed too.
    impromptu.reset();
    EXPECT_FALSE(fs::exists(marker)) << "a text ran as script or command";
    RunTimerTest::TearDown();
  }

  // The schedule as the host builds it from the store: position, then the event's four fields.
  std::vector<ScheduleEntry> schedule_from_store(const std::string& name) {
    // The position is the size before the entry is added, so the first event gets 0 and the second
    // 1. The timer tests take schedule[0] as the event to start on, and index 3 of an entry is its
    // time.
    std::vector<ScheduleEntry> schedule;
    for (const EventRecord& e : store->view(name)) {
      schedule.push_back({static_cast<int>(schedule.size()), e.id, e.title, e.time, e.category});
    }
    return schedule;
  }

  const std::string database = (folder.path() / "kelvodb.db").string();
  const fs::path marker = folder.path() / "marker";
  // Members are initialised in the order of their declaration, so this must stay below marker: the
  // path is written into several of the texts.
  const std::vector<HostileText> rows = hostile_texts(marker);
  std::unique_ptr<ImpromptuScreenOne> impromptu;
};

TEST_F(HostileInput, TheStoreKeepsEveryTextAsTitleScheduleNameSettingAndRecord) {
  Tally tally("hostile input: the store (event title, schedule name, setting, analysis record)");
  for (const HostileText& row : rows) {
    SCOPED_TRACE(row.why);
    Tally::Case c(tally);
    const std::string& text = row.text;
    add_event(*store, database, row.writer, text, 5, text);

    std::vector<EventRecord> events = store->view(text);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, Value(text));
    EXPECT_EQ(events[0].time, Value(5));
    EXPECT_EQ(events[0].category, Value(text));
    const std::vector<CategoryRecord> names = store->load_categories();
    EXPECT_NE(std::find(names.begin(), names.end(), CategoryRecord{text}), names.end());
    // SQLite compares a blob with a text as different values: a title another program stored
    // as a blob is found by its schedule, not by search.
    EXPECT_EQ(store->search(text).size(), row.writer == W::other_program_blob ? 0u : 1u);

    store->update(events[0].id, text + text, 6);
    store->save(text + " (moved)", events[0].id);
    events = store->view(text + " (moved)");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, Value(text + text));
    store->delete_(events[0].id);
    EXPECT_TRUE(store->view(text + " (moved)").empty());

    store->add_settings(text, text);
    store->update_settings(text, "(" + text + ")");
    std::size_t settings_found = 0;
    for (const SettingRecord& s : store->view_settings()) settings_found += s.settings == Value(text);
    EXPECT_EQ(settings_found, 1u);

    store->add_analysis(text, text, 300, 330, 30);
    std::vector<AnalysisRecord> records = store->view_analysis(text);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, Value(text));
    store->delete_analysis(text);
    EXPECT_TRUE(store->view_analysis(text).empty());
  }
  SQLite::Database check(database, SQLite::OPEN_READONLY);
  EXPECT_EQ(check
                .execAndGet("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='table' "
                            "ORDER BY name)")
                .getString(),
            // the three, the stored run's, the limits, the planned times and the start log
            "analysis,event_limits,hard_starts,kelvo,run_state,schedule_clocks,settings,start_log");
  EXPECT_EQ(integrity_of(database), "ok");
}

TEST_F(HostileInput, TheScheduleTimerShowsEveryTitleTimeUpTextAndSignLiterally) {
  Tally tally("hostile input: the schedule timer (title, next title, record, time-up text, sign)");
  int n = 0;
  for (const HostileText& row : rows) {
    SCOPED_TRACE(row.why);
    Tally::Case c(tally);
    const std::string& text = row.text;
    const std::string shown = tk::shown_text(text);
    const std::string name = "schedule " + std::to_string(++n);
    store->add("Before", 5, name);
    add_event(*store, database, row.writer, text, 5, name);
    store->add("After", 5, name);
    const std::vector<ScheduleEntry> schedule = schedule_from_store(name);
    ASSERT_EQ(schedule.size(), 3u);

    TimerScreenOne& t = open_entries(schedule[0], schedule);
    interp().update();
    EXPECT_EQ(TimerScreenOne::next_title->get(), "NEXT: " + shown);
    EXPECT_EQ(t.next_label->cget("-text"), "NEXT: " + shown);
    EXPECT_EQ(t.screentwo->next_label->cget("-text"), "NEXT: " + shown);
    count_ticks(3);
    t.next_event(t.increment);
    interp().update();
    EXPECT_EQ(TimerScreenOne::event_title->get(), shown);
    EXPECT_EQ(t.title_label->cget("-text"), shown);
    EXPECT_EQ(t.screentwo->title_label->cget("-text"), shown);
    EXPECT_EQ(TimerScreenOne::next_title->get(), "NEXT: After");
    EXPECT_EQ(t.timer_one->title(), "Timer");
    EXPECT_EQ(t.screentwo->timer_two->title(), "Timer");
    count_ticks(11);
    t.next_event(t.increment);
    std::vector<AnalysisRecord> got = records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, Value(text));  // the bytes the schedule gave, so past runs match
    store->delete_analysis(date);
    timer.reset();

    // As the time-up text and the sign in front of the overtime.
    Settings s;
    s.time_up_text = text;
    s.time_up_sign = text;
    TimerScreenOne& up = open({{"No time", 0}}, s);
    interp().update();
    EXPECT_EQ(TimerScreenOne::event_title->get(), shown);
    EXPECT_EQ(up.title_label->cget("-text"), shown);
    EXPECT_EQ(up.screentwo->title_label->cget("-text"), shown);
    EXPECT_EQ(TimerScreenOne::time_str->get(), shown + "00:00");
    overtime_ticks(1);
    EXPECT_EQ(up.time_label->cget("-text"), shown + "00:01");
    timer.reset();
    EXPECT_FALSE(fs::exists(marker));
  }
}

TEST_F(HostileInput, TheImpromptuTimerShowsEveryTimeUpTextAndSignLiterally) {
  Tally tally("hostile input: the impromptu timer (time-up text, sign)");
  for (const HostileText& row : rows) {
    SCOPED_TRACE(row.why);
    Tally::Case c(tally);
    const std::string& text = row.text;
    const std::string shown = tk::shown_text(text);
    Settings s;
    impromptu = std::make_unique<ImpromptuScreenOne>(s.screen_width, s.screen_height, s.selected_theme, s.selected_font,
                                                     s.selected_mode, text, s.timer_foreground, s.flash_time_up, text,
                                                     s.enable_sound, s.sound_begins_int, s.extend_screen, *host);
    ImpromptuScreenOne& q = *impromptu;
    q.increment();
    q.next_event();
    for (int i = 0; i < 60; ++i) q.count_down();
    interp().update();
    EXPECT_EQ(ImpromptuScreenOne::event_title->get(), shown);
    EXPECT_EQ(q.title_label.cget("-text"), shown);
    EXPECT_EQ(q.screentwo->title_label.cget("-text"), shown);
    EXPECT_EQ(ImpromptuScreenOne::time_str->get(), shown + "00:00");
    EXPECT_EQ(q.impromptu_one.title(), "Impromptu");
    q.impromptu_destroy();
    impromptu.reset();
    EXPECT_FALSE(fs::exists(marker));
  }
}

// What a banner shows: "" while it is not placed.
std::string banner_text(const tk::Label& banner) {
  // Tk answers with the name of the geometry manager in charge of the widget, and with an empty
  // string when there is none. The text is then read from the variable the label is bound to,
  // since "set" with a name alone returns its value.
  if (interp().call({"winfo", "manager", banner.path()}) != "place") return {};
  return interp().call({"set", banner.cget("-textvariable")});
}

// The message as shown: one line, every control character a space; none when nothing else is left.
std::string one_line(const std::string& text) {
  std::string line = text;
  for (char& c : line) {
    // The cast matters where char is signed: the bytes of "é" (C3 A9) would be negative there,
    // count as below 32 and be blanked. Control characters are replaced one for one, so "a\nb"
    // becomes "a b" and the length stays the same.
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  }
  // An empty text also ends up here with npos, so empty and blank messages both count as no
  // message.
  return line.find_first_not_of(' ') == std::string::npos ? std::string() : line;
}

// The banner shows the message whole, or its beginning cut with "…".
void expect_banner_shows(const tk::Label& banner, const std::string& message) {
  // A banner that is not placed reads as "", which equals an empty message and passes at once.
  const std::string shown = banner_text(banner);
  if (shown == message) return;
  // Keeps the subtraction below from wrapping round on a shorter string, and rejects a banner that
  // shows the ellipsis and nothing of the message.
  ASSERT_GT(shown.size(), 3u) << "shows \"" << brief(shown) << "\"";
  EXPECT_EQ(shown.substr(shown.size() - 3), "…");
  // "…" takes three bytes in UTF-8. For a banner of 43 bytes the first 40 must equal the first 40
  // of the message.
  EXPECT_EQ(message.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0) << brief(shown);
}

TEST_F(HostileInput, BothTimersShowEveryMessageToTheSpeakerLiterally) {
  Tally tally("hostile input: the message to the speaker (typed line, preset), both timers");
  for (const HostileText& row : rows) {
    SCOPED_TRACE(row.why);
    Tally::Case c(tally);
    const std::string expected = one_line(row.text);
    const std::string shown = tk::shown_text(expected);  // as Tk holds it, in a banner or an entry
    TimerScreenOne& t = open({{"A", 5}, {"B", 5}});
    // As a preset on its number key, then as a line sent from the entry.
    t.set_messages({.presets = {row.text}});
    EXPECT_EQ(t.message->show_preset(1), !expected.empty());
    interp().update();
    EXPECT_EQ(t.message->text(), expected);
    for (const tk::Label& banner : t.message->banners()) expect_banner_shows(banner, shown);
    t.message->clear();
    t.message->open_entry();
    interp().call({"set", t.message->entry()->cget("-textvariable"), row.text});
    t.message->send_entry();
    interp().update();
    EXPECT_EQ(t.message->text(), shown);  // the entry's text, which Tk holds
    if (!expected.empty()) expect_banner_shows(t.message->banners()[1], shown);
    t.next_event(t.increment);
    EXPECT_EQ(t.message->text(), shown);
    timer.reset();

    Settings s;
    impromptu = std::make_unique<ImpromptuScreenOne>(s.screen_width, s.screen_height, s.selected_theme, s.selected_font,
                                                     s.selected_mode, s.time_up_text, s.timer_foreground,
                                                     s.flash_time_up, s.time_up_sign, s.enable_sound,
                                                     s.sound_begins_int, s.extend_screen, *host);
    impromptu->set_messages({.presets = {"Wrap up", row.text}});
    EXPECT_EQ(impromptu->message->show_preset(2), !expected.empty());
    interp().update();
    EXPECT_EQ(impromptu->message->text(), expected);
    if (!expected.empty()) expect_banner_shows(impromptu->message->banners()[1], shown);
    impromptu->impromptu_destroy();
    impromptu.reset();
    EXPECT_FALSE(fs::exists(marker));
  }
}

TEST_F(HostileInput, TheTimeUpNotificationShowsEveryTitleAsText) {
  Tally tally("hostile input: the time-up notification, read back from dunst");
  PrivateBus bus(folder.path());
  Dunst dunst(folder.path(), bus.address());
  platform::close_notifier();  // its thread reads the address when it next connects
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  int n = 0;
  for (const HostileText& row : rows) {
    const std::string name = "notified " + std::to_string(++n);
    add_event(*store, database, row.writer, row.text, 0, name);
    focus_another_application();  // the operator is elsewhere: time-up is notified
    const std::vector<ScheduleEntry> schedule = schedule_from_store(name);
    open_entries(schedule[0], schedule);  // no minutes: time-up on the first tick
    timer.reset();
  }
  platform::notify("marker", "end");
  const std::optional<std::vector<Dunst::Entry>> shown = dunst.history_through("marker");
  ASSERT_TRUE(shown);
  for (const HostileText& row : rows) {
    SCOPED_TRACE(row.why);
    Tally::Case c(tally);
    const std::string expected = "For " + tk::shown_text(row.text);  // the title as the windows show it
    int arrived = 0;
    for (const Dunst::Entry& e : *shown) arrived += e.summary == "Time Up:" && markup_text(e.body) == expected;
    EXPECT_EQ(arrived, 1) << brief(expected);
  }
  platform::close_notifier();
}

TEST_F(HostileInput, TheAnalysisTabAndItsCsvFilesShowEveryTitleLiterally) {
  Tally tally("hostile input: the Analysis tab, analysis CSV export, schedule CSV export and import");
  const Value day = "2024-05-17";
  for (const HostileText& row : rows) {
    if (row.writer == W::kelvo) {
      store->add_analysis(day, row.text, 300, 330, 30);
    } else {
      run_sqlite3(database, "INSERT INTO analysis(date, title, time_given, time_used, extra_time) VALUES('" +
                                day.text() + "', " + sql_bytes(row.text, row.writer == W::other_program_blob) +
                                ", 300, 330, 30)");
    }
  }
  std::vector<std::string> errors;
  analysis::Dialogs dialogs;
  dialogs.show_error = [&](const std::string& message) { errors.push_back(message); };
  tk::Toplevel window(interp());
  tk::Frame parent(window);
  parent.pack({{"-fill", "both"}, {"-expand", 1}});
  analysis::AnalysisPanel panel(parent, *store, dialogs);
  interp().update();
  auto first_column = [](const std::string& tree) {
    std::vector<std::string> cells;
    for (const std::string& item : interp().split_list(interp().call({tree, "children", ""}))) {
      std::vector<std::string> values = interp().split_list(interp().call({tree, "item", item, "-values"}));
      cells.push_back(values.empty() ? std::string() : values[0]);
    }
    return cells;
  };
  const std::vector<std::string> day_titles = first_column(panel.records_tree());
  panel.show_history();  // worked out when its tab is shown
  interp().update();
  const std::vector<std::string> history_titles = first_column(panel.history_tree());
  const std::vector<analysis::CsvRecord> exported = analysis::csv_read(analysis::export_analysis_csv(*store, day));
  ASSERT_EQ(exported.size(), rows.size() + 1);  // and the header

  int n = 0;
  for (const HostileText& row : rows) {
    SCOPED_TRACE(row.why);
    Tally::Case c(tally);
    ++n;
    // The tables show the title as every window does; the file holds the stored bytes, which a
    // spreadsheet reading it as UTF-8 shows the same way, and which the records keep.
    const std::string shown = tk::shown_text(row.text);
    EXPECT_EQ(day_titles[static_cast<std::size_t>(n - 1)], shown);
    EXPECT_NE(std::find(history_titles.begin(), history_titles.end(), shown), history_titles.end());
    EXPECT_EQ(analysis::from_spreadsheet_cell(exported[static_cast<std::size_t>(n)].fields[1]), row.text);

    // A schedule of this one event out to CSV and back in under a new name.
    const std::string name = "csv " + std::to_string(n);
    add_event(*store, database, row.writer, row.text, 5, name);
    const std::string csv = analysis::export_schedule_csv(*store, name);
    const std::vector<analysis::CsvRecord> schedule_rows = analysis::csv_read(csv);
    ASSERT_EQ(schedule_rows.size(), 2u);  // and the header
    EXPECT_EQ(analysis::from_spreadsheet_cell(schedule_rows[1].fields[0]), row.text);
    if (row.writer == W::kelvo) {
      EXPECT_EQ(analysis::import_schedule_csv(*store, name + " again", csv), 1u);
      const std::vector<EventRecord> again = store->view(name + " again");
      ASSERT_EQ(again.size(), 1u);
      EXPECT_EQ(again[0].title, Value(row.text));
    } else {
      // Bytes that are not UTF-8 cannot be shown in a CSV file the user can edit: refused.
      try {
        analysis::import_schedule_csv(*store, name + " again", csv);
        ADD_FAILURE() << "imported text that is not UTF-8";
      } catch (const analysis::CsvError& e) {
        EXPECT_STREQ(e.what(), "line 2: the text is not UTF-8 (save the file as UTF-8)");
      }
      EXPECT_TRUE(store->view(name + " again").empty());
    }
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(HostileInput, ValuesOfOddTypesInTheIntegerColumnsAreShownOrRefusedNamingTitleAndValue) {
  Tally tally("hostile input: values of unexpected types in the integer columns (time, analysis times)");
  int n = 0;
  for (const OddValue& odd : odd_values()) {
    SCOPED_TRACE(odd.why);
    Tally::Case c(tally);
    const std::string name = "odd " + std::to_string(++n);
    const std::string title = "Odd: " + odd.why;
    store->add("Fine", 5, name);
    // Written as hex, the title needs no quoting. One of them contains an apostrophe ("the timer's
    // seconds"), which would end an ordinary SQL string early.
    const std::string title_sql = sql_bytes(title, false);
    const std::string name_sql = sql_bytes(name, false);
    run_sqlite3(database, "INSERT INTO kelvo(title, time, category) VALUES(" + title_sql + ", " + odd.sql + ", " +
                              name_sql + ")");
    // The schedule's name serves as the date, so each odd value gets a date of its own with one
    // record. The Analysis tab checks after the loop count on that.
    run_sqlite3(database, "INSERT INTO analysis(date, title, time_given, time_used, extra_time) VALUES(" + name_sql +
                              ", " + title_sql + ", " + odd.sql + ", " + odd.sql + ", " + odd.sql + ")");
    const std::vector<ScheduleEntry> schedule = schedule_from_store(name);
    ASSERT_EQ(schedule.size(), 2u);
    EXPECT_EQ(schedule[1][3], odd.stored);
    const std::string says = "event \"" + title + "\": ";

    // Started on the odd event.
    if (odd.refused) {
      try {
        open_entries(schedule[1], schedule);
        ADD_FAILURE() << "the timer took " << odd.stored << " as a time";
      } catch (const std::exception& e) {
        // For NULL the whole message is: event "Odd: NULL": the time must be a whole number of
        // minutes, found NULL.
        EXPECT_EQ(e.what(), says + odd.says);
      }
      // The list of children equals one path only when that window is the sole child, so a start
      // that fails must have taken its own windows down again.
      EXPECT_EQ(interp().call({"winfo", "children", "."}), host->window1().path()) << "a window was left open";
    } else {
      open_entries(schedule[1], schedule);
      EXPECT_EQ(TimerScreenOne::time_str->get(), odd.says);
    }
    timer.reset();

    // Reached with NEXT: reported through Tk's error report; PREVIOUS goes back and counts on.
    TimerScreenOne& t = open_entries(schedule[0], schedule);
    count_ticks(11);
    // Invoked from a timer callback, the button's failure arises inside the event loop and goes to
    // Tk's background error report; called directly, it would come back to this test instead. The
    // index moves to 1 even when the time is refused, which is what the wait relies on.
    interp().call({"after", "0", t.next_button->path(), "invoke"});
    ASSERT_TRUE(pump_until([&] { return t.index == 1; }));
    interp().update();
    if (odd.refused) {
      expect_background_errors({says + odd.says});
      t.next_event(t.decrement);
      EXPECT_EQ(TimerScreenOne::event_title->get(), "Fine");
      EXPECT_EQ(TimerScreenOne::time_str->get(), "05:00");
      // One pending callback means that the countdown is running again and only once: none would
      // be a stopped timer, two would count double.
      EXPECT_EQ(pending_callbacks(), 1u);
    } else {
      expect_background_errors({});
      EXPECT_EQ(TimerScreenOne::time_str->get(), odd.says);
    }
    t.timer_destroy();
    EXPECT_EQ(titles_of(records()), std::vector<std::string>{"Fine"});  // counted 12 seconds
    // Removes today's record of "Fine" and leaves the odd ones, which have other dates, for the
    // checks after the loop.
    store->delete_analysis(date);
    timer.reset();
  }

  // The Analysis tab and its CSV export read the odd records without a failure.
  std::vector<std::string> errors;
  analysis::Dialogs dialogs;
  dialogs.show_error = [&](const std::string& message) { errors.push_back(message); };
  tk::Toplevel window(interp());
  tk::Frame parent(window);
  parent.pack({{"-fill", "both"}, {"-expand", 1}});
  analysis::AnalysisPanel panel(parent, *store, dialogs);
  interp().update();
  for (const Value& d : panel.dates()) {
    SCOPED_TRACE(d.display());
    ASSERT_TRUE(panel.select_date(d));
    interp().update();
    EXPECT_EQ(interp().split_list(interp().call({panel.records_tree(), "children", ""})).size(), 2u);  // and a total
  }
  // Without a date the export covers the records of the different dates together: one for each odd
  // value, plus the header.
  EXPECT_EQ(analysis::csv_read(analysis::export_analysis_csv(*store, std::nullopt)).size(), odd_values().size() + 1);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace kelvo::test
