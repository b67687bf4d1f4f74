// The real kelvo program killed with SIGKILL while a schedule runs, again and again at random
// moments (right after a move among them), started again and resumed through its own offer:
// the run goes on at the stored event within a second of its allowance less the time of day
// since it began (less its pauses), the time the program was down counted, and each event left
// has exactly one record holding its whole time. Runs in a display of its own.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kelvo_db/kelvo_db.h"
#include "tests/layout/own_display.h"
#include "tests/support/child_process.h"
#include "tests/support/store_files.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Wall = std::chrono::system_clock;

std::int64_t unix_ms(Wall::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// Every label (Tk's or ttk's) with a text variable in the application's windows, four words each: the window's
// title, whether it is override-redirect, the variable and its value. A fixed script: no data in it.
constexpr const char* probe_script = R"tcl(
set out {}
foreach top [concat . [winfo children .]] {
  foreach c [winfo children $top] {
    foreach w [concat $c [winfo children $c]] {
      if {[winfo class $w] ni {Label TLabel}} continue
      set v {}
      catch {set v [$w cget -textvariable]}
      if {$v eq {}} continue
      catch {
        set t [winfo toplevel $w]
        lappend out [wm title $t] [wm overrideredirect $t] $v [uplevel #0 [list set $v]]
      }
    }
  }
}
set out
)tcl";

// Every toplevel of the application, four words each: its title, whether it is override-redirect,
// whether it is mapped and the X window the window manager knows it by. A fixed script.
constexpr const char* windows_script = R"tcl(
set out {}
foreach top [concat . [winfo children .]] {
  if {[winfo toplevel $top] ne $top} continue
  catch {lappend out [wm title $top] [wm overrideredirect $top] [winfo ismapped $top] [wm frame $top]}
}
set out
)tcl";

struct Shown {
  bool answered = false;  // the program answered the probe
  std::string offer;      // the main window's offer, "" for none
  std::string title, time;
  bool timer = false;
};

// What the stored run and the records in the file say.
struct FileState {
  std::optional<std::int64_t> position;
  std::int64_t time_used = 0, event_time = 0;
  bool paused = false;
  std::int64_t event_start = 0, uncounted_ms = 0;         // Unix ms; ms
  std::map<std::string, std::vector<std::int64_t>> used;  // the records' times by title
};

int seconds_of(const std::string& mm_ss) {
  return std::stoi(mm_ss.substr(0, mm_ss.size() - 3)) * 60 + std::stoi(mm_ss.substr(mm_ss.size() - 2));
}

class RunCrash : public OwnDisplayTest {
 protected:
  std::string monitors() const override { return "1920x1080+0+0"; }

  void start() {
    kelvo = std::make_unique<Child>(
        std::vector<std::string>{KELVO_EXECUTABLE, "--db", db.string(), "--allow-send"},
        std::vector<std::string>{"XDG_DATA_HOME=" + folder.path().string(), "SDL_AUDIODRIVER=dummy"},
        folder.path() / "kelvo.log", std::filesystem::path());
  }

  // The answer of the running program to a script, or none while it does not answer.
  std::optional<std::string> answer_of(const char* script) {
    const std::string self = interp().call({"tk", "appname"});
    std::vector<std::string> names;
    try {
      names = interp().split_list(interp().call({"winfo", "interps"}));
    } catch (const tk::TclError&) {
      return std::nullopt;
    }
    for (const std::string& name : names) {
      if (name == self) continue;
      try {
        return interp().call({"send", name, script});
      } catch (const tk::TclError&) {
        continue;  // a killed program's name, or one still starting
      }
    }
    return std::nullopt;
  }

