// Headless Chromium driven through the DevTools protocol over its own WebSocket: one page,
// navigated and read back with JavaScript, as a person at a browser would see it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "tests/share/ws_client.h"

namespace kelvo::test {

class Browser {
 public:
  // Starts chromium with a profile in folder; when it cannot start, started() is false and
  // why() says what happened.
  explicit Browser(const std::string& folder);
  ~Browser();  // ends the browser it started
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  bool started() const { return page != nullptr; }
  const std::string& why() const { return problem; }

  void navigate(const std::string& url);
  void viewport(int width, int height, bool mobile);
  // Pages drawn over nothing: where a page paints no background, its pixels stay transparent
  // (as in a video mixer's browser source).
  void transparent_background();
  // The page as a PNG file; false when chromium sent none.
  bool screenshot(const std::string& png_path);
  // The expression's value as JSON text ("\"00:30\"", "true", "3"); "<exception: ...>" when it threw.
  std::string evaluate(const std::string& expression);

 private:
  std::string call(const std::string& method, const std::string& params_json);
  pid_t pid = -1;
  std::unique_ptr<WsClient> page;
  int next_id = 1;
  std::string problem;
};

// A JavaScript string literal of text (JSON's quoting is JavaScript's).
std::string js_string(const std::string& text);

}  // namespace kelvo::test
