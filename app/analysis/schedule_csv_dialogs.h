// Schedule export and import as the user meets them: a file chooser, then the result or the
// reason it failed in a dialog. For the Schedules tab's buttons or menu.
#pragma once

#include <optional>
#include <string>

#include "app/analysis/dialogs.h"
#include "kelvo_db/kelvo_db.h"

namespace kelvo::analysis {

// Asks where to save the schedule (title,minutes) and writes it; false when cancelled or failed.
// dialogs must be complete (see with_tk_defaults).
bool export_schedule_with_dialog(const Dialogs& dialogs, KelvoDb& db, const std::string& schedule);

// Asks for a CSV file and imports it as a new schedule named after the file ("Sunday.csv" gives
// "Sunday", or "Sunday (2)" when that name is taken). Returns the new schedule's name, or none
// when cancelled or refused; a refusal names the line in the error dialog.
std::optional<std::string> import_schedule_with_dialog(const Dialogs& dialogs, KelvoDb& db);

// The first of base, "base (2)", "base (3)", ... that is not a schedule yet.
std::string unused_schedule_name(KelvoDb& db, const std::string& base);

}  // namespace kelvo::analysis
