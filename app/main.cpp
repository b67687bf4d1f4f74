// kelvo: the main window that keeps schedules and runs the timers.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/paths.h"
#include "app/startup.h"
#include "kelvo_db/clock_plan.h"
#include "tk/interp.h"

namespace fs = std::filesystem;

// Turns the command line into one call of run_application, whose result becomes the exit status.
// The option checks run during parsing, so the code after it can rely on a given time or date
// being readable. The display is tested before the database path is settled, so a start without
// one leaves no new folders behind. The database comes from --db, else from a file found in the
// start folder, else from the user's data folder.
int main(int argc, char** argv) {
  CLI::App cli{"Kelvo: a timer for presentation schedules.", "kelvo"};
  std::string db;
  // An empty FILE is refused here, so an empty db after parsing can only mean that --db was not
  // given; the choice of database below depends on that.
  cli.add_option("--db", db,
                 "The database file (default: kelvodb.db in the current folder when there is one, else "
                 "$XDG_DATA_HOME/kelvo/kelvodb.db)")
      ->type_name("FILE")
      ->check([](const std::string& file) { return file.empty() ? std::string("FILE is empty") : std::string(); });
  bool allow_send = false;
  cli.add_flag("--allow-send", allow_send,
               "Keep Tk's send command, so that programs of your own on this display can drive Kelvo (any "
               "program on the display then can)");
  std::string schedule, start, date;
  CLI::Option* schedule_option =
      cli.add_option("--schedule", schedule, "The schedule shown first (and planned by --start)")->type_name("NAME");
  // The returned pointer is kept because --date needs it in turn: --date alone is refused, and so
  // is --start without --schedule.
  CLI::Option* start_option =
      cli.add_option("--start", start,
                     "Plans the schedule named by --schedule to start at this time of day (HH:MM, 24-hour clock)")
          ->type_name("HH:MM")
          ->needs(schedule_option)
          ->check([](const std::string& text) {
            // The same parser reads the text again when the plan is built, so whatever passes here
            // can be dereferenced there.
            return kelvo::parse_time_of_day(text)
                       ? std::string()
                       : "\"" + text + "\" is not a time of day: type it as " + std::string(kelvo::time_of_day_forms);
          });
  cli.add_option("--date", date, "The date of that planned start (default: the day it runs)")
      ->type_name("YYYY-MM-DD")
      ->needs(start_option)
      ->check([](const std::string& text) {
        return kelvo::parse_date(text)
                   ? std::string()
                   : "\"" + text + "\" is not a date: type it as YYYY-MM-DD, for example 2027-05-14";
      });
  cli.set_version_flag("--version", "kelvo " KELVO_VERSION);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; a command line that cannot be read prints CLI11's
    // message and ends with 2, the usage status of getopt and argparse (CLI11's own codes are
    // its kinds of error, above 100).
    return cli.exit(e) == 0 ? 0 : 2;
  }

  // Tested after parsing, so --help and --version work without a display. A variable set to
  // nothing counts as unset, and the null test must come first.
  if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
    std::fprintf(stderr, "kelvo: no display found: run it from a graphical desktop session (DISPLAY is not set)\n");
    return 1;
  }

  // --db is relative to where kelvo was started: the working directory changes below.
  std::error_code ignored;
  // The error_code form yields an empty path on failure instead of throwing; no try block
  // surrounds this part, so an exception would end the program without a message.
  fs::path start_folder = fs::current_path(ignored);
  fs::path database;
  bool from_start_folder = false;
  if (!db.empty()) {
    database = kelvo::app::resolve_database_path(db, start_folder);
  } else if (std::optional<fs::path> here = kelvo::app::start_folder_database(start_folder)) {
    database = *here;  // the file the user already has, where Kelvo is started
    from_start_folder = true;
  } else {
    // Either variable may be unset, in which case getenv passes on a null pointer.
    std::optional<fs::path> data = kelvo::app::default_database_path(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                                                                     kelvo::app::password_home(getuid()));
    if (!data) {
      return kelvo::app::refuse_start("no home folder for the database",
                                      "HOME is not set and the password database names none for user id " +
                                          std::to_string(getuid()) +
                                          ". Set HOME or XDG_DATA_HOME, or name a database with --db FILE.");
    }
    // Folders are made only for this default location, not for a path given with --db.
    database = *data;
    // Readable by the user alone.
    if (std::error_code error = kelvo::app::create_private_folders(database.parent_path())) {
      return kelvo::app::refuse_start("the folder for the database could not be made: " +
                                          database.parent_path().string() + " (" + error.message() + ")",
                                      "Nothing was created. Set XDG_DATA_HOME or HOME to a folder of yours, or "
                                      "name a database with --db FILE.");
    }
  }
  // The link leads to the running executable, so the lookup depends neither on the current folder
  // nor on how the command was typed.
  fs::path resources = kelvo::app::resource_folder(fs::read_symlink("/proc/self/exe", ignored));
  // Only a warning: the start goes on with an empty resource path.
  if (resources.empty()) std::fprintf(stderr, "kelvo: the sounds and the icon were not found; the timers need them\n");

  try {
    std::optional<kelvo::app::PlannedStartArgument> plan;
    // Without --start the plan stays empty, and run_application still receives the schedule name.
    // The date is passed on without being dereferenced, since its text is empty when --date is
    // left out.
    if (!start.empty())
      plan = kelvo::app::PlannedStartArgument{schedule, *kelvo::parse_time_of_day(start), kelvo::parse_date(date)};
    return kelvo::app::run_application(database, resources, allow_send, from_start_folder, schedule, plan);
  } catch (const kelvo::tk::TclError& e) {
    std::fprintf(stderr, "kelvo: cannot open the display %s: %s\n", std::getenv("DISPLAY"), e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvo: %s\n", e.what());
  }
  // Reached only from the two handlers above, after their message is printed.
  return 1;
}
