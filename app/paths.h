// Where the database and the resources (sounds, icon) are.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace kelvo::app {

// The home folder the password database gives the user uid (getpwuid_r); "" when it has no
// entry for uid or the entry names no folder.
std::string password_home(uid_t uid);

// $XDG_DATA_HOME/kelvo/kelvodb.db, or <home>/.local/share/kelvo/kelvodb.db when XDG_DATA_HOME is
// unset, empty or relative (the XDG rule). The home folder is HOME, else the password
// database's (password_home); none when neither is an absolute path, since any other folder
// (the working folder, /tmp) could be one another user reads or plants files in.
std::optional<std::filesystem::path> default_database_path(const char* xdg_data_home, const char* home,
                                                           const std::string& password_home);

// Makes the folders of folder that do not exist yet, each readable by its owner alone (0700,
// the XDG rule for the data folder); folders already there keep their modes. When one cannot be
// made, those made before it are removed again, and the error comes back.
std::error_code create_private_folders(const std::filesystem::path& folder);

// The kelvodb.db of the folder the program was started in, when there is anything of that name
// (a folder or a file that cannot be read too: opening it then says why it cannot be used).
std::optional<std::filesystem::path> start_folder_database(const std::filesystem::path& start_folder);

// A --db given relative to the folder the program was started in.
std::filesystem::path resolve_database_path(const std::string& given, const std::filesystem::path& start_folder);

// The folder the timers read "sound_files/..." and "icon.icns" from: the installed share/kelvo
// beside the executable's bin/ when it exists, else the source tree's resources/ (a build-tree
// run), else the install prefix's. Empty when none exists.
std::filesystem::path resource_folder(const std::filesystem::path& executable);

}  // namespace kelvo::app
