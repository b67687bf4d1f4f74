// Where the database and the resources (sounds, icon) are.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvo::app {

// $XDG_DATA_HOME/kelvo/kelvodb.db, or ~/.local/share/kelvo/kelvodb.db when XDG_DATA_HOME is
// unset, empty or relative (the XDG rule); xdg_data_home and home are the variables' values.
std::filesystem::path default_database_path(const char* xdg_data_home, const char* home);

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
