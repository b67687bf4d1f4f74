// What the files of the main window share: the guard of its store reads and its quoting of names.
#pragma once

#include <string>

#include <SQLiteCpp/Exception.h>

#include "app/main_window.h"
#include "app/quoted.h"

namespace kelvo::app {

template <class F>
void MainWindow::guarded(F&& f) {
  try {
    f();
  } catch (const SQLite::Exception& e) {
    notices_.error("Kelvo", "The schedule store could not be read.",
                   std::string(e.what()) + "\n\nDatabase: " + database_);
  }
}

}  // namespace kelvo::app
