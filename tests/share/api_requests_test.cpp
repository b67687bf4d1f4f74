// What the HTTP API reads from a command's body, fed what gear and attackers send: every input
// is answered with a command or an error, and never crashes (run under the sanitizers too).
#include "share/api_requests.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>

namespace kelvo::share {
namespace {

// Handed to each api_command call as the longest body it may read. The tables and the generator
// below build bodies on both sides of it.
constexpr std::size_t limit = 4096;

// An empty body, a blank one and {} read alike, and minutes is 1 wherever the body names none. A
// message with empty text comes back as clear_message, not show_message, and an escaped NUL comes
// back as the visible symbol U+2400.
TEST(ApiRequests, ReadsEachCommandAndItsArguments) {
  struct Case {
    const char* name;
    const char* body;
    TimerCommand command;
    int minutes;
    const char* text;
  } cases[] = {
      {"next", "", TimerCommand::next, 1, ""},
      {"previous", "  ", TimerCommand::previous, 1, ""},
      {"toggle", "{}", TimerCommand::toggle, 1, ""},
      {"add", "", TimerCommand::add_minute, 1, ""},
      {"add", R"({"minutes":5})", TimerCommand::add_minute, 5, ""},
      {"subtract", R"({"minutes":600})", TimerCommand::subtract_minute, 600, ""},
      {"message", R"({"text":"Wrap up"})", TimerCommand::show_message, 1, "Wrap up"},
      {"message", R"({"text":"a\u0000b"})", TimerCommand::show_message, 1, "a\u2400b"},
      {"message", R"({"text":""})", TimerCommand::clear_message, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.body);
    auto read = api_command(c.name, c.body, limit);
    // The streamed error is evaluated only when the assertion fails, so std::get<ApiError> does
    // not throw on a good row. ASSERT ends the test there, which keeps the std::get below from
    // throwing on a bad one.
    ASSERT_TRUE(std::holds_alternative<ApiCommand>(read)) << std::get<ApiError>(read).error;
    const ApiCommand& command = std::get<ApiCommand>(read);
    EXPECT_EQ(command.command, c.command);
    EXPECT_EQ(command.minutes, c.minutes);
    EXPECT_EQ(command.text, c.text);
    EXPECT_EQ(command.name, c.name);
  }
}

// An unknown name gives 404, an overlong body 413 and an unreadable or out-of-range one 400.
// Minutes of 0 and 601 lie just outside the accepted range, whose upper end, 600, is read in the
// test above.
TEST(ApiRequests, RefusesWhatIsNotACommand) {
  struct Case {
    const char* name;
    // A std::string, since the last row builds its body: 4096 letters plus 11 characters of JSON
    // around them make 4107, over the limit.
    std::string body;
    int status;
  } cases[] = {
      {"explode", "", 404},
      {"show_message", R"({"text":"x"})", 404},  // the pages' name, not the API's
      {"add", R"({"minutes":0})", 400},
      {"add", R"({"minutes":601})", 400},
      {"add", R"({"minutes":1.5})", 400},
      {"add", R"({"minutes":"2"})", 400},
      {"add", R"({"minutes":99999999999999999999})", 400},
      {"message", R"({"text":5})", 400},
      {"message", "{}", 400},
      {"message", "{\"text\":\"\xff\"}", 400},
      {"message", R"({"text":"x")", 400},
      {"next", "[]", 400},
      {"next", "null", 400},
      {"message", "{\"text\":\"" + std::string(limit, 'a') + "\"}", 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.body.substr(0, 60));
    auto read = api_command(c.name, c.body, limit);
    ASSERT_TRUE(std::holds_alternative<ApiError>(read));
    EXPECT_EQ(std::get<ApiError>(read).status, c.status);
    EXPECT_FALSE(std::get<ApiError>(read).error.empty());
  }
}

// Thousands of generated bodies: random bytes, valid bodies cut short or with a byte changed,
// deep nesting, long numbers and stray escapes.
TEST(ApiRequests, GeneratedBodiesAreAnsweredAndNeverCrash) {
  // The fixed seed makes a build produce the same bodies on each run, so a failure can be
  // repeated.
  std::mt19937 random(29);
  const std::string seeds[] = {R"({"minutes":5})",
                               R"({"text":"Wrap up \u00e9\ud83d\ude00"})",
                               R"({"text":""})",
                               R"({"minutes":-3,"text":null})",
                               "{}",
                               "[1,2,{\"a\":[]}]"};
  const char* names[] = {"next", "add", "subtract", "message", "toggle"};
  int commands = 0, errors = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string body;
    // Each of the five kinds gets 1000 of the 5000 rounds.
    switch (i % 5) {
      case 0:
        for (std::size_t n = random() % 64; n > 0; --n) body += static_cast<char>(random() % 256);
        break;
      case 1:
        body = seeds[random() % std::size(seeds)];
        // The + 1 lets the whole seed through uncut at times, and resize can only shorten here.
        body.resize(random() % (body.size() + 1));
        break;
      case 2:
        body = seeds[random() % std::size(seeds)];
        body[random() % body.size()] = static_cast<char>(random() % 256);
        break;
      // The two counts are drawn apart, so the brackets seldom balance, and together they can
      // reach 5998 bytes, past the limit.
      case 3: body = std::string(random() % 3000, '[') + std::string(random() % 3000, ']'); break;
      case 4:
        body = "{\"minutes\":" + std::string(1 + random() % 400, static_cast<char>('0' + random() % 10)) +
               ",\"text\":\"\\u" + std::to_string(random() % 10000) + "\\\"}";
        break;
    }
    auto read = api_command(names[random() % std::size(names)], body, limit);
    if (std::holds_alternative<ApiCommand>(read)) {
      ++commands;
    } else {
      ++errors;
      EXPECT_GE(std::get<ApiError>(read).status, 400);
    }
  }
  // Without these two checks the test would also pass if every body were refused, or every one
  // accepted.
  EXPECT_GT(commands, 0);
  EXPECT_GT(errors, 0);
}

TEST(ApiRequests, AnswersAreJson) {
  EXPECT_EQ(error_json("Wrong \"token\""), R"({"error":"Wrong \"token\""})");
  EXPECT_EQ(answer_json("next", true), R"({"command":"next","result":"ran"})");
  EXPECT_EQ(answer_json("pause", false, "Paused already."),
            R"({"command":"pause","result":"refused","reason":"Paused already."})");
}

}  // namespace
}  // namespace kelvo::share
