/*
 * Completes a Dialogs value with closures that run Tk's message box and file chooser commands
 * through the parent's interpreter. Members the caller has already set are kept, so one dialog can
 * be replaced while the rest stay with Tk. Each closure holds the interpreter's address and the
 * toplevel's path, so the interpreter must outlive the returned value.
 */
#include "app/analysis/dialogs.h"

namespace kelvo::analysis {

namespace {

// {{CSV files} {.csv}} {{All files} *}, built as lists so that Tcl does the quoting.
std::string csv_file_types(tk::Interp& interp) {
  std::string csv = interp.call({"list", "CSV files", ".csv"});
  std::string all = interp.call({"list", "All files", "*"});
  return interp.call({"list", csv, all});
}

}  // namespace

Dialogs with_tk_defaults(Dialogs dialogs, const tk::Widget& parent) {
  tk::Interp* interp = &parent.interp();
  // Looked up once, now: the closures keep this path as text and never touch parent again.
  std::string toplevel = interp->call({"winfo", "toplevel", parent.path()});
  if (!dialogs.confirm) {
    dialogs.confirm = [interp, toplevel](const std::string& question) {
      // Tk returns the name of the pressed button, so any other answer counts as a refusal.
      return interp->call({"tk_messageBox", "-parent", toplevel, "-type", "yesno", "-icon", "warning", "-default", "no",
                           "-title", "Kelvo", "-message", question}) == "yes";
    };
  }
  if (!dialogs.save_file) {
    dialogs.save_file = [interp, toplevel](const FileRequest& request) -> std::optional<std::string> {
      std::string path =
          interp->call({"tk_getSaveFile", "-parent", toplevel, "-title", request.title, "-initialfile",
                        request.initial_file, "-defaultextension", ".csv", "-filetypes", csv_file_types(*interp)});
      // Tk reports a cancelled chooser as an empty string; it becomes none here so that callers
      // never take it for a path.
      if (path.empty()) return std::nullopt;
      return path;
    };
  }
  if (!dialogs.open_file) {
    dialogs.open_file = [interp, toplevel](const FileRequest& request) -> std::optional<std::string> {
      std::string path = interp->call(
          {"tk_getOpenFile", "-parent", toplevel, "-title", request.title, "-filetypes", csv_file_types(*interp)});
      if (path.empty()) return std::nullopt;
      return path;
    };
  }
  if (!dialogs.show_error) {
    dialogs.show_error = [interp, toplevel](const std::string& message) {
      interp->call({"tk_messageBox", "-parent", toplevel, "-type", "ok", "-icon", "error", "-title", "Kelvo",
                    "-message", message});
    };
  }
  if (!dialogs.show_info) {
    dialogs.show_info = [interp, toplevel](const std::string& message) {
      interp->call({"tk_messageBox", "-parent", toplevel, "-type", "ok", "-icon", "info", "-title", "Kelvo", "-message",
                    message});
    };
  }
  return dialogs;
}

}  // namespace kelvo::analysis
