/*
 * Turns each question to the operator into one Tk dialog command, built as a list of words, and
 * reads the answer from the command's result text. Error and confirm share a helper for their
 * common words; the other two build their own.
 */
#include "app/notices.h"

#include <vector>

namespace kelvo::app {

namespace {

std::vector<tk::Arg> box(const std::string& parent, const std::string& title, const std::string& message) {
  std::vector<tk::Arg> words{"tk_messageBox", "-title", title, "-message", message};
  // Tk rejects an empty window path, so without a parent the option is left out altogether.
  if (!parent.empty()) {
    words.emplace_back("-parent");
    words.emplace_back(parent);
  }
  return words;
}

}  // namespace

void MessageBoxNotices::error(const std::string& title, const std::string& message, const std::string& detail) {
  std::vector<tk::Arg> words = box(parent_, title, message);
  for (const char* option : {"-icon", "error", "-type", "ok"}) words.emplace_back(option);
  if (!detail.empty()) {
    words.emplace_back("-detail");
    words.emplace_back(detail);
  }
  interp_.call(words);
}

bool MessageBoxNotices::confirm(const std::string& title, const std::string& message) {
  std::vector<tk::Arg> words = box(parent_, title, message);
  // With "no" as the default, a stray Return declines.
  for (const char* option : {"-icon", "question", "-type", "yesno", "-default", "no"}) words.emplace_back(option);
  return interp_.call(words) == "yes";
}

int MessageBoxNotices::choose(const std::string& title, const std::string& message,
                              const std::vector<std::string>& buttons) {
  // tk_dialog, since a message box has fixed buttons; it waits for the answer with a grab of its
  // own, the event loop running.
  const std::string window = parent_.empty() || parent_ == "." ? ".kelvo_choice" : parent_ + ".kelvo_choice";
  // A parent of ".a" gives ".a.kelvo_choice"; "." gets no second dot, which would be an invalid
  // path. The 0 makes the first button the default.
  std::vector<tk::Arg> words{"tk_dialog", window, title, message, "warning", 0};
  for (const std::string& b : buttons) words.emplace_back(b);
  // The result is a decimal index: pressing the third button gives "2", so 2.
  return std::stoi(interp_.call(words));
}

std::string MessageBoxNotices::file_to_save(const std::string& title, const std::string& initial_name) {
  std::vector<tk::Arg> words{"tk_getSaveFile", "-title", title, "-initialfile", initial_name};
  if (!parent_.empty()) {
    words.emplace_back("-parent");
    words.emplace_back(parent_);
  }
  return interp_.call(words);
}

}  // namespace kelvo::app
