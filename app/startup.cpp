#include "app/startup.h"

#include <SQLiteCpp/Database.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "app/main_window.h"
#include "app/settings.h"
#include "platform/display_loss.h"
#include "platform/monitors.h"
#include "platform/screen_scaling.h"
#include "platform/window_manager.h"
#include "tk/toplevel.h"

namespace kelvo::app {

namespace fs = std::filesystem;

namespace {

// A write lock taken and given back: the file is left as it was, yet a file that is not a
// database, is locked or cannot be written fails here with SQLite's own message.
void probe_for_writing(const fs::path& database) {
  SQLite::Database probe(database.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 250);
  probe.exec("BEGIN IMMEDIATE");
  probe.exec("ROLLBACK");
}

// Why the file at database cannot be a store, found before SQLite opens it (a folder, a pipe
// that would hold the reads, a file that cannot be read); "" when SQLite may try it.
std::string unusable_file(const fs::path& database) {
  std::error_code error;
  const fs::file_status status = fs::status(database, error);
  if (status.type() == fs::file_type::not_found) return {};  // made new
  if (error) return "it cannot be examined: " + error.message();
  if (fs::is_directory(status)) return "it is a folder, not a database file";
  if (!fs::is_regular_file(status)) return "it is not a regular file";
  const int fd = ::open(database.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string("it cannot be read: ") + std::strerror(errno);
  ::close(fd);
  return {};
}

// Why the user may not write the database or its folder (SQLite keeps each change's journal beside
// the file), with what to do instead; "" when both may be written. Without this, SQLite would
// open such a file read-only without a word and refuse the first change.
std::string unwritable_place(const fs::path& database) {
  std::error_code error;
  const bool exists = fs::exists(database, error);
  const fs::path folder = database.parent_path().empty() ? fs::path(".") : database.parent_path();
  const std::string instead = "open a copy in a folder of your own with --db FILE";
  if (!exists && !fs::is_directory(folder, error)) {
    return "The folder " + folder.string() + " does not exist, so the database could not be made there. Nothing " +
           "was created.\n\nMake the folder first, or name a database in a folder that exists with --db FILE.";
  }
  auto may_write = [](const fs::path& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; };
  const std::string kept = exists ? "The file was left as it was." : "Nothing was created.";
  if (exists && !may_write(database)) {
    if (errno == EROFS) return "It is on a read-only file system. " + kept + "\n\nTo work on it, " + instead + ".";
    struct stat file {};
    const bool own = ::stat(database.c_str(), &file) == 0 && file.st_uid == ::geteuid();
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.st_mode & 07777));
    return std::string("You may not write this file (its mode is ") + mode +
           (own ? "" : ", and it belongs to another user") + "), and Kelvo stores each change at once. " + kept +
           "\n\n" +
           (own ? "Allow yourself to write it (chmod u+w " + database.string() + "), or " + instead + "."
                : "Ask its owner to let you write it, or " + instead + ".");
  }
  if (!may_write(folder)) {
    if (errno == EROFS)
      return "Its folder is on a read-only file system. " + kept + "\n\nTo work on it, " + instead + ".";
    struct stat place {};
    const bool own = ::stat(folder.c_str(), &place) == 0 && place.st_uid == ::geteuid();
    return "You may not write in its folder " + folder.string() + (own ? "" : " (it belongs to another user)") +
           ", where each change keeps its journal beside the file. " + kept + "\n\n" +
           (own ? "Allow yourself to write in the folder (chmod u+w " + folder.string() + "), or "
                : "Ask its owner to let you write in it, or ") +
           instead + ".";
  }
  return {};
}

// A database file this start makes: it and the side files SQLite makes beside it are removed
// again when the start fails, so that a failed start leaves the folder as it was. Made here with
// O_EXCL, so that only a file this start created is ever removed (by its device and inode).
class NewFile {
 public:
  explicit NewFile(const fs::path& database) : path(database) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;  // SQLite then meets the reason, or another program's new file
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
      device = status.st_dev;
      inode = status.st_ino;
      made = true;
      for (const char* side : {"-journal", "-wal", "-shm"}) {
        std::error_code ignored;
        if (!fs::exists(fs::symlink_status(path.string() + side, ignored))) sides.push_back(path.string() + side);
      }
    }
    ::close(fd);
  }
  // The start went well: the file stays.
  void keep() { made = false; }
  ~NewFile() {
    if (!made) return;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || status.st_dev != device || status.st_ino != inode) return;
    // Errors are ignored: at worst an empty or unfinished file stays, which the next start takes as new.
    ::unlink(path.c_str());
    for (const std::string& side : sides) ::unlink(side.c_str());
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

 private:
  fs::path path;
  bool made = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<std::string> sides;
};

}  // namespace

