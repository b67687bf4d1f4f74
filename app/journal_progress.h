// A small window that shows how far the start has got in writing the records kept in the journal:
// "Writing 1,000,000 kept timing records… 42 %" over a progress bar. The event loop runs at each
// step so that it is drawn; a grab keeps the other windows from being used meanwhile.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "tk/interp.h"
#include "tk/toplevel.h"

namespace kelvo::app {

class Themed;

// "1,000,000".
std::string with_thousands(std::size_t number);
// "Writing 1,000,000 kept timing records… 42 %".
std::string journal_progress_text(std::size_t done, std::size_t total);

class JournalProgress {
 public:
  JournalProgress(tk::Interp& interp, std::size_t total);
  ~JournalProgress();
  JournalProgress(const JournalProgress&) = delete;
  JournalProgress& operator=(const JournalProgress&) = delete;

  void show(std::size_t done);  // of the journal's lines, taken in so far

 private:
  std::size_t total;
  tk::Toplevel window;
  std::unique_ptr<Themed> label, bar;
};

}  // namespace kelvo::app
