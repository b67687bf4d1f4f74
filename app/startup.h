// Start-up after the command line: the display, the store, the main window, the event loop.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/notices.h"
#include "app/run_arguments.h"
#include "kelvo_db/kelvo_db.h"

namespace kelvo::app {

// Opens the store at database. The file is first tried for writing without changing it, so a
// file that is not a database, locked or read-only is refused before anything touches it: the
// refusal goes to notices (naming the file and SQLite's message) and to stderr, and null comes
// back. A file that did not exist is created with the example schedule and the default
// settings; extended_display_found picks the default of the presentation window.
// A folder, or a file that cannot be read, is refused the same way. found_where, when given,
// ends the refusal's detail (where the file was found, and what to do instead).
std::unique_ptr<KelvoDb> open_store(const std::filesystem::path& database, Notices& notices,
                                    bool extended_display_found, const std::string& found_where = {});

// Refuses to start before any store is opened: why on stderr ("kelvo: " and message, then
// detail) and in Tk's message box titled "Kelvo: cannot start" (started from the desktop, no
// one reads stderr). Waits for the box to be acknowledged; the exit status, 1.
int refuse_start(const std::string& message, const std::string& detail);

// The schedule a new user finds, so that RUN works at once.
void add_example_schedule(KelvoDb& store);
inline const char* const example_schedule = "Example";

// Makes resources the working directory (the timers read their sounds and icon relative to it),
// opens the store and the main window and runs until the main window is closed. The exit status.
// Tk's send command, through which any program on the display could run Tcl inside Kelvo, is
// removed unless allow_send asks to keep it.
// from_start_folder: database is the kelvodb.db of the folder Kelvo was started in (no --db),
// which the status line and a refusal say.
// schedule: the schedule shown first (when it exists); plan: a planned start to store first
// (store_planned_start), a refusal of which ends the start with status 1.
int run_application(const std::filesystem::path& database, const std::filesystem::path& resources,
                    bool allow_send = false, bool from_start_folder = false, const std::string& schedule = {},
                    const std::optional<PlannedStartArgument>& plan = std::nullopt);
inline const char* const start_folder_note =
    "It is the kelvodb.db of the folder Kelvo was started in. Start Kelvo in another folder, or name a "
    "database with --db FILE.";

}  // namespace kelvo::app
