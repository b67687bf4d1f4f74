#include "app/schedule_changes.h"

namespace kelvo::app {

std::size_t rename_schedule(KelvoDb& store, const std::string& from, const std::string& to) {
  std::size_t moved = 0;
  store.in_one_commit([&] {
    for (const EventRecord& e : store.view(from)) moved += static_cast<std::size_t>(store.save(to, e.id));
  });
  return moved;
}

}  // namespace kelvo::app
