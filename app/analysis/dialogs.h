// The questions and file choosers the analysis panel and the schedule CSV actions put to the
// user. Each is a function so that tests can answer instead of a person; an empty function
// stands for Tk's own dialog.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tk/widget.h"

namespace kelvo::analysis {

struct FileRequest {
  std::string title;         // the dialog's title
  std::string initial_file;  // the proposed file name (save only)
};

struct Dialogs {
  // A yes/no question; true for yes.
  std::function<bool(const std::string& question)> confirm;
  // The chosen path, or none when cancelled.
  std::function<std::optional<std::string>(const FileRequest& request)> save_file;
  std::function<std::optional<std::string>(const FileRequest& request)> open_file;
  std::function<void(const std::string& message)> show_error;
  std::function<void(const std::string& message)> show_info;
};

// Fills every empty member with the Tk dialog (tk_messageBox, tk_getSaveFile,
// tk_getOpenFile) over parent's toplevel.
Dialogs with_tk_defaults(Dialogs dialogs, const tk::Widget& parent);

}  // namespace kelvo::analysis
