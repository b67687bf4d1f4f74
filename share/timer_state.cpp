/*
 * Turns one timer snapshot into the two JSON texts the server sends, one for the pages and one for
 * the HTTP API, and works out the stage word the API text carries. Both writers build a json-glib
 * tree, close what they opened, then print its root. They read nothing but the snapshot, so equal
 * snapshots give equal text; the server's broadcast relies on this to leave the event stream alone
 * when the API text is unchanged.
 */
#include "share/timer_state.h"

#include <json-glib/json-glib.h>

#include <memory>

namespace kelvo::share {

namespace {
struct GObjectUnref {
  void operator()(gpointer p) const noexcept { g_object_unref(p); }
};
}  // namespace

std::string state_json(const TimerState& s) {
  std::unique_ptr<JsonBuilder, GObjectUnref> b(json_builder_new());
  JsonBuilder* j = b.get();
  // The name goes first, since the builder attaches the next value to it. The value is passed as a
  // C string, so text after a NUL byte would be lost.
  auto text = [j](const char* name, const std::string& value) {
    json_builder_set_member_name(j, name);
    json_builder_add_string_value(j, value.c_str());
  };
  auto flag = [j](const char* name, bool value) {
    json_builder_set_member_name(j, name);
    json_builder_add_boolean_value(j, value);
  };
  json_builder_begin_object(j);
  text("type", "state");
  flag("running", s.running);
  text("title", s.title);
  text("time", s.time_text);
  json_builder_set_member_name(j, "seconds");
  json_builder_add_int_value(j, s.seconds);
  text("next", s.next);
  text("labels", s.labels);
  flag("time_up", s.time_up);
  flag("paused", s.paused);
  flag("can_previous", s.can_previous);
  flag("can_next", s.can_next);
  text("sign", s.sign);
  text("message", s.message);
  text("standing", s.standing);
  text("notice", s.notice);
  text("waiting", s.waiting);
  text("clock_warning", s.clock_warning);
  json_builder_set_member_name(j, "colours");
  json_builder_begin_object(j);
  text("title_fg", s.colours.title_foreground);
  text("title_bg", s.colours.title_background);
  text("time_fg", s.colours.time_foreground);
  text("time_bg", s.colours.time_background);
  text("next_fg", s.colours.next_foreground);
  text("next_bg", s.colours.next_background);
  json_builder_end_object(j);
  json_builder_set_member_name(j, "bar");
  json_builder_begin_object(j);
  flag("shown", s.bar.shown);
  json_builder_set_member_name(j, "used");
  json_builder_add_double_value(j, s.bar.used);
  text("colour", s.bar.colour);
  json_builder_end_object(j);
  json_builder_end_object(j);

  std::unique_ptr<JsonNode, decltype(&json_node_unref)> root(json_builder_get_root(j), json_node_unref);
  std::unique_ptr<gchar, decltype(&g_free)> out(json_to_string(root.get(), FALSE), g_free);
  // The std::string returned is a copy, made before out frees the buffer.
  return out.get();
}

// The order decides when several hold: a count paused in its danger stage gives "paused", and once
// time is up that wins even over a pause.
std::string stage(const TimerState& s) {
  if (!s.running) return "";
  if (s.time_up) return "time up";
  if (s.paused) return "paused";
  switch (s.count_stage) {
    case CountStage::warning: return "warning";
    case CountStage::danger: return "danger";
    case CountStage::counting: break;
  }
  return "counting";
}

std::string api_state_json(const TimerState& s) {
  std::unique_ptr<JsonBuilder, GObjectUnref> b(json_builder_new());
  JsonBuilder* j = b.get();
  auto text = [j](const char* name, const std::string& value) {
    json_builder_set_member_name(j, name);
    json_builder_add_string_value(j, value.c_str());
  };
  auto flag = [j](const char* name, bool value) {
    json_builder_set_member_name(j, name);
    json_builder_add_boolean_value(j, value);
  };
  auto number = [j](const char* name, std::optional<long long> value) {
    json_builder_set_member_name(j, name);
    if (value) {
      json_builder_add_int_value(j, *value);
    } else {
      json_builder_add_null_value(j);
    }
  };
  json_builder_begin_object(j);
  flag("running", s.running);
  text("time", s.time_text);
  // Null rather than 0 without a timer, so a client can tell it from a count that has just reached
  // 0.
  number("remaining", s.running ? std::optional<long long>(s.remaining) : std::nullopt);
  text("title", s.title);
  text("next", s.next);
  text("stage", stage(s));
  number("behind", s.behind_seconds);
  text("message", s.message);
  flag("paused", s.paused);
  flag("time_up", s.time_up);
  // Tests whether behind_seconds holds a value, not what it is: a show exactly on time (0) still
  // gives both ends. With no value the ends are null too, as their default 0 would read as 1970.
  number("planned_end", s.behind_seconds ? std::optional<long long>(s.planned_end) : std::nullopt);
  number("projected_end", s.behind_seconds ? std::optional<long long>(s.projected_end) : std::nullopt);
  json_builder_set_member_name(j, "events");
  json_builder_begin_array(j);
  for (const EventState& e : s.events) {
    json_builder_begin_object(j);
    text("title", e.title);
    number("planned_start", e.planned_start);
    // A plain int becomes a filled optional, so 0 seconds is written as 0, not null.
    number("planned_seconds", e.planned_seconds);
    number("given_seconds", e.given_seconds);
    number("started", e.started);
    number("ended", e.ended);
    flag("current", e.current);
    json_builder_end_object(j);
  }
  json_builder_end_array(j);
  json_builder_end_object(j);

  std::unique_ptr<JsonNode, decltype(&json_node_unref)> root(json_builder_get_root(j), json_node_unref);
  // FALSE keeps the text on one line: the event stream sends it after a single "data: ", which a
  // line break would end.
  std::unique_ptr<gchar, decltype(&g_free)> out(json_to_string(root.get(), FALSE), g_free);
  return out.get();
}

}  // namespace kelvo::share
