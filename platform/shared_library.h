// A shared library opened when first needed (dlopen) instead of linked: a linked library and
// everything behind it is loaded and relocated at every start, used or not.
#pragma once

#include <bit>
#include <memory>
#include <stdexcept>
#include <string>

#include "kelvo_ui_export.h"

namespace kelvo::platform {

// A library that cannot be opened, or lacks a function; the message is the loader's own.
class KELVO_UI_EXPORT LibraryError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One open handle on a library, by its file name ("libSDL2-2.0.so.0"), searched for as the
// dynamic loader searches. Once opened, the library stays in the process even after the last
// handle is closed: a function pointer, or a thread the library started, may outlive the handle.
class KELVO_UI_EXPORT SharedLibrary {
 public:
  // Throws LibraryError when the library cannot be opened.
  explicit SharedLibrary(const std::string& name);

  // The function `symbol`, typed by its C declaration: library.function<decltype(::SDL_GetError)>(...).
  // Throws LibraryError when the library has no such symbol.
  template <typename Function>
  Function* function(const char* symbol) const {
    return std::bit_cast<Function*>(address(symbol));
  }

  const std::string& name() const noexcept { return file_name; }

 private:
  void* address(const char* symbol) const;

  struct Closer {
    void operator()(void* handle) const noexcept;
  };
  std::unique_ptr<void, Closer> handle;
  std::string file_name;
};

// A member holding the C function `name` of `library`, under its own name and type:
//   SharedLibrary sdl{"libSDL2-2.0.so.0"};
//   KELVO_LIBRARY_FUNCTION(sdl, SDL_GetError);
#define KELVO_LIBRARY_FUNCTION(library, name) decltype(&::name) name = library.function<decltype(::name)>(#name)

// For tests: while hidden, a library cannot be opened, as on a machine without it.
KELVO_UI_EXPORT void hide_library_for_testing(const std::string& name, bool hidden);

}  // namespace kelvo::platform