  Shown probe() {
    Shown shown;
    const std::optional<std::string> answer = answer_of(probe_script);
    if (!answer) return shown;
    shown.answered = true;
    const std::vector<std::string> words = interp().split_list(*answer);
    static const std::regex time_text("[0-9]+:[0-9][0-9]");
    for (std::size_t i = 0; i + 3 < words.size(); i += 4) {
      const std::string& window = words[i];
      const std::string& value = words[i + 3];
      if (window == "Kelvo" && value.rfind("Resume the run of", 0) == 0) shown.offer = value;
      if (window != "Timer" || words[i + 1] != "0") continue;
      shown.timer = true;
      if (std::regex_match(value, time_text)) {
        shown.time = value;
      } else if (value.rfind("NEXT:", 0) != 0 && value.find("Planned end") == std::string::npos &&
                 !value.empty()) {  // neither the NEXT line nor the status line
        shown.title = value;
      }
    }
    return shown;
  }

  // The X window of the program's mapped window of that title (not override-redirect), as the
  // program itself names it: no search among the windows of the display, where those of a
  // program just killed may vanish under xdotool's hands.
  std::string window_id(const std::string& title) {
    std::string id;
    const auto until = Clock::now() + 30s;
    while (id.empty() && Clock::now() < until) {
      const std::optional<std::string> answer = answer_of(windows_script);
      const std::vector<std::string> words = answer ? interp().split_list(*answer) : std::vector<std::string>{};
      for (std::size_t i = 0; i + 3 < words.size() && id.empty(); i += 4) {
        if (words[i] == title && words[i + 1] == "0" && words[i + 2] == "1") id = client_of(words[i + 3], title);
      }
      if (id.empty()) std::this_thread::sleep_for(10ms);
    }
    return id;
  }

  // The window manager's frame holds the window it manages, the one named by its title (the
  // frame itself when the window was not reparented).
  static std::string client_of(const std::string& frame, const std::string& title) {
    const std::string listing = program_output({"xwininfo", "-children", "-id", frame});
    const std::regex named("(0x[0-9a-f]+) \"" + title + "\"");
    std::smatch found;
    return std::regex_search(listing, found, named) ? found[1].str() : std::string();
  }

