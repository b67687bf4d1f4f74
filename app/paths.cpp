#include "app/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kelvo::app {

namespace fs = std::filesystem;

std::string password_home(uid_t uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return {};
    return found->pw_dir;
  }
}

std::optional<fs::path> default_database_path(const char* xdg_data_home, const char* home,
                                              const std::string& password_home) {
  auto absolute = [](const char* text) { return text != nullptr && *text != '\0' && fs::path(text).is_absolute(); };
  fs::path base;
  if (absolute(xdg_data_home)) {
    base = xdg_data_home;
  } else if (absolute(home)) {
    base = fs::path(home) / ".local" / "share";
  } else if (absolute(password_home.c_str())) {
    base = fs::path(password_home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / "kelvo" / "kelvodb.db";
}

std::error_code create_private_folders(const fs::path& folder) {
  std::vector<fs::path> missing;  // the deepest first
  std::error_code error;
  for (fs::path at = folder; !at.empty() && !fs::exists(at, error); at = at.parent_path()) {
    if (error) return error;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  if (error) return error;
  std::vector<fs::path> made;  // by this call, the shallowest first
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    if (::mkdir(at->c_str(), S_IRWXU) == 0) {
      made.push_back(*at);
    } else if (errno != EEXIST) {  // EEXIST: made meanwhile by another start; its mode is its maker's
      const std::error_code failed(errno, std::generic_category());
      // Nothing is left of a folder that could not be made whole.
      for (auto undo = made.rbegin(); undo != made.rend(); ++undo) ::rmdir(undo->c_str());
      return failed;
    }
  }
  return {};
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
