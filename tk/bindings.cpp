// Event bindings: each handler is a command of its own, named in the binding script, so that
// one handler can be removed without touching the others of the sequence.
#include <utility>

#include "tk/interp.h"

namespace kelvo::tk {
namespace {

// The first word of each line of a binding script.
std::vector<std::pair<std::string, std::string>> script_lines(const std::string& script) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::size_t start = 0;
  while (start <= script.size()) {
    std::size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    std::string line = script.substr(start, end - start);
    if (!line.empty()) lines.emplace_back(line.substr(0, line.find(' ')), line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string Interp::binding_script(const std::string& tag, std::string_view sequence) {
  return call({"bind", tag, sequence});
}

std::string Interp::bind(const std::string& tag, std::string_view sequence, std::function<void(const Event&)> fn,
                         bool add, bool stop) {
  std::string name = create_command(
      [fn = std::move(fn)](const std::vector<std::string>& args) {
        Event event;
        if (args.size() > 0) event.widget = args[0];
        if (args.size() > 1) event.keysym = args[1];
        if (args.size() > 2) event.type = args[2];
        fn(event);
        return std::string();
      },
      "kelvo_bind");
  // Only our generated command name and Tk's % fields go into the script, never data.
  std::string line = name + " %W %K %T";
  if (stop) line += "; break";
  try {
    if (add) {
      call({"bind", tag, sequence, "+" + line});
    } else {
      std::string old = binding_script(tag, sequence);
      call({"bind", tag, sequence, line});
      for (const auto& [word, text] : script_lines(old)) {
        if (word.rfind("kelvo_bind", 0) == 0) delete_command(word);
      }
    }
    if (!tag.empty() && tag.front() == '.') tie_to_window(tag, name);
  } catch (...) {
    delete_command(name);
    throw;
  }
  return name;
}

void Interp::unbind(const std::string& tag, std::string_view sequence, const std::string& id) {
  std::string remaining;
  for (const auto& [word, text] : script_lines(binding_script(tag, sequence))) {
    if (id.empty() ? word.rfind("kelvo_bind", 0) == 0 : word == id) {
      delete_command(word);
      continue;
    }
    if (!remaining.empty()) remaining += '\n';
    remaining += text;
  }
  call({"bind", tag, sequence, remaining});
  if (!id.empty()) delete_command(id);
}

}  // namespace kelvo::tk