  Shown wait_for(const std::function<bool(const Shown&)>& done, std::chrono::milliseconds limit = 10s) {
    const auto until = Clock::now() + limit;
    Shown shown;
    while (Clock::now() < until) {
      shown = probe();
      if (done(shown)) return shown;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the program never showed what was waited for\n" << kelvo->log_text();
    return shown;
  }

  FileState read_file() {
    // Read-write: the first connection after a kill may have a hot journal to roll back.
    SQLite::Database file(db.string(), SQLite::OPEN_READWRITE, 2000);
    FileState state;
    SQLite::Statement run(
        file, "SELECT position,time_used,event_time,paused,event_start,uncounted_ms FROM run_state WHERE id=1");
    if (run.executeStep()) {
      state.position = run.getColumn(0).getInt64();
      state.time_used = run.getColumn(1).getInt64();
      state.event_time = run.getColumn(2).getInt64();
      state.paused = run.getColumn(3).getInt64() != 0;
      state.event_start = run.getColumn(4).getInt64();
      state.uncounted_ms = run.getColumn(5).getInt64();
    }
    SQLite::Statement records(file, "SELECT title,time_used FROM analysis ORDER BY id");
    while (records.executeStep()) {
      state.used[records.getColumn(0).getString()].push_back(records.getColumn(1).getInt64());
    }
    return state;
  }

  std::size_t record_count() {
    try {
      SQLite::Database file(db.string(), SQLite::OPEN_READONLY, 50);
      return static_cast<std::size_t>(file.execAndGet("SELECT count(*) FROM analysis").getInt64());
    } catch (const SQLite::Exception&) {
      return 0;  // a hot journal or a lock: the next look sees it
    }
  }

  void keys(const std::string& window, const std::vector<std::string>& pressed) {
    const std::string id = window_id(window);
    ASSERT_FALSE(id.empty()) << "the program never showed its window " << window << "\n" << kelvo->log_text();
    ASSERT_EQ(run_and_wait({"xdotool", "windowactivate", "--sync", id}), 0) << "xdotool could not reach " << window;
    if (pressed.empty()) return;  // only activated
    // Typed into the focused window: a key that closes it (Escape) leaves nothing to send to.
    std::vector<std::string> argv{"xdotool", "key", "--delay", "20"};
    argv.insert(argv.end(), pressed.begin(), pressed.end());
    ASSERT_EQ(run_and_wait(argv), 0) << "xdotool could not type into " << window;
  }

  // The stored run's seconds and pause, once the file can be read; none while it cannot.
  std::optional<std::pair<std::int64_t, bool>> stored_run(std::int64_t* uncounted_ms = nullptr) {
    try {
      SQLite::Database file(db.string(), SQLite::OPEN_READONLY, 20);
      SQLite::Statement run(file, "SELECT time_used,paused,uncounted_ms FROM run_state WHERE id=1");
      if (!run.executeStep()) return std::nullopt;
      if (uncounted_ms != nullptr) *uncounted_ms = run.getColumn(2).getInt64();
      return std::make_pair(run.getColumn(0).getInt64(), run.getColumn(1).getInt64() != 0);
    } catch (const SQLite::Exception&) {
      // written just now: looked at again
    }
    return std::nullopt;
  }

  // Looks at the stored run until `done` holds; the moment it did, or none after `limit`.
  std::optional<Clock::time_point> stored_when(const std::function<bool(std::int64_t used, bool paused)>& done,
                                               std::chrono::milliseconds limit, std::chrono::milliseconds every,
                                               std::int64_t* uncounted_ms = nullptr) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      if (const auto run = stored_run(uncounted_ms); run && done(run->first, run->second)) return Clock::now();
      std::this_thread::sleep_for(every);
    }
    return std::nullopt;
  }

  // The timer's time as a probe read it, and the time of day just before and just after the probe.
  struct TimedShown {
    Shown shown;
    Wall::time_point before, after;
  };
  TimedShown wait_for_time(std::chrono::milliseconds limit = 10s) {
    const auto until = Clock::now() + limit;
    TimedShown read;
    while (Clock::now() < until) {
      read.before = Wall::now();
      read.shown = probe();
      read.after = Wall::now();
      if (read.shown.timer && !read.shown.time.empty() && !read.shown.title.empty()) return read;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the timer never showed its time\n" << kelvo->log_text();
    return read;
  }

  void kill_now() {
    kelvo->signal(SIGKILL);
    ASSERT_EQ(kelvo->wait(10s), 128 + SIGKILL);
    ++kills;
  }

  TempDir folder;
  std::filesystem::path db = folder.path() / "kelvodb.db";
  std::unique_ptr<Child> kelvo;
  int kills = 0;
};

