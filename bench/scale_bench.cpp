// Years of history: the main window and its Analysis tab on a store of 200 schedules (4,000
// events) and 100,000 analysis records, about nine years of daily use with titles that repeat
// from schedule to schedule as real ones do.
//
// Usage: scale_bench write FILE     writes that store (one commit) and exits
//        scale_bench [FILE]         times the views on it (a fresh one in a temporary folder when
//                                   no file is given); run under scripts/headless.sh
// Each view is timed to the end of Tk's idle work (the table redrawn), median and slowest of its
// runs, against its target; a baseline is the same work the way it was done before, in the same run.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "app/analysis/analysis_panel.h"
#include "app/analysis/history.h"
#include "app/main_window.h"
#include "app/notices.h"
#include "kelvo_db/kelvo_db.h"
#include "platform/monitors.h"
#include "tk/interp.h"
#include "tk/toplevel.h"

namespace {

namespace fs = std::filesystem;
using kelvo::KelvoDb;
using kelvo::Value;
using Clock = std::chrono::steady_clock;

// These sizes fix the shape of the store: 200 schedules of 20 events make 4,000 events, and
// 100,000 records over 3,300 days make 30 a day with 1,000 left over. write_store hands those out
// one each to the first 1,000 days, so the last record falls on the last day and no date is used
// twice.
constexpr int schedules = 200;
constexpr int events_per_schedule = 20;
constexpr int records = 100'000;
constexpr int days = 3'300;  // from 2017-01-01: nine years

// Day 0 gives 2017-01-01 and day 3299, the last one used, 2026-01-13. The fixed width with leading
// zeros makes the text sort in date order.
std::string date_text(int day) {
  using namespace std::chrono;
  const year_month_day date{sys_days{2017y / January / 1} + std::chrono::days{day}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

// The kind changes with each i and the number after every eight, so names stay distinct: 0 gives
// "Sunday service 001", 8 gives "Sunday service 002" and 199 gives "Evening talk 025".
std::string schedule_name(int i) {
  static const char* const kinds[] = {"Sunday service",  "Conference day", "Team meeting", "Workshop",
                                      "School assembly", "Board meeting",  "Retreat",      "Evening talk"};
  char name[64];
  std::snprintf(name, sizeof name, "%s %03d", kinds[i % 8], i / 8 + 1);
  return name;
}

// Each schedule opens and closes with the titles every schedule has, and draws its middle from a
// pool of 600 talks, songs and sessions: some titles have thousands of records, most a few hundred.
void write_store(const std::string& path) {
  static const char* const openings[] = {"Welcome", "Announcements", "Opening song", "Prayer"};
  static const char* const closings[] = {"Break", "Questions", "Closing words", "Thanks and close"};
  static const char* const middles[] = {"Talk", "Song", "Reading", "Panel", "Session", "Demo"};
  // The seed is fixed and mt19937 yields the same sequence everywhere, so each run writes the same
  // titles, minutes and times. Adding, dropping or reordering a draw changes all the data after
  // it, and figures from before and after no longer compare.
  std::mt19937 random(20260101);
  // Kept in memory beside the store, since the analysis records below take their titles and
  // planned minutes from these plans.
  std::vector<std::vector<std::pair<std::string, int>>> plans(schedules);
  KelvoDb store(path);
  store.in_one_commit([&] {
    for (int s = 0; s < schedules; ++s) {
      auto& plan = plans[s];
      // Starting at s only rotates the four openings, so each schedule holds all of them in a
      // different order, lasting 2 to 5 minutes by position.
      for (int k = 0; k < 4; ++k) plan.emplace_back(openings[(s + k) % 4], 2 + k);
      for (int k = 0; k < events_per_schedule - 8; ++k) {
        // One draw picks both parts of the title: 96 gives middles[0] and part 17, "Talk: part
        // 17". Six kinds times 100 parts make the 600 titles.
        int n = static_cast<int>(random() % 600);
        plan.emplace_back(std::string(middles[n % 6]) + ": part " + std::to_string(n / 6 + 1),
                          5 + static_cast<int>(random() % 40));
      }
      for (int k = 0; k < 4; ++k) plan.emplace_back(closings[(s + k) % 4], 5 + 5 * k);
      for (const auto& [title, minutes] : plan) store.add(title, minutes, schedule_name(s));
    }
    // Each day runs one schedule in full and the start of a second, until 100,000 records.
    int written = 0;
    for (int day = 0; written < records; ++day) {
      const std::string date = date_text(day % days);
      // The first 1,000 days get 31 records and the others 30: 31,000 + 69,000 = 100,000.
      int per_day = records / days + ((day % days) < records % days ? 1 : 0);
      const auto& first = plans[random() % schedules];
      const auto& second = plans[random() % schedules];
      for (int k = 0; k < per_day && written < records; ++k) {
        // With 30 or 31 records a day, k from 20 up takes the first 10 or 11 events of the second
        // plan. A day of more than 40 records would read past the end of that plan.
        const auto& [title, minutes] = k < events_per_schedule ? first[k] : second[k - events_per_schedule];
        int given = minutes * 60;
        // The time used runs from a fifth under the given time to about three tenths over. For 10
        // minutes, given is 600 and used lies between 600 - 120 = 480 and 600 + 300 - 120 = 780.
        int used = given + static_cast<int>(random() % (given / 2 + 1)) - given / 5;
        // This hits records 0, 997, 1994 and so on, 101 in all, so the views also meet empty
        // values.
        Value used_value = written % 997 == 0 ? Value() : Value(used);  // now and then no time recorded
        store.add_analysis(date, title, given, used_value, std::max(0, used - given));
        ++written;
      }
    }
  });
}

struct Figures {
  // With a single run both figures are that run's time.
  double median_ms = 0, slowest_ms = 0;
  std::size_t runs = 0;
};

// Times run(i) for each i; prepare(i), when given, runs before each and is not timed.
Figures time_runs(std::size_t runs, const std::function<void(std::size_t)>& run,
                  const std::function<void(std::size_t)>& prepare = {}) {
  // At least one run is needed: the median and the slowest are read from this vector without a
  // check for empty.
  std::vector<double> ms;
  for (std::size_t i = 0; i < runs; ++i) {
    if (prepare) prepare(i);
    auto start = Clock::now();
    run(i);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  // For an even number of runs this is the upper of the two middle times, such as the sixth of
  // ten.
  return {ms[ms.size() / 2], ms.back(), runs};
}

// A target of 0 means there is none, as for baselines, and prints no verdict. The median alone
// decides between met and MISSED; the slowest run is only shown.
void report(const char* what, const Figures& f, double target_ms) {
  std::printf("%-52s median %8.3f ms  slowest %8.3f ms  (%3zu runs)", what, f.median_ms, f.slowest_ms, f.runs);
  if (target_ms > 0) std::printf("  target %g ms: %s", target_ms, f.median_ms <= target_ms ? "met" : "MISSED");
  std::printf("\n");
}

// Answers at once in place of dialogs, which would stop an unattended run until somebody closed
// them. Errors go to stderr, apart from the figures on stdout.
class PrintedNotices final : public kelvo::app::Notices {
 public:
  void error(const std::string& title, const std::string& message, const std::string& detail) override {
    std::fprintf(stderr, "%s: %s %s\n", title.c_str(), message.c_str(), detail.c_str());
  }
  bool confirm(const std::string&, const std::string&) override { return false; }
  int choose(const std::string&, const std::string&, const std::vector<std::string>&) override { return -1; }
  std::string file_to_save(const std::string&, const std::string&) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvo;
  if (argc == 3 && std::string(argv[1]) == "write") {
    std::error_code ignored;
    // An old file has to go first, or the new schedules and records would be added to those it
    // holds. A file that does not exist is no error here.
    fs::remove(argv[2], ignored);
    auto start = Clock::now();
    write_store(argv[2]);
    std::printf("wrote %s in %.0f ms\n", argv[2],
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    return 0;
  }
  std::string folder_pattern = (fs::temp_directory_path() / "kelvo_scale_bench.XXXXXX").string();
  // mkdtemp writes the name it chose over the X's, so the pattern must be a string that can be
  // changed and is read as the folder's path only afterwards.
  if (mkdtemp(folder_pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path folder = folder_pattern;
  const std::string path = argc >= 2 ? std::string(argv[1]) : (folder / "kelvodb.db").string();
  if (argc < 2) write_store(path);

  // The same file without the indexes, read as the store read it before (a scan per date).
  const std::string bare = (folder / "no_indexes.db").string();
  // Copied while no connection to the store is open in this process; the KelvoDb in write_store
  // closed when that function returned.
  fs::copy_file(path, bare);
  {
    // Opened through SQLite itself, since opening by KelvoDb makes the indexes. The block closes
    // the connection before the file is copied again below.
    SQLite::Database raw(bare, SQLite::OPEN_READWRITE);
    raw.exec("DROP INDEX IF EXISTS analysis_date");
    raw.exec("DROP INDEX IF EXISTS analysis_title");
  }
  const std::string first_open = (folder / "first_open.db").string();
  // A second copy, because the timed opening puts the indexes in, and the bare file must stay
  // without them for the scan baseline. For the same reason there is only one run: a second would
  // find them made.
  fs::copy_file(bare, first_open);
  report("opening a file without the indexes (makes them, once)",
         time_runs(1, [&](std::size_t) { KelvoDb made(first_open); }), 0);

  KelvoDb store(path);
  // Needs at least one date in the store, as the draws below take a remainder by its size.
  std::vector<std::string> dates;
  for (const DateRecord& d : store.load_dates()) dates.push_back(d.date.display());
  std::printf("store: %zu schedules, %zu dates, %zu records\n", store.load_categories().size(), dates.size(),
              store.view_all_analysis().size());
  // A fixed seed again, so the same store is asked for the same dates on each run. The date
  // timings below share this generator, so changing the number of runs in one shifts the dates of
  // the next.
  std::mt19937 random(7);

  report("view_analysis of one date",
         time_runs(2000, [&](std::size_t) { store.view_analysis(dates[random() % dates.size()]); }), 0.5);
  {
    SQLite::Database raw(bare, SQLite::OPEN_READONLY);
    report("  baseline: the same without the index (a scan)",
           time_runs(50,
                     [&](std::size_t) {
                       // The statement is prepared inside the timed run, and stepping to the end
                       // fetches all the matching rows, so the figure covers the whole query.
                       SQLite::Statement query(raw, "SELECT * FROM analysis WHERE date=?");
                       query.bind(1, dates[random() % dates.size()]);
                       while (query.executeStep()) {
                       }
                     }),
           0);
  }

  tk::Interp interp;
  // An error raised in a callback from the event loop reaches no caller here, so without this
  // handler it would not show beside the figures.
  interp.set_background_error_handler([](const std::string& message, const std::string& info) {
    std::fprintf(stderr, "background error: %s\n%s\n", message.c_str(), info.c_str());
  });
  tk::Toplevel::existing(interp, ".").withdraw();
  platform::ScreenLayout screens;
  // The screen is set by hand, so the window is given the same layout whatever display the bench
  // runs on.
  screens.main = {"MAIN", 0, 0, 1920, 1080, true};
  PrintedNotices notices;
  // Runs only idle work such as layout and redrawing. Timers and queued events wait for update
  // below, so work a view puts off to a timer is not in figures that end with idle.
  auto idle = [&] { interp.call({"update", "idletasks"}); };
  auto update = [&] { interp.call({"update"}); };

  report("building the main window, to its first paint",
         time_runs(5,
                   [&](std::size_t) {
                     // Both objects are local to the run, so their destruction falls within the
                     // measured time as well, the window before the toplevel it was built on.
                     tk::Toplevel top(interp);
                     top.geometry("1040x640");
                     app::MainWindow built(top, store, path, notices, screens);
                     idle();
                   }),
         0);
  report("  then the past runs of its schedule (after the paint)",
         time_runs(5,
                   [&](std::size_t) {
                     tk::Toplevel top(interp);
                     top.geometry("1040x640");
                     app::MainWindow built(top, store, path, notices, screens);
                     // Without a deadline, a first event that never gets a history text would keep
                     // the loop going for ever. A figure near 5,000 ms therefore means the wait
                     // ran out.
                     auto deadline = Clock::now() + std::chrono::seconds(5);
                     while (built.event_history_texts().front().empty() && Clock::now() < deadline) {
                       // Given no script, after just sleeps, here for 1 ms, and handles no events;
                       // the update that follows lets the window's pending work run.
                       interp.call({"after", "1"});
                       update();
                     }
                   }),
         0);
  tk::Toplevel top(interp);
  top.geometry("1040x640");
  // This window serves all the timings from here on, so their order matters: each starts from the
  // state the one before left. The update after it clears the work still pending from building.
  app::MainWindow window(top, store, path, notices, screens);
  update();
  std::vector<std::string> names = window.schedule_names();
  report("switching schedule, every schedule once (titles not yet read)",
         time_runs(names.size(),
                   [&](std::size_t i) {
                     window.select_schedule(names[i]);
                     idle();
                   }),
         30);
  report("switching schedule, again (titles read before)",
         time_runs(names.size(),
                   [&](std::size_t i) {
                     // Goes backwards, starting from the schedule the first pass ended on.
                     window.select_schedule(names[names.size() - 1 - i]);
                     idle();
                   }),
         30);
  report("  baseline: past runs over every record, as before",
         time_runs(5,
                   [&](std::size_t) {
                     // Reading the records is part of the baseline, and the result is dropped.
                     auto all = analysis::history_by_title(analysis::all_analysis_records(store));
                     (void)all;
                   }),
         0);
  report("the filter (search: a title in every schedule)",
         time_runs(10,
                   [&](std::size_t) {
                     window.search("Welcome");
                     idle();
                   }),
         0);
  report("the filter (search: a title in a few schedules)",
         time_runs(10,
                   [&](std::size_t) {
                     // A rare title: 200 schedules with 12 draws each from 600 titles give about
                     // four uses of it in the written store.
                     window.search("Talk: part 17");
                     idle();
                   }),
         0);
  // The search has to end first, so that the filter timings start from one schedule's own rows.
  window.leave_search();
  // The filter box: each key typed filters the rows in memory; over all schedules the first key
  // reads every schedule's events once.
  const std::vector<std::string> typed{"t", "ta", "tal", "talk", "talk:", "talk: p", "talk: pa", "talk: part"};
  report("the filter box, one key typed (one schedule)",
         time_runs(typed.size(),
                   [&](std::size_t i) {
                     window.filter(typed[i]);
                     idle();
                   }),
         30);
  window.filter("");
  window.filter_all_schedules(true);
  report("the filter box over all schedules, first key (every event read)",
         time_runs(
             5,
             [&](std::size_t) {
               window.filter("t");
               // Each run is preceded by emptying the box, which is not timed, so all five measure
               // a first key and not a repeat of the same text.
               idle();
             },
             [&](std::size_t) { window.filter(""); }),
         100);
  // The first key is typed untimed, so the reading of events stays out of the next figure; its
  // seven runs begin at typed[1].
  window.filter("t");
  report("the filter box over all schedules, each key after",
         time_runs(typed.size() - 1,
                   [&](std::size_t i) {
                     window.filter(typed[i + 1]);
                     idle();
                   }),
         30);
  window.filter("");
  window.filter_all_schedules(false);

  // The Analysis tab: first shown (the panel built), then chosen again (read again).
  std::string analysis_page;
  const std::string notebook = window.notebook().path();
  for (const std::string& page : interp.split_list(interp.call({notebook, "tabs"}))) {
    // The page is found by its label, so the order of the tabs can change without touching this.
    if (interp.call({notebook, "tab", page, "-text"}) == "Analysis") analysis_page = page;
  }
  auto show_tab = [&](const std::string& page) {
    interp.call({notebook, "select", page});
    // The notebook announces a new tab with a queued event, which idle would leave waiting, so
    // this needs the full update.
    update();
  };
  std::string schedules_page = interp.split_list(interp.call({notebook, "tabs"})).front();
  report("opening the Analysis tab, first time (the panel built)",
         time_runs(1, [&](std::size_t) { show_tab(analysis_page); }), 100);
  show_tab(schedules_page);
  report("opening the Analysis tab again (dates read again)",
         time_runs(
             10, [&](std::size_t) { show_tab(analysis_page); }, [&](std::size_t) { show_tab(schedules_page); }),
         100);
  // Asked for only now, as the panel is built when its tab is first shown.
  analysis::AnalysisPanel* panel = window.analysis_panel();
  report("showing one date",
         time_runs(200,
                   [&](std::size_t) {
                     panel->select_date(Value(dates[random() % dates.size()]));
                     idle();
                   }),
         30);
  report("the history by title (every record)",
         time_runs(
             10,
             [&](std::size_t) {
               panel->show_history();
               idle();
             },
             [&](std::size_t) {
               // From the Day tab, with the records read again: the history is worked out anew.
               std::string page = interp.call({"winfo", "parent", panel->records_tree()});
               // The tree's parent is its page, and the page's parent is the notebook that holds
               // it, so the Day tab is reached from the tree's path alone.
               interp.call({interp.call({"winfo", "parent", page}), "select", page});
               update();
               panel->refresh();
             }),
         100);
  report("  baseline: the history as it was read before",
         time_runs(5,
                   [&](std::size_t) {
                     auto histories = analysis::title_histories(analysis::all_analysis_records(store));
                     (void)histories;
                   }),
         0);

  std::error_code ignored;
  // Removes the copies and a store made for this run; a file named on the command line is left in
  // place.
  fs::remove_all(folder, ignored);
  // A missed target shows only in the printed lines and does not change the exit status.
  return 0;
}
