// The Analysis tab of a main window with a made-up month of a conference morning, for the
// README's screenshot. Usage: analysis_demo FOLDER [READY_FILE]: the store is made in FOLDER;
// READY_FILE is written once the window is drawn.
#include <cstdio>
#include <fstream>
#include <string>

#include "app/analysis/analysis_panel.h"
#include "app/theme.h"
#include "tk/interp.h"
#include "tk/toplevel.h"

namespace {

// The two times use different units: the time given is in whole minutes, as a schedule plans it,
// and the time used is in seconds, as a timer counts it.
struct Run {
  const char* title;
  int minutes_given;
  int seconds_used;
};

// Adds the runs to one date in the order listed, turning the minutes given into seconds. The
// overtime stored is never negative: 30 minutes given and 1930 seconds used store 130, while 5
// minutes given and 290 used store 0, not -10.
void add_day(kelvo::KelvoDb& db, const char* date, std::initializer_list<Run> runs) {
  for (const Run& r : runs) {
    int given = r.minutes_given * 60;
    db.add_analysis(date, r.title, given, r.seconds_used, r.seconds_used > given ? r.seconds_used - given : 0);
  }
}

}  // namespace

// Exits with 2 when no folder is given, 1 when an exception ends the work, and 0 once the main
// loop returns.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: analysis_demo FOLDER [READY_FILE]\n");
    return 2;
  }
  try {
    kelvo::KelvoDb db(std::string(argv[1]) + "/kelvodb.db");
    db.deleteAll();
    // The same seven titles come back on four dates a week apart, so each title has several runs
    // to compare. Each date mixes runs that end early with runs that go over.
    add_day(db, "2024-05-14",
            {{"Welcome and notices", 5, 290},
             {"Keynote: Building calm schedules", 30, 1930},
             {"Panel: timing, tools & tea", 20, 1260},
             {"Coffee break", 15, 900},
             {"Lightning talks", 25, 1480},
             {"Q&A", 10, 640},
             {"Closing words", 5, 250}});
    add_day(db, "2024-05-21",
            {{"Welcome and notices", 5, 335},
             {"Keynote: Building calm schedules", 30, 2010},
             {"Panel: timing, tools & tea", 20, 1150},
             {"Coffee break", 15, 960},
             {"Lightning talks", 25, 1620},
             {"Q&A", 10, 560},
             {"Closing words", 5, 305}});
    add_day(db, "2024-05-28",
            {{"Welcome and notices", 5, 310},
             {"Keynote: Building calm schedules", 30, 1790},
             {"Panel: timing, tools & tea", 20, 1330},
             {"Coffee break", 15, 905},
             {"Lightning talks", 25, 1555},
             {"Q&A", 10, 600},
             {"Closing words", 5, 270}});
    add_day(db, "2024-06-04",
            {{"Welcome and notices", 5, 340},
             {"Keynote: Building calm schedules", 30, 2000},
             {"Panel: timing, tools & tea", 20, 1125},
             {"Coffee break", 15, 900},
             {"Lightning talks", 25, 1630},
             {"Q&A", 10, 510},
             {"Closing words", 5, 250}});

    kelvo::tk::Interp interp;
    kelvo::tk::Toplevel root = kelvo::tk::Toplevel::existing(interp, ".");
    root.title("Kelvo");
    root.geometry("1120x780+0+0");
    kelvo::app::use_theme(interp, false);  // the main window's light look
    std::string notebook = interp.child_path(".", "tabs");
    interp.call({"ttk::notebook", notebook, "-padding", 4});
    interp.call({"pack", notebook, "-fill", "both", "-expand", 1});
    // The notebook was made by a plain Tcl call, so it is wrapped as a Widget here to be the
    // parent of the three frames.
    kelvo::tk::Widget tabs(interp, notebook);
    // This frame and the one for Settings stay empty: they are there only to give the notebook its
    // other tabs.
    kelvo::tk::Frame schedules(tabs);
    kelvo::tk::Frame settings(tabs);
    kelvo::tk::Frame analysis(tabs);
    interp.call({notebook, "add", schedules.path(), "-text", "Schedules"});
    interp.call({notebook, "add", analysis.path(), "-text", "Analysis"});
    interp.call({notebook, "add", settings.path(), "-text", "Settings"});
    // A notebook shows the first tab added to it, which is Schedules, until another is selected.
    interp.call({notebook, "select", analysis.path()});
    // Declared after the store and the interpreter, so it is destroyed before either of them.
    kelvo::analysis::AnalysisPanel panel(analysis, db);

    std::string ready = argc > 2 ? argv[2] : "";
    // Handles the waiting layout and drawing events first, so that the ready file is not written
    // before the window has its contents.
    interp.update();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the main loop starts.
    if (!ready.empty()) std::ofstream(ready) << "drawn\n";
    interp.mainloop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "analysis_demo: %s\n", e.what());
    return 1;
  }
  return 0;
}
