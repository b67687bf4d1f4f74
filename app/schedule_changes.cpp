/*
 * Edits whole schedules in the store: rename, reorder, copy, and replace by given contents. The
 * changes run inside in_one_commit, so the several writes of one edit belong together. Order is
 * changed by sending rows to the end one after another, which gives them new ids. For a
 * replacement, read_schedules supplies contents without ids, and replace_schedules compares them
 * with the store before it writes.
 */
#include "app/schedule_changes.h"

#include <algorithm>
#include <utility>

#include "kelvo_db/schedule_clocks.h"

namespace kelvo::app {

namespace {

// Marks a wanted event that has no row yet; the largest size_t cannot be a row index here.
constexpr std::size_t none = static_cast<std::size_t>(-1);

// Ids and categories are left out, so a row still counts as the same event after a move or a
// rename.
bool holds(const EventRecord& row, const ScheduleEvent& event) {
  return row.title == event.title && row.time == event.time;
}

std::vector<ScheduleEvent> content_of(const std::vector<EventRecord>& rows) {
  std::vector<ScheduleEvent> events;
  events.reserve(rows.size());
  for (const EventRecord& r : rows) events.push_back({r.title, r.time});
  return events;
}

// Gives the schedule's rows new ids in the order of `wanted`, which holds the same events.
void put_in_order(KelvoDb& store, const std::string& name, const std::vector<ScheduleEvent>& wanted) {
  std::vector<EventRecord> rows = store.view(name);
  // Rows already in order keep their ids.
  if (content_of(rows) == wanted) return;
  std::vector<bool> used(rows.size(), false);
  for (const ScheduleEvent& event : wanted) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // A row is taken once, so two events alike in title and minutes are matched to two rows.
      if (used[r] || !holds(rows[r], event)) continue;
      used[r] = true;
      // From A B C to C A B: sending C, then A, then B to the end leaves C A B.
      store.move_to_end(rows[r].id);
      break;
    }
  }
}

}  // namespace

std::size_t rename_schedule(KelvoDb& store, const std::string& from, const std::string& to) {
  std::size_t moved = 0;
  store.in_one_commit([&] {
    rename_schedule_clock(store, from, to);  // first: a name left without events loses its start
    for (const EventRecord& e : store.view(from)) moved += static_cast<std::size_t>(store.save(to, e.id));
  });
  return moved;
}

// Only the sign of step counts, so 5 moves the event one place. The result is its position
// afterwards, unchanged at either end of the schedule, or none for an unknown id.
std::optional<std::size_t> move_within(KelvoDb& store, const std::string& schedule, const Value& id, int step) {
  std::optional<std::size_t> position;
  store.in_one_commit([&] {
    std::vector<EventRecord> events = store.view(schedule);
    auto found = std::find_if(events.begin(), events.end(), [&](const EventRecord& e) { return e.id == id; });
    if (found == events.end()) return;
    const auto at = static_cast<std::size_t>(found - events.begin());
    std::size_t to = at;
    if (step < 0 && at > 0) to = at - 1;
    if (step > 0 && at + 1 < events.size()) to = at + 1;
    position = to;
    if (to == at) return;
    std::swap(events[at], events[to]);
    // Rows before the swapped pair stay put. Moving B down in A B C D sends C, B and D to the end
    // in turn, giving A C B D.
    for (std::size_t i = std::min(at, to); i < events.size(); ++i) store.move_to_end(events[i].id);
  });
  return position;
}

std::size_t duplicate_schedule(KelvoDb& store, const std::string& from, const std::string& to) {
  std::size_t copied = 0;
  store.in_one_commit([&] {
    // A target that has events is left alone and 0 is returned; that also covers copying a
    // schedule onto itself.
    if (!store.view(to).empty()) return;
    std::vector<EventRecord> events = store.view(from);
    for (const EventRecord& e : events) store.add(e.title, e.time, to);
    set_schedule_clock(store, to, schedule_clock(store, from));  // the copy is planned alike
    copied = events.size();
  });
  return copied;
}