int refuse_start(const std::string& message, const std::string& detail) {
  std::fprintf(stderr, "kelvo: %s. %s\n", message.c_str(), detail.c_str());
  try {
    tk::Interp interp;
    interp.call({"rename", "send", ""});
    tk::Toplevel::existing(interp, ".").withdraw();
    MessageBoxNotices(interp, "").error("Kelvo: cannot start", "Kelvo cannot start: " + message + ".", detail);
  } catch (const tk::TclError& e) {
    std::fprintf(stderr, "kelvo: the message could not be shown: %s\n", e.what());
  }
  return 1;
}

void add_example_schedule(KelvoDb& store) {
  const std::pair<const char*, int> events[] = {
      {"Welcome", 2}, {"Opening talk", 10}, {"Questions", 5}, {"Thanks and close", 1}};
  for (const auto& [title, minutes] : events) store.add(title, minutes, example_schedule);
}

std::unique_ptr<KelvoDb> open_store(const fs::path& database, Notices& notices, bool extended_display_found,
                                    const std::string& found_where) {
  const std::string where = found_where.empty() ? std::string() : "\n\n" + found_where;
  if (std::string reason = unusable_file(database); !reason.empty()) {
    std::fprintf(stderr, "kelvo: cannot use the database %s: %s\n", database.c_str(), reason.c_str());
    notices.error("Kelvo: database error", "Kelvo cannot use its database:\n" + database.string(),
                  "The file cannot be used: " + reason + "." + where);
    return nullptr;
  }
  if (std::string reason = unwritable_place(database); !reason.empty()) {
    std::fprintf(stderr, "kelvo: cannot write the database %s: %s\n", database.c_str(), reason.c_str());
    notices.error("Kelvo: database error", "Kelvo cannot write its database:\n" + database.string(), reason + where);
    return nullptr;
  }
  std::error_code ignored;  // a file that cannot be examined is treated as not there
  bool existed = fs::exists(database, ignored);
  std::optional<NewFile> made_here;
  if (!existed) made_here.emplace(database);
  try {
    probe_for_writing(database);
    // A new file's first rows join the commit that makes its tables: each commit is synced to
    // disk, a millisecond or (on a busy disk) far more apiece.
    auto store = existed ? std::make_unique<KelvoDb>(database.string())
                         : std::make_unique<KelvoDb>(database.string(), [&](KelvoDb& made) {
                             add_example_schedule(made);
                             save_settings(made, read_settings({}, extended_display_found));
                           });
    if (made_here) made_here->keep();
    return store;
  } catch (const MissingColumn& e) {
    std::fprintf(stderr, "kelvo: cannot use the database %s: %s\n", database.c_str(), e.what());
    notices.error("Kelvo: database error", "Kelvo cannot use its database:\n" + database.string(),
                  "The table " + e.table() + " has no column " + e.column() +
                      ": the file was made by another version of Kelvo or by another program.\n\nThe file was "
                      "left as it was." +
                      where);
    return nullptr;
  } catch (const SQLite::Exception& e) {
    std::string reason = e.what();
    fs::path folder = database.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ignored))
      reason += " (the folder " + folder.string() + " does not exist)";
    std::fprintf(stderr, "kelvo: cannot open the database %s: %s\n", database.c_str(), reason.c_str());
    notices.error("Kelvo: database error", "Kelvo cannot open its database:\n" + database.string(),
                  "SQLite says: " + reason + "\n\n" +
                      (existed ? "The file was left as it was." : "Nothing was left behind.") + where);
    return nullptr;
  }
}

