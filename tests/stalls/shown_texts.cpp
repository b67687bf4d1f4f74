/*
 * A Tcl write trace runs a command that reads the variable back, stamps the text and appends it
 * before the hook sees it.
 */
#include "tests/stalls/shown_texts.h"

#include "tests/support/tk_environment.h"

namespace kelvo::test {

ShownTexts::ShownTexts(const tk::StringVar& variable, std::function<void(const Shown&)> hook)
    : name(variable.name()), on_write(std::move(hook)) {
  // The command captures this, so the destructor deletes it, after the trace that would still call
  // it.
  command = interp().create_command([this](const std::vector<std::string>&) {
    texts.push_back({std::chrono::steady_clock::now(), interp().call({"set", name})});
    if (on_write) on_write(texts.back());
    return std::string();
  });
  interp().call({"trace", "add", "variable", name, "write", command});
}

ShownTexts::~ShownTexts() {
  try {
    interp().call({"trace", "remove", "variable", name, "write", command});
  } catch (const tk::TclError&) {
    // The variable went first: its traces went with it.
  }
  interp().delete_command(command);
}

int seconds_of(std::string text) {
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  auto colon = text.find(':');
  // "+01:15" has lost its sign by now: 1 * 60 + 15 = 75.
  return std::stoi(text.substr(0, colon)) * 60 + std::stoi(text.substr(colon + 1));
}

}  // namespace kelvo::test