std::vector<ScheduleContent> read_schedules(KelvoDb& store, const std::vector<std::string>& names) {
  std::vector<ScheduleContent> contents;
  contents.reserve(names.size());
  for (const std::string& name : names) {
    contents.push_back({name, content_of(store.view(name)), schedule_clock(store, name)});
  }
  return contents;
}

Replaced replace_schedules(KelvoDb& store, const std::vector<ScheduleContent>& expected,
                           const std::vector<ScheduleContent>& wanted) {
  Replaced result;
  store.in_one_commit([&] {
    std::vector<EventRecord> rows;
    for (const ScheduleContent& schedule : expected) {
      std::vector<EventRecord> now = store.view(schedule.name);
      // The caller's picture must still match in events, order and clock. Otherwise the first
      // differing schedule is named and the function leaves before its first write.
      if (content_of(now) != schedule.events || schedule_clock(store, schedule.name) != schedule.clock) {
        result.changed = schedule.name;
        return;
      }
      rows.insert(rows.end(), now.begin(), now.end());
    }
    // Which row holds each wanted event: one of the same title and minutes, of the same schedule
    // first, then of another (a rename, a move); else a row of the same schedule left over,
    // edited in place; else a new row.
    std::vector<bool> used(rows.size(), false);
    // held[w][p] is the index in rows of the row chosen for event p of wanted schedule w.
    std::vector<std::vector<std::size_t>> held(wanted.size());
    for (std::size_t w = 0; w < wanted.size(); ++w) held[w].assign(wanted[w].events.size(), none);
    // Two passes, so that a schedule claims its own rows before another can take an equal one.
    // When A is renamed to B, the first pass finds no row of category B and the second takes A's
    // rows.
    for (bool same_schedule : {true, false}) {
      for (std::size_t w = 0; w < wanted.size(); ++w) {
        for (std::size_t p = 0; p < wanted[w].events.size(); ++p) {
          for (std::size_t r = 0; r < rows.size() && held[w][p] == none; ++r) {
            if (used[r] || !holds(rows[r], wanted[w].events[p])) continue;
            if (same_schedule && rows[r].category != Value(wanted[w].name)) continue;
            used[r] = true;
            held[w][p] = r;
          }
        }
      }
    }
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      std::size_t r = 0;
      // r is not reset between events: the rows behind it are used or belong to another schedule.
      // When it runs out, the remaining events stay at none and are added below.
      for (std::size_t p = 0; p < wanted[w].events.size(); ++p) {
        if (held[w][p] != none) continue;
        while (r < rows.size() && (used[r] || rows[r].category != Value(wanted[w].name))) ++r;
        if (r == rows.size()) break;
        used[r] = true;
        held[w][p] = r;
        // An event whose minutes went from 10 to 15 matched no row above, so it takes a leftover
        // row here instead of a deletion and an addition.
        store.update(rows[r].id, wanted[w].events[p].title, wanted[w].events[p].time);
      }
    }
    // Rows no wanted event claimed are removed, among them those of a schedule dropped from
    // wanted.
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (!used[r]) store.delete_(rows[r].id);
    }
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      for (std::size_t p = 0; p < wanted[w].events.size(); ++p) {
        const ScheduleEvent& event = wanted[w].events[p];
        if (held[w][p] == none) {
          // rows still holds the categories read at the start, so a difference means the row has
          // to change schedule.
          store.add(event.title, event.time, wanted[w].name);
        } else if (rows[held[w][p]].category != Value(wanted[w].name)) {
          store.save(wanted[w].name, rows[held[w][p]].id);
        }
      }
    }
    // Ordering waits until additions and moves are finished, as put_in_order expects the schedule
    // to hold the wanted events. The clock follows, once those events are in place.
    for (const ScheduleContent& schedule : wanted) {
      put_in_order(store, schedule.name, schedule.events);
      set_schedule_clock(store, schedule.name, schedule.clock);
    }
    result.done = true;
  });
  return result;
}

}  // namespace kelvo::app
