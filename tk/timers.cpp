// Timer callbacks: one-shot after callbacks and idle callbacks, each a command of its own that
// is released when it fires or is cancelled.
#include <memory>
#include <utility>

#include "tk/interp.h"

namespace kelvo::tk {

std::string Interp::after(int ms, std::function<void()> fn) {
  struct Pending {
    std::string id;
    std::string command;
  };
  auto pending = std::make_shared<Pending>();
  pending->command = create_command(
      [this, pending, fn = std::move(fn)](const std::vector<std::string>&) {
        // Release first, so that fn may arm the next callback and an exception leaks nothing.
        after_commands_.erase(pending->id);
        delete_command(pending->command);
        fn();
        return std::string();
      },
      "kelvo_after");
  try {
    pending->id = call({"after", ms < 0 ? 0 : ms, pending->command});
  } catch (...) {
    delete_command(pending->command);
    throw;
  }
  after_commands_[pending->id] = pending->command;
  return pending->id;
}

void Interp::after_idle(std::function<void()> fn) {
  auto command = std::make_shared<std::string>();
  *command = create_command(
      [this, command, fn = std::move(fn)](const std::vector<std::string>&) {
        delete_command(*command);
        fn();
        return std::string();
      },
      "kelvo_idle");
  try {
    call({"after", "idle", *command});
  } catch (...) {
    delete_command(*command);
    throw;
  }
}

void Interp::after_cancel(const std::string& id) noexcept {
  if (id.empty()) return;
  auto found = after_commands_.find(id);
  if (found == after_commands_.end()) return;  // unknown or already fired
  try {
    call({"after", "cancel", id});
  } catch (...) {
    // Cannot fail for a known id; the command is released below either way.
  }
  std::string command = std::move(found->second);
  after_commands_.erase(found);
  delete_command(command);
}

}  // namespace kelvo::tk