int run_application(const fs::path& database, const fs::path& resources, bool allow_send, bool from_start_folder,
                    const std::string& schedule, const std::optional<PlannedStartArgument>& plan) {
  tk::Interp interp;
  // Without the command Tk neither sends nor accepts what others send.
  if (!allow_send) interp.call({"rename", "send", ""});
  // A display that goes away ends Kelvo at once, after the running timer wrote its record.
  platform::end_on_display_loss(interp, "kelvo");
  tk::Toplevel root = tk::Toplevel::existing(interp, ".");
  root.withdraw();  // shown once it is built
  platform::set_application_class(interp, "Kelvo");
  MainWindow* window = nullptr;
  interp.set_background_error_handler([&window](const std::string& message, const std::string& info) {
    if (window != nullptr && !window->closed()) {
      window->background_error(message, info);
    } else {
      std::fprintf(stderr, "kelvo: %s\n%s\n", message.c_str(), info.c_str());
    }
  });
  if (!resources.empty() && chdir(resources.c_str()) != 0) {
    std::fprintf(stderr, "kelvo: cannot enter the resource folder %s: the timers may miss their sounds and icon\n",
                 resources.c_str());
  }

  // Before any window is made: their text, rows and buttons are sized at this scaling.
  platform::apply_screen_scaling(interp);
  platform::ScreenLayout screens =
      platform::screen_layout(platform::list_monitors(interp), root.winfo_screenwidth(), root.winfo_screenheight());
  std::unique_ptr<KelvoDb> store;
  {
    MessageBoxNotices startup_notices(interp, "");
    // Enabled whatever the displays now: with no display for it the presentation window stays
    // hidden, and a projector plugged in later is used by the next RUN.
    store = open_store(database, startup_notices, true, from_start_folder ? start_folder_note : "");
  }
  if (!store) return 1;
  if (plan) {
    std::string problem;
    try {
      problem = store_planned_start(*store, *plan);
    } catch (const SQLite::Exception& e) {
      problem = std::string("The database refused it: ") + e.what();
    }
    if (!problem.empty()) return refuse_start("the planned start was not stored", problem);
  }

  MessageBoxNotices notices(interp, ".");
  int status = 0;
  try {
    MainWindow main_window(root, *store, database.string(), notices, screens);
    window = &main_window;
    if (!schedule.empty()) main_window.select_schedule(schedule);
    // The status line names the file; one found where Kelvo was started says so.
    if (from_start_folder && main_window.status() == "Database: " + database.string())
      main_window.show_status("Database: " + database.string() + " (found in the folder Kelvo was started in)");
    root.geometry(main_window.default_geometry());
    root.deiconify();
    // The icon once the window is shown: decoding it and sending its pixels first would hold back
    // the map request, which waits in the same X output buffer.
    auto icon_binding = std::make_shared<std::string>();
    *icon_binding = interp.bind(
        ".", "<Map>",
        [&interp, &root, icon_binding](const tk::Event& event) {
          if (event.widget != root.path()) return;  // the root's bindings see its children's events too
          interp.unbind(".", "<Map>", *icon_binding);
          platform::set_icon(root, "icon.icns");  // without its icon the window works all the same
        },
        true);
    interp.mainloop();
    window = nullptr;
  } catch (const SQLite::Exception& e) {
    window = nullptr;
    std::fprintf(stderr, "kelvo: cannot read the database %s: %s\n", database.c_str(), e.what());
    MessageBoxNotices late(interp, "");
    late.error("Kelvo: database error", "Kelvo cannot read its database:\n" + database.string(),
               std::string("SQLite says: ") + e.what());
    status = 1;
  }
  return status;
}

}  // namespace kelvo::app
