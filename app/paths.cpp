#include "app/paths.h"

#include <system_error>

namespace kelvo::app {

namespace fs = std::filesystem;

fs::path default_database_path(const char* xdg_data_home, const char* home) {
  fs::path base;
  if (xdg_data_home != nullptr && *xdg_data_home != '\0' && fs::path(xdg_data_home).is_absolute()) {
    base = xdg_data_home;
  } else {
    base = fs::path(home != nullptr && *home != '\0' ? home : "/tmp") / ".local" / "share";
  }
  return base / "kelvo" / "kelvodb.db";
}

std::optional<fs::path> start_folder_database(const fs::path& start_folder) {
  if (start_folder.empty()) return std::nullopt;
  const fs::path file = start_folder / "kelvodb.db";
  std::error_code ignored;  // a folder that cannot be examined holds nothing found
  // symlink_status: a link to nowhere is there too, and its opening says what is wrong.
  const fs::file_type type = fs::symlink_status(file, ignored).type();
  if (type == fs::file_type::not_found || type == fs::file_type::none) return std::nullopt;
  return file;
}

fs::path resolve_database_path(const std::string& given, const fs::path& start_folder) {
  fs::path path(given);
  if (path.is_relative()) path = start_folder / path;
  return path.lexically_normal();
}

fs::path resource_folder(const fs::path& executable) {
  std::error_code ignored;  // a folder that cannot be examined is a folder not found
  const fs::path candidates[] = {
      executable.parent_path().parent_path() / "share" / "kelvo",
      fs::path(KELVO_SOURCE_RESOURCES),
      fs::path(KELVO_INSTALLED_RESOURCES),
  };
  for (const fs::path& folder : candidates) {
    if (fs::is_directory(folder / "sound_files", ignored)) return folder;
  }
  return {};
}

}  // namespace kelvo::app
