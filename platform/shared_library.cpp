#include "platform/shared_library.h"

#include <dlfcn.h>

#include <mutex>
#include <set>

namespace kelvo::platform {
namespace {

// Libraries are also opened on the notifier's own thread, and possibly while static objects are
// destroyed at exit: so a lock, and a set that is never destroyed.
struct HiddenLibraries {
  std::mutex mutex;
  std::set<std::string> names;
};

HiddenLibraries& hidden_libraries() {
  static auto* hidden = new HiddenLibraries;
  return *hidden;
}

bool is_hidden(const std::string& name) {
  HiddenLibraries& hidden = hidden_libraries();
  const std::lock_guard lock(hidden.mutex);
  return hidden.names.contains(name);
}

}  // namespace

SharedLibrary::SharedLibrary(const std::string& name) : file_name(name) {
  if (is_hidden(name)) throw LibraryError(name + ": cannot open shared object file: hidden for testing");
  // RTLD_NOW: a library missing a function fails here rather than at its first call.
  // RTLD_NODELETE: see the class comment; it also lets LeakSanitizer name the library at exit.
  handle.reset(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  // dlerror's text names the library and says why (not found, a missing dependency, wrong class).
  if (!handle) {
    const char* why = dlerror();
    throw LibraryError(why != nullptr ? why : name + ": cannot be opened");
  }
}

void* SharedLibrary::address(const char* symbol) const {
  // Our own text: dlerror names the library by its full path, which differs between systems.
  void* found = dlsym(handle.get(), symbol);
  if (found == nullptr) throw LibraryError(file_name + ": undefined symbol: " + symbol);
  return found;
}

void SharedLibrary::Closer::operator()(void* open) const noexcept {
  // Only drops the reference (the library is never unloaded); there is nothing to do on failure.
  dlclose(open);
}

void hide_library_for_testing(const std::string& name, bool hidden) {
  HiddenLibraries& libraries = hidden_libraries();
  const std::lock_guard lock(libraries.mutex);
  if (hidden) libraries.names.insert(name);
  else libraries.names.erase(name);
}

}  // namespace kelvo::platform
