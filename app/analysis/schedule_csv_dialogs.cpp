/*
 * Connects the file choosers to the CSV export and import. A cancelled chooser ends the action
 * without a message. The work after it runs in a try block, so a std::exception from the store,
 * the parser or the file ends in an error dialog instead of reaching the caller.
 */
#include "app/analysis/schedule_csv_dialogs.h"

#include <exception>
#include <filesystem>
#include <set>

#include "app/analysis/store_csv.h"

namespace kelvo::analysis {

bool export_schedule_with_dialog(const Dialogs& dialogs, KelvoDb& db, const std::string& schedule) {
  std::optional<std::string> path =
      dialogs.save_file({"Export the schedule " + schedule + " as CSV", file_name_part(schedule) + ".csv"});
  if (!path) return false;
  try {
    // The whole text is built before the file is opened, so a store failure leaves an existing
    // file as it was.
    write_text_file(*path, export_schedule_csv(db, schedule));
    return true;
  } catch (const std::exception& e) {
    dialogs.show_error("Could not export the schedule " + schedule + ": " + e.what());
    return false;
  }
}

std::optional<std::string> import_schedule_with_dialog(const Dialogs& dialogs, KelvoDb& db) {
  std::optional<std::string> path = dialogs.open_file({"Import a schedule from CSV", ""});
  if (!path) return std::nullopt;
  std::string name;
  try {
    std::string base = std::filesystem::path(*path).stem().string();
    name = unused_schedule_name(db, base.empty() ? "Imported" : base);
    std::size_t events = import_schedule_csv(db, name, read_text_file(*path));
    dialogs.show_info("Imported " + std::to_string(events) + (events == 1 ? " event" : " events") +
                      " as the schedule " + name + ".");
    return name;
  } catch (const std::exception& e) {
    dialogs.show_error("Could not import " + *path + ": " + e.what() + "\n\nNothing was stored.");
    return std::nullopt;
  }
}

std::string unused_schedule_name(KelvoDb& db, const std::string& base) {
  std::set<std::string> taken;
  for (const CategoryRecord& c : db.load_categories()) {
    if (c.category.is_text()) taken.insert(c.category.text());
  }
  std::string name = base;
  // With Sunday and Sunday (2) taken, n = 2 gives a taken name and n = 3 gives Sunday (3), which
  // is free.
  for (int n = 2; taken.count(name) != 0; ++n) name = base + " (" + std::to_string(n) + ")";
  return name;
}

}  // namespace kelvo::analysis