TEST_F(RunCrash, KilledAtRandomMomentsTheRunGoesOnWhereItWasAndEachRecordIsWrittenOnce) {
  if (!in_its_display()) {
    // The seed is chosen here, so that it shows in this run's output whatever the outcome.
    if (std::getenv("KELVO_CRASH_SEED") == nullptr) {
      setenv("KELVO_CRASH_SEED", std::to_string(std::random_device{}()).c_str(), 1);
    }
    std::printf("seed %s (KELVO_CRASH_SEED=%s repeats this run)\n", std::getenv("KELVO_CRASH_SEED"),
                std::getenv("KELVO_CRASH_SEED"));
    run_in_own_display(monitors());
    return;
  }
  const char* given = std::getenv("KELVO_CRASH_SEED");
  const unsigned seed = given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                                         : static_cast<unsigned>(std::random_device{}());
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  auto between = [&](int low_ms, int high_ms) {
    return std::chrono::milliseconds(std::uniform_int_distribution<int>(low_ms, high_ms)(random));
  };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };

  const std::vector<std::string> titles{"E1", "E2", "End"};
  // Longer than the test may take as a whole (its ctest timeout): however slow the machine makes
  // each session, the seconds counted on an event never run out into the overtime.
  constexpr int allowance_minutes = 16;
  {
    KelvoDb store(db.string());
    for (std::size_t i = 0; i < titles.size(); ++i) {
      store.add(titles[i], i + 1 < titles.size() ? allowance_minutes : 0, "Crash");
    }
  }
  constexpr int allowance = allowance_minutes * 60;
  constexpr int wanted_kills = 50;
  const int short_sessions_per_event = wanted_kills / 2;

  // The model: the event on show and what the store holds for it, as read after the last kill.
  std::size_t position = 0;
  FileState stored;
  int sessions_on_event = 0;

  start();
  const Wall::time_point first_key = Wall::now();
  keys("Kelvo", {"F5"});
  while (position < titles.size() - 1) {
    SCOPED_TRACE("kill " + std::to_string(kills) + ", event " + titles[position]);
    if (kills > 0) {
      // Started again: the offer, then the run at the stored event.
      start();
      const Shown offer = wait_for([](const Shown& s) { return !s.offer.empty(); });
      EXPECT_TRUE(std::regex_match(offer.offer, std::regex("Resume the run of \"Crash\" at \"" + titles[position] +
                                                           "\" \\(stopped [a-z0-9 ]+ ago\\)")))
          << offer.offer;
      keys("Kelvo", {"Return"});
    }
    const TimedShown running = wait_for_time();
    ASSERT_EQ(running.shown.title, titles[position]) << kelvo->log_text();
    if (kills == 0) {
      // The run's first event began between the key and the first sight of its time.
      stored = read_file();
      EXPECT_GE(stored.event_start, unix_ms(first_key));
      EXPECT_LE(stored.event_start, unix_ms(running.after));
    }
    // Seconds the event had been on at a moment, by its anchors as stored.
    std::int64_t uncounted = stored.uncounted_ms;
    auto on_at = [&](Wall::time_point t) {
      return static_cast<double>(unix_ms(t) - stored.event_start - uncounted) / 1000.0;
    };
    const int shown_left = seconds_of(running.shown.time);
    if (stored.paused) {
      // As it stood when the pause began: the tick that counted its last second showed it.
      EXPECT_EQ(shown_left, allowance - stored.time_used + 1) << running.shown.time;
    } else {
      // Its allowance less the time since it began, less its pauses, within a second: the time
      // the program was down and the offer waited counted.
      EXPECT_LE(shown_left, allowance - on_at(running.before) + 1) << running.shown.time;
      EXPECT_GE(shown_left, allowance - on_at(running.after) - 1) << running.shown.time;
    }
    const bool resumed_paused = stored.paused;
    // The seconds the event had been on at a moment, at least and at most: by its anchors, or,
    // once resumed from a pause, from the resume on. A resume counts its first second at once,
    // so pauses shorter than what was left of the second they broke put the count ahead of the
    // time since the event began (the pauses stored then are 0, never less): the count goes on
    // from its own seconds, from a resume between its key and its sight in the file.
    std::function<double(Wall::time_point)> on_least = on_at;
    std::function<double(Wall::time_point)> on_most = on_at;
    if (resumed_paused) {
      // Resumed paused: go on counting. The resume stores the state, with its pauses, at once.
      const Wall::time_point key_pressed = Wall::now();
      keys("Timer", {"space"});
      ASSERT_TRUE(stored_when([](std::int64_t, bool paused) { return !paused; }, 30s, 5ms, &uncounted))
          << "the resume was never stored";
      const Wall::time_point seen = Wall::now();
      const auto before = static_cast<double>(stored.time_used);
      auto on_since = [before](Wall::time_point resumed) {
        return [before, resumed](Wall::time_point t) {
          return before + static_cast<double>(unix_ms(t) - unix_ms(resumed)) / 1000.0;
        };
      };
      on_least = on_since(seen);
      on_most = on_since(key_pressed);
    }
    ++sessions_on_event;

    enum class Way { plain, after_pause, after_move } way;
    bool killed = false;
    std::this_thread::sleep_for(between(20, 400));
    if (sessions_on_event > short_sessions_per_event && on_least(Wall::now()) > 11 && chance(0.5)) {
      way = Way::after_move;
    } else {
      way = chance(0.5) ? Way::after_pause : Way::plain;
    }
    // The count stops (a pause, a move) no sooner than just before its key, and no later than
    // the kill.
    const Wall::time_point stop_earliest = Wall::now();
    if (way == Way::after_pause) {
      keys("Timer", {"space"});
      // Killed the moment the pause is stored, or a few milliseconds later.
      stored_when([](std::int64_t, bool paused) { return paused; }, 30s, 1ms);
      std::this_thread::sleep_for(between(0, 20));
    } else if (way == Way::after_move) {
      const std::size_t records_before = record_count();
      if (chance(0.75)) {
        // Killed the moment the record is in the file: the move must be there with it. The file
        // is read again and again from the key on; the read that finds the record keeps its
        // read lock until the kill, so a second commit after the record's (the move in a
        // commit of its own) cannot land before it.
        SQLite::Database watch(db.string(), SQLite::OPEN_READONLY, 0);
        keys("Timer", {});
        // The key goes while the file is watched: the move is over before xdotool has ended.
        Child press(std::vector<std::string>{"xdotool", "key", "Right"}, std::vector<std::string>{},
                    std::filesystem::path(), std::filesystem::path());
        const auto until = Clock::now() + 30s;
        while (Clock::now() < until && !killed) {
          try {
            SQLite::Transaction reading(watch);
            if (static_cast<std::size_t>(watch.execAndGet("SELECT count(*) FROM analysis").getInt64()) >
                records_before) {
              kill_now();
              killed = true;
            }
          } catch (const SQLite::Exception&) {
            // the program is committing: looked at again
          }
          std::this_thread::sleep_for(50us);
        }
      } else {
        keys("Timer", {"Right"});
        std::this_thread::sleep_for(between(0, 40));
      }
    }
    if (!killed) kill_now();
    const Wall::time_point killed_at = Wall::now();
    // The seconds counted at a stop: each second the event had been on and the one running; at
    // least those of the earliest stop (one less for a tick's phase), at most those at the kill.
    const auto counted_least = static_cast<std::int64_t>(std::floor(on_least(stop_earliest)));
    const auto counted_most = static_cast<std::int64_t>(std::floor(on_most(killed_at))) + 2;

    // What the file holds after the kill.
    FileState file = read_file();
    ASSERT_TRUE(file.position) << "no stored run after kill " << kills;
    for (std::size_t i = 0; i < titles.size(); ++i) {
      const std::size_t expected = static_cast<std::size_t>(i) < static_cast<std::size_t>(*file.position) ? 1 : 0;
      const auto found = file.used.find(titles[i]);
      EXPECT_EQ(found == file.used.end() ? 0 : found->second.size(), expected)
          << titles[i] << ": records with the stored run at " << *file.position;
    }
    if (static_cast<std::size_t>(*file.position) == position + 1) {
      // The move landed: the event left holds its whole time, from the first session on, and
      // the next event began at the move.
      ASSERT_EQ(way, Way::after_move);
      const std::vector<std::int64_t>& used = file.used[titles[position]];
      ASSERT_EQ(used.size(), 1u);
      EXPECT_GE(used[0], counted_least) << titles[position];
      EXPECT_LE(used[0], counted_most) << titles[position];
      EXPECT_EQ(file.time_used, 0);
      EXPECT_EQ(file.uncounted_ms, 0);
      EXPECT_GE(file.event_start, unix_ms(stop_earliest));
      EXPECT_LE(file.event_start, unix_ms(killed_at));
      ++position;
      sessions_on_event = 0;
    } else {
      ASSERT_EQ(static_cast<std::size_t>(*file.position), position);
      // The start stays; each change reads it off the monotonic clock again, which differs from
      // the move's by the time the move's commit took.
      EXPECT_NEAR(static_cast<double>(file.event_start), static_cast<double>(stored.event_start), 1000)
          << "the event's start moved";
      if (way == Way::plain) {
        // No tick stores the run: the counters are those of its last change.
        EXPECT_FALSE(file.paused);
        if (!resumed_paused) EXPECT_EQ(file.time_used, stored.time_used);
        EXPECT_EQ(file.uncounted_ms, uncounted);
      } else if (way == Way::after_pause) {
        EXPECT_TRUE(file.paused);
        EXPECT_GE(file.time_used, counted_least);
        EXPECT_LE(file.time_used, counted_most);
      }
    }
    if (position + 1 < titles.size()) {
      EXPECT_EQ(file.event_time, allowance - file.time_used);
    }
    stored = file;
    if (HasFailure()) break;
  }
  EXPECT_GE(kills, wanted_kills);

  // At the last event, which has no minutes: closed after its end, the run is over.
  if (!HasFailure()) {
    start();
    const Shown offer = wait_for([](const Shown& s) { return !s.offer.empty(); });
    EXPECT_TRUE(std::regex_match(offer.offer,
                                 std::regex("Resume the run of \"Crash\" at \"End\" \\(stopped [a-z0-9 ]+ ago\\)")))
        << offer.offer;
    keys("Kelvo", {"Return"});
    wait_for([](const Shown& s) { return s.timer; });
    keys("Timer", {"Escape"});
    keys("Kelvo", {"ctrl+q"});
    EXPECT_EQ(kelvo->wait(10s), 0) << kelvo->log_text();
    FileState file = read_file();
    EXPECT_FALSE(file.position);
    for (std::size_t i = 0; i + 1 < titles.size(); ++i) EXPECT_EQ(file.used[titles[i]].size(), 1u) << titles[i];
    start();
    const Shown again = wait_for([](const Shown& s) { return s.answered; });
    EXPECT_EQ(again.offer, "");
    keys("Kelvo", {"ctrl+q"});
    EXPECT_EQ(kelvo->wait(10s), 0);
  }
  std::printf("%d kills\n", kills);
}

