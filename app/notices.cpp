/*
 * Builds tk_messageBox commands as lists of words and runs them through the interpreter. Both
 * dialogs start from the same title, message and parent words and then append their own icon and
 * buttons; the question reads its answer from what the call returns.
 */
#include "app/notices.h"

#include <vector>

namespace kelvo::app {

namespace {

std::vector<tk::Arg> box(const std::string& parent, const std::string& title, const std::string& message) {
  std::vector<tk::Arg> words{"tk_messageBox", "-title", title, "-message", message};
  // The option is left out for an empty parent, since Tk refuses an empty window path.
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
  for (const char* option : {"-icon", "question", "-type", "yesno", "-default", "no"}) words.emplace_back(option);
  // The box returns the name of the button pressed, so anything but "yes" counts as a refusal.
  return interp_.call(words) == "yes";
}

}  // namespace kelvo::app
