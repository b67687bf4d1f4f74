/*
 * Turns a command name and a JSON body into a checked ApiCommand, or into the ApiError to answer
 * with, and builds the short JSON replies. api_command finds the name in a fixed table, then tests
 * size, encoding and JSON shape before it reads the argument that command takes, so each step
 * relies on the ones before. An unknown name with an oversized body therefore gets 404, not 413.
 * Nothing is kept between calls.
 */
#include "share/api_requests.h"

#include <json-glib/json-glib.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace kelvo::share {

namespace {

// These differ from command_name's words: "add" here is "add_minute" there. clear_message has no
// row, as "message" with an empty text leads to it.
constexpr std::array<std::pair<std::string_view, TimerCommand>, 8> api_names{{
    {"next", TimerCommand::next},
    {"previous", TimerCommand::previous},
    {"pause", TimerCommand::pause},
    {"resume", TimerCommand::resume},
    {"toggle", TimerCommand::toggle},
    {"add", TimerCommand::add_minute},
    {"subtract", TimerCommand::subtract_minute},
    {"message", TimerCommand::show_message},
}};

std::string texts_json(const std::vector<std::pair<const char*, std::string>>& members) {
  std::unique_ptr<JsonBuilder, decltype(&g_object_unref)> builder(json_builder_new(), g_object_unref);
  JsonBuilder* b = builder.get();
  json_builder_begin_object(b);
  for (const auto& [name, value] : members) {
    json_builder_set_member_name(b, name);
    json_builder_add_string_value(b, value.c_str());
  }
  json_builder_end_object(b);
  // The builder hands over a reference to the root, so it is released here apart from the builder.
  std::unique_ptr<JsonNode, decltype(&json_node_unref)> root(json_builder_get_root(b), json_node_unref);
  std::unique_ptr<gchar, decltype(&g_free)> out(json_to_string(root.get(), FALSE), g_free);
  return out.get();
}

}  // namespace

std::variant<ApiCommand, ApiError> api_command(std::string_view name, std::string_view body, std::size_t max_bytes) {
  ApiCommand asked;
  bool known = false;
  for (auto [api_name, command] : api_names) {
    if (api_name == name) {
      asked.name = std::string(name);
      asked.command = command;
      known = true;
    }
  }
  if (!known) return ApiError{404, "Unknown command"};
  if (body.size() > max_bytes)
    return ApiError{413, "A command's body is at most " + std::to_string(max_bytes) + " bytes"};
  // With a length given, GLib also fails a raw NUL byte, so only the escaped form gets past this.
  if (!g_utf8_validate(body.data(), static_cast<gssize>(body.size()), nullptr)) {
    return ApiError{400, "The body is not UTF-8"};
  }
  JsonObject* object = nullptr;
  // Owns the tree that object points into, so it must outlive the block below.
  std::unique_ptr<JsonParser, decltype(&g_object_unref)> parser(json_parser_new(), g_object_unref);
  // A blank body counts as no arguments: "add" keeps its 1 minute, while "message" is refused
  // below for want of a text.
  if (body.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    const std::string json = nul_escapes_marked(body);  // a NUL in a message shows as a mark
    if (!json_parser_load_from_data(parser.get(), json.data(), static_cast<gssize>(json.size()), nullptr)) {
      return ApiError{400, "Malformed JSON"};
    }
    JsonNode* root = json_parser_get_root(parser.get());
    if (!root || !JSON_NODE_HOLDS_OBJECT(root)) return ApiError{400, "The body is a JSON object"};
    object = json_node_get_object(root);
  }
  JsonNode* minutes = object ? json_object_get_member(object, "minutes") : nullptr;
  JsonNode* text = object ? json_object_get_member(object, "text") : nullptr;
  switch (asked.command) {
    case TimerCommand::add_minute:
    case TimerCommand::subtract_minute:
      if (minutes) {
        // The type is tested first because json_node_get_int would cut 1.5 to 1. The range is
        // tested on the 64-bit value, before the cast to int could change it. A JSON null is a
        // node too, and is refused here.
        if (!JSON_NODE_HOLDS_VALUE(minutes) || json_node_get_value_type(minutes) != G_TYPE_INT64 ||
            json_node_get_int(minutes) < 1 || json_node_get_int(minutes) > most_minutes) {
          return ApiError{400, "\"minutes\" is a whole number from 1 to " + std::to_string(most_minutes)};
        }
        asked.minutes = static_cast<int>(json_node_get_int(minutes));
      }
      break;
    case TimerCommand::show_message:
      if (!text || !JSON_NODE_HOLDS_VALUE(text) || json_node_get_value_type(text) != G_TYPE_STRING) {
        return ApiError{400, "A message needs its \"text\", a string (\"\" clears it)"};
      }
      asked.text = json_node_get_string(text);
      // Only the command changes; the name stays "message".
      if (asked.text.empty()) asked.command = TimerCommand::clear_message;
      break;
    // Other commands ignore the members, but their body must still have parsed as an object.
    default: break;
  }
  return asked;
}

std::string error_json(const std::string& error) { return texts_json({{"error", error}}); }

std::string answer_json(const std::string& command, bool ran, const std::string& reason) {
  if (ran) return texts_json({{"command", command}, {"result", "ran"}});
  return texts_json({{"command", command}, {"result", "refused"}, {"reason", reason}});
}

}  // namespace kelvo::share