// Killed, down a few seconds, started again and resumed by the offer's own key: the event
// shows its allowance less the time of day since it began, within a second; the seconds the
// program was down and the offer waited count as used.
TEST_F(RunCrash, ResumedAfterAKillTheEventShowsItsAllowanceLessTheTimeSinceItBegan) {
  if (!in_its_display()) {
    run_in_own_display(monitors());
    return;
  }
  constexpr int allowance = 10 * 60;
  {
    KelvoDb store(db.string());
    store.add("Talk", allowance / 60, "Wall");
    store.add("End", 1, "Wall");
  }
  start();
  const Wall::time_point pressed = Wall::now();
  keys("Kelvo", {"F5"});
  const TimedShown first = wait_for_time();
  ASSERT_EQ(first.shown.title, "Talk") << kelvo->log_text();
  kill_now();
  const FileState file = read_file();
  ASSERT_TRUE(file.position);
  // The event's second 0 as the program stored it: between the key and the first sight of it.
  EXPECT_GE(file.event_start, unix_ms(pressed));
  EXPECT_LE(file.event_start, unix_ms(first.after));
  std::this_thread::sleep_for(3s);  // the program is down

  start();
  const Shown offer = wait_for([](const Shown& s) { return !s.offer.empty(); });
  EXPECT_EQ(offer.offer, "Resume the run of \"Wall\" at \"Talk\" (stopped less than a minute ago)");
  keys("Kelvo", {"Return"});
  const TimedShown resumed = wait_for_time();
  ASSERT_EQ(resumed.shown.title, "Talk") << kelvo->log_text();
  const double since_before = static_cast<double>(unix_ms(resumed.before) - file.event_start) / 1000.0;
  const double since_after = static_cast<double>(unix_ms(resumed.after) - file.event_start) / 1000.0;
  ASSERT_GE(since_before, 3.0);
  const int shown = seconds_of(resumed.shown.time);
  EXPECT_LE(shown, allowance - since_before + 1) << resumed.shown.time << ", " << since_before << " s since it began";
  EXPECT_GE(shown, allowance - since_after - 1) << resumed.shown.time << ", " << since_after << " s since it began";
  keys("Timer", {"Escape"});
  keys("Kelvo", {"ctrl+q"});
  EXPECT_EQ(kelvo->wait(10s), 0) << kelvo->log_text();
}

}  // namespace
}  // namespace kelvo::test
