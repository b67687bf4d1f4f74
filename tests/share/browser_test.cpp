// The shared pages in a real headless Chromium against a real schedule timer: what the
// presenter view shows, what the controller's buttons do, hostile titles, and a reconnect.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>

#include "share/timer_sharing.h"
#include "tests/runtimer/timer_fixture.h"
#include "tests/share/browser.h"
#include "tests/share/ws_client.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

// Two different tokens, so the one placed in a URL settles which access a page asks for.
const std::string view_token = "00112233445566778899aabbccddeeff";
const std::string control_token = "ffeeddccbbaa99887766554433221100";

// Each test gets its own server, sharing and browser on top of the timer fixture. The page and the
// Tk event loop share the work, so a test must keep pumping the loop while it waits: commands from
// the page are carried out there.
class InBrowser : public RunTimerTest {
 protected:
  // The base fixture goes first because sharing is built on its interpreter. When Chromium does
  // not start, the skip keeps the test body from running, but GoogleTest still calls TearDown, so
  // the server already started is closed there.
  void SetUp() override {
    RunTimerTest::SetUp();
    // Port 0 leaves the choice of port open; url() reads the real number back from the server.
    start_server(0);
    browser.emplace((folder.path() / "chromium").string());
    if (!browser->started()) GTEST_SKIP() << "chromium cannot start here: " << browser->why();
  }
  // Undoes SetUp in reverse. Sharing was built on the server and the interpreter, so it goes
  // before both. Leaving this to the members' destructors would be too late, since those run after
  // the base fixture's TearDown.
  void TearDown() override {
    browser.reset();
    sharing.reset();
    server.reset();
    RunTimerTest::TearDown();
  }
  // Also used to bring the server back on a known port. Both optionals must be empty by then:
  // emplace() on a live server would destroy it while the old sharing still stood on it.
  void start_server(int port) {
    share::ServerOptions o;
    o.port = port;
    o.view_token = view_token;
    o.control_token = control_token;
    // The program's own pages are served, so the tests exercise the script and styles in the
    // resource folder.
    o.pages = std::string(KELVO_RESOURCE_DIR) + "/share";
    server.emplace(o);
    sharing.emplace(*server, interp());
  }
  // The token goes in the fragment after '#', which a browser keeps to itself and does not send
  // with the request for the page; the page's script has to read it there.
  std::string url(const std::string& page, const std::string& token) const {
    return "http://127.0.0.1:" + std::to_string(server->port()) + "/" + page + "#" + token;
  }
  // Runs the event loop (the controller's commands arrive there) until the page's expression
  // has this value; returns the last value read.
  std::string wait_for(const std::string& expression, const std::string& expected,
                       std::chrono::milliseconds within = 10000ms) {
    auto deadline = std::chrono::steady_clock::now() + within;
    // Values are compared as text in JavaScript's notation: a string keeps its double quotes, as
    // in "\"01:00\"", while a number or a boolean is bare, as in "410" or "true". Handing back the
    // value rather than a yes or no lets a failed EXPECT_EQ print what the page really showed.
    std::string value;
    while (std::chrono::steady_clock::now() < deadline) {
      value = browser->evaluate(expression);
      if (value == expected) return value;
      // Pumping instead of sleeping lets queued commands and timer callbacks run between two looks
      // at the page.
      pump_for(20ms);
    }
    return value;
  }
  // Where KELVO_SCREENSHOT_DIR asks for them (the README's pictures), the page as it is now.
  void keep_screenshot(const std::string& name) {
    // Without the variable nothing happens, not even the 300 ms wait, so ordinary runs are not
    // slowed.
    if (const char* dir = std::getenv("KELVO_SCREENSHOT_DIR")) {
      pump_for(300ms);  // the last message drawn
      EXPECT_TRUE(browser->screenshot(std::string(dir) + "/" + name));
    }
  }
  // Builds an expression for evaluate() or wait_for(), not a value. The id lands between single
  // quotes unescaped, so it must hold none itself.
  static std::string text_of(const std::string& id) { return "document.getElementById('" + id + "').textContent"; }
  // The property is the script's spelling, such as backgroundColor rather than background-color.
  static std::string colour_of(const std::string& id, const std::string& property) {
    return "getComputedStyle(document.getElementById('" + id + "'))." + property;
  }
  // A Tk colour as the browser's computed style writes it.
  static std::string css_rgb(const std::string& tk_colour) {
    // Tk answers with three channels of 0 to 65535, and dividing by 257 brings them to 0 to 255.
    // For #203040 the red channel is 8224, and 8224 / 257 is 32. The quotes around the result
    // match what evaluate() returns for a string.
    std::vector<std::string> rgb = interp().split_list(interp().call({"winfo", "rgb", ".", tk_colour}));
    return "\"rgb(" + std::to_string(std::stoi(rgb[0]) / 257) + ", " + std::to_string(std::stoi(rgb[1]) / 257) + ", " +
           std::to_string(std::stoi(rgb[2]) / 257) + ")\"";
  }
  // The presenter view against the presentation window's labels: texts and colours.
  void expect_presenter_matches(TimerScreenOne& t) {
    TimerScreenTwo& two = *t.screentwo;
    // Only the time is waited for. The title, the next line and the colours are read once
    // afterwards, so these checks count on them having changed on the page along with the time.
    EXPECT_EQ(wait_for(text_of("time"), js_string(TimerScreenOne::time_str->get())),
              js_string(TimerScreenOne::time_str->get()));
    EXPECT_EQ(browser->evaluate(text_of("title")), js_string(TimerScreenOne::event_title->get()));
    EXPECT_EQ(browser->evaluate(text_of("next")), js_string(TimerScreenOne::next_title->get()));
    struct Pair {
      const char* id;
      tk::Label* label;
    } labels[] = {{"title", &*two.title_label}, {"time", &*two.time_label}, {"next", &*two.next_label}};
    // The page's element ids are paired with the window's labels, and the expected colours are
    // read from the labels now, so the same check serves normal running, time up and the flash.
    for (const Pair& p : labels) {
      EXPECT_EQ(browser->evaluate(colour_of(p.id, "color")), css_rgb(p.label->cget("-foreground"))) << p.id;
      EXPECT_EQ(browser->evaluate(colour_of(p.id, "backgroundColor")), css_rgb(p.label->cget("-background"))) << p.id;
    }
  }

  // Optional because they are built in SetUp and because a test may drop and rebuild the server
  // midway.
  std::optional<share::ShareServer> server;
  std::optional<share::TimerSharing> sharing;
  std::optional<Browser> browser;
};

TEST_F(InBrowser, ThePresenterViewShowsWhatThePresentationWindowShows) {
  Settings s;
  s.flash_time_up = "Yes";
  s.time_up_sign = "+";
  // The bytes 20, 30 and 40 in hex are 32, 48 and 64, the background expected of the time below.
  s.selected_theme = "#203040";
  // Lengths are in minutes, so the first event starts at 01:00.
  TimerScreenOne& t = open({{"Keynote", 1}, {"Q&A", 2}}, s);
  sharing->attach(t);
  browser->viewport(1280, 720, false);
  browser->navigate(url("presenter.html", view_token));

  EXPECT_EQ(wait_for(text_of("time"), "\"01:00\""), "\"01:00\"");
  EXPECT_EQ(browser->evaluate(text_of("title")), "\"Keynote\"");
  EXPECT_EQ(browser->evaluate(text_of("next")), "\"NEXT: Q&A\"");
  EXPECT_EQ(browser->evaluate(colour_of("time", "color")), "\"rgb(255, 255, 0)\"");
  EXPECT_EQ(browser->evaluate(colour_of("time", "backgroundColor")), "\"rgb(32, 48, 64)\"");
  EXPECT_EQ(browser->evaluate("document.getElementById('bar').hidden"), "true");  // no stages, no bar
  expect_presenter_matches(t);

  // The test drives the ticks itself: 30 of them take 01:00 to 00:30 without half a minute of
  // waiting.
  count_ticks(30);
  EXPECT_EQ(wait_for(text_of("time"), "\"00:30\""), "\"00:30\"");
  expect_presenter_matches(t);
  keep_screenshot("presenter-view.png");

  count_ticks(30);  // time is up
  // The leading plus is the time_up_sign set above, followed by the overtime, which starts at
  // zero.
  EXPECT_EQ(wait_for(text_of("time"), "\"+00:00\""), "\"+00:00\"");
  EXPECT_EQ(browser->evaluate(text_of("title")), "\"TIME IS UP\"");
  EXPECT_EQ(browser->evaluate("document.body.classList.contains('time-up')"), "true");
  EXPECT_EQ(browser->evaluate(colour_of("title", "backgroundColor")), "\"rgb(255, 0, 0)\"");
  EXPECT_EQ(browser->evaluate(colour_of("time", "backgroundColor")), "\"rgb(0, 0, 0)\"");
  expect_presenter_matches(t);

  // Overtime: the flash swaps the title's colour each second in the window and on the page.
  std::string before = browser->evaluate(colour_of("title", "color"));
  overtime_ticks(1);
  EXPECT_EQ(wait_for(text_of("time"), "\"+00:01\""), "\"+00:01\"");
  expect_presenter_matches(t);
  keep_screenshot("presenter-time-up.png");
  EXPECT_NE(browser->evaluate(colour_of("title", "color")), before);
  overtime_ticks(1);
  EXPECT_EQ(wait_for(text_of("time"), "\"+00:02\""), "\"+00:02\"");
  // The second swap brings the first colour back. Together with the inequality one tick earlier
  // this shows an alternation, where a single lasting change would fail here.
  EXPECT_EQ(browser->evaluate(colour_of("title", "color")), before);
  expect_presenter_matches(t);

  // The timer goes while sharing is still attached, and the page must fall back to a placeholder
  // instead of keeping the last time.
  t.timer_destroy();
  EXPECT_EQ(wait_for(text_of("time"), "\"--:--\""), "\"--:--\"");
}

// The warning and danger stages and the dimming while paused: the presenter view's time wears
// the presentation window's colour at each step, and its bar the share of the time used.
TEST_F(InBrowser, TheStagesAndThePauseShowOnThePagesAsOnThePresentationWindow) {
  TimerScreenOne& t = open({{"Talk", 1}, {"Next", 1}});
  t.show_paused = true;
  timer_look::Stages stages;
  // Thresholds are seconds left and count as reached on the exact second: at 00:41 the time is
  // still yellow, at 00:40 it is orange.
  stages.warning_at = 40;
  stages.danger_at = 20;
  stages.danger_colour = "#c00000";
  t.show_stages(stages);
  sharing->attach(t);
  browser->viewport(1200, 700, false);
  browser->navigate(url("presenter.html", view_token));
  ASSERT_EQ(wait_for(text_of("time"), "\"01:00\""), "\"01:00\"");
  // Scaled to 600 so that each second of the 60 is worth 10: with 19 seconds used the bar covers
  // 19/60 of the page, which gives 190. Rounding hides fractions of a pixel.
  const std::string bar_share =
      "Math.round(document.getElementById('bar').getBoundingClientRect().width / innerWidth * 600)";

  const char* yellow = "\"rgb(255, 255, 0)\"";
  const char* orange = "\"rgb(255, 165, 0)\"";
  const char* dark_red = "\"rgb(192, 0, 0)\"";
  // The steps build on one another and cannot be reordered: 19 ticks, 1 more and 20 more make the
  // 40 seconds used at the danger stage.
  struct Step {
    const char* what;
    // Run on the test's own thread just before the row is checked; the references it captures
    // outlive the loop.
    std::function<void()> act;
    const char* time;
    const char* colour;  // the presenter view's time, as the browser computes it
    const char* share;   // of 600: the bar's width against the page's
    const char* bar_colour;
    const char* paused_mark;
  } steps[] = {
      {"counting", [] {}, "\"01:00\"", yellow, "0", yellow, "\"\""},
      {"warning", [&] { count_ticks(19); }, "\"00:41\"", yellow, "190", yellow, "\"\""},
      {"warning", [&] { count_ticks(1); }, "\"00:40\"", orange, "200", orange, "\"\""},
      {"danger", [&] { count_ticks(20); }, "\"00:20\"", dark_red, "400", dark_red, "\"\""},
      // The time yellow halfway to navy while paused; the bar stays as it was.
      {"paused", [&] { t.pause_event(); }, "\"00:20\"", "\"rgb(127, 127, 64)\"", "400", dark_red, "\"PAUSED\""},
      {"resumed", [&] { t.pause_event(); }, "\"00:19\"", dark_red, "410", dark_red, "\"\""},
  };
  // The paused colour is the midpoint of yellow (255, 255, 0) and navy (0, 0, 128), cut to whole
  // numbers: 127, 127, 64. Resuming ticks once at once, hence 00:19 and a bar of 410.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(wait_for(text_of("time"), step.time), step.time);
    // This wait is needed for the pause: the time stays at 00:20, so the wait above returns at
    // once and only the colour tells that the page has heard of the change.
    EXPECT_EQ(wait_for(colour_of("time", "color"), step.colour), step.colour);
    EXPECT_EQ(browser->evaluate(colour_of("time", "color")), css_rgb(t.screentwo->time_label->cget("-foreground")));
    EXPECT_EQ(browser->evaluate("document.getElementById('bar').hidden"), "false");
    EXPECT_EQ(browser->evaluate(bar_share), step.share);
    EXPECT_EQ(browser->evaluate(colour_of("bar", "backgroundColor")), step.bar_colour);
    EXPECT_EQ(browser->evaluate(text_of("paused")), step.paused_mark);
    if (std::string(step.what) == "danger") keep_screenshot("presenter-danger.png");
  }

  // The phone viewer shows the same stage.
  browser->navigate(url("viewer.html", view_token));
  // This page is opened after the steps are over, so it has to take the stage from the current
  // state, having seen none of the changes that led there.
  EXPECT_EQ(wait_for(colour_of("time", "color"), "\"rgb(192, 0, 0)\""), "\"rgb(192, 0, 0)\"");
  EXPECT_EQ(browser->evaluate(bar_share), "410");
  EXPECT_EQ(browser->evaluate(colour_of("bar", "backgroundColor")), "\"rgb(192, 0, 0)\"");
}

// A click travels from the page through the server to the Tk loop, where the timer acts on it, and
// the new state travels back. pump_until() watches the desktop end of that trip and wait_for() the
// page's end.
TEST_F(InBrowser, TheControllersButtonsWorkTheDesktopTimerAsItsKeysDo) {
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}});
  sharing->attach(t);
  browser->viewport(390, 844, true);  // a phone
  browser->navigate(url("controller.html", control_token));
  ASSERT_EQ(wait_for(text_of("time"), "\"05:00\""), "\"05:00\"");
  // The first event is showing, so there is nothing to go back to.
  EXPECT_EQ(browser->evaluate("document.getElementById('previous').disabled"), "true");
  // The click returns before the timer has acted, so a wait must follow before the result is
  // checked.
  auto click = [&](const std::string& id) { browser->evaluate("document.getElementById('" + id + "').click()"); };

  click("pause");
  EXPECT_TRUE(pump_until([&] { return t.pause_value; }, 10000ms));
  EXPECT_EQ(t.pause_button->cget("-text"), "RESUME");
  EXPECT_EQ(wait_for(text_of("pause"), "\"RESUME\""), "\"RESUME\"");
  EXPECT_EQ(wait_for(text_of("paused"), "\"PAUSED\""), "\"PAUSED\"");
  click("pause");
  EXPECT_TRUE(pump_until([&] { return !t.pause_value; }, 10000ms));
  EXPECT_EQ(wait_for(text_of("pause"), "\"PAUSE\""), "\"PAUSE\"");

  count_ticks(20);
  keep_screenshot("controller-phone.png");
  click("add");
  // time_given is in seconds: 5 minutes plus one is 360. Adding again after the subtraction leaves
  // 360 for the record checked at the end.
  EXPECT_TRUE(pump_until([&] { return t.time_given == 6 * 60; }, 10000ms));
  click("subtract");
  EXPECT_TRUE(pump_until([&] { return t.time_given == 5 * 60; }, 10000ms));
  click("add");
  EXPECT_TRUE(pump_until([&] { return t.time_given == 6 * 60; }, 10000ms));
  click("next-event");
  EXPECT_TRUE(pump_until([&] { return t.index == 1; }, 10000ms));
  EXPECT_EQ(wait_for(text_of("title"), "\"B\""), "\"B\"");
  // B is the last of the two events, so the page must switch the button off.
  EXPECT_EQ(wait_for("document.getElementById('next-event').disabled", "true"), "true");
  click("previous");
  EXPECT_TRUE(pump_until([&] { return t.index == 0; }, 10000ms));

  // As the keys leave it: A given 6 minutes; the start tick, the resume's and the 20 counted
  // (plus any Tk fired on its own while the page was asked).
  std::vector<AnalysisRecord> written = records();
  // Stops here when no record was written, since written[0] would then read past the end.
  ASSERT_GE(written.size(), 1u);
  EXPECT_EQ(written[0].title.display(), "A");
  EXPECT_EQ(written[0].time_given.display(), "360");
  EXPECT_GE(written[0].time_used.integer(), 22);
  EXPECT_EQ(written[0].extra_time.display(), "0");
}

// Today (by the system clock) at a local time of day.
tk::WallTime today_at(int hours, int minutes, int seconds = 0) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  parts.tm_hour = hours;
  parts.tm_min = minutes;
  parts.tm_sec = seconds;
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

// On the clock the pages show what the windows show: the pre-show's count under the schedule's
// title, then the event; on the controller a late hard start's warning in the standing's place.
TEST_F(InBrowser, ThePagesShowThePreShowAndALateHardStartAsTheWindowsDo) {
  clock.set_time_of_day(today_at(9, 59, 50));
  const Settings s;
  const std::vector<ScheduleEntry> schedule = schedule_of({{"Welcome", 1}, {"Lunch", 30}});
  timer = std::make_unique<TimerScreenOne>(
      schedule.front(), schedule, s.screen_width, s.screen_height, s.selected_theme, s.selected_font, s.selected_labels,
      s.selected_mode, s.time_up_text, s.timer_foreground, s.flash_time_up, s.time_up_sign, s.enable_sound,
      s.sound_begins_int, s.extend_screen, date, *store, *host, std::nullopt,
      ScheduleClock{10 * 60, std::nullopt, {std::nullopt, 10 * 60 + 1}});
  TimerScreenOne& t = *timer;
  sharing->attach(t);
  browser->viewport(1280, 720, false);
  browser->navigate(url("presenter.html", view_token));
  EXPECT_EQ(wait_for(text_of("time"), "\"Starts in 0:10\""), "\"Starts in 0:10\"");
  EXPECT_EQ(browser->evaluate(text_of("title")), "\"talks\"");
  EXPECT_EQ(browser->evaluate(text_of("next")), "\"NEXT: Welcome\"");
  EXPECT_EQ(browser->evaluate("document.body.classList.contains('waiting-start')"), "true");
  for (int i = 0; i < 10; ++i) {
    clock.advance();
    t.wait_tick();
  }
  EXPECT_EQ(wait_for(text_of("time"), "\"01:00\""), "\"01:00\"");
  EXPECT_EQ(browser->evaluate(text_of("title")), "\"Welcome\"");
  EXPECT_EQ(browser->evaluate("document.body.classList.contains('waiting-start')"), "false");

  browser->navigate(url("controller.html", control_token));
  count_ticks(60);
  overtime_ticks(1);  // 10:01:01, Welcome still running
  ASSERT_EQ(t.clock_warning(), "10:01 Lunch must start now");
  EXPECT_EQ(wait_for(text_of("standing"), "\"10:01 Lunch must start now\""), "\"10:01 Lunch must start now\"");
  EXPECT_EQ(browser->evaluate("document.body.classList.contains('clock-warning')"), "true");
  EXPECT_EQ(browser->evaluate(colour_of("standing", "backgroundColor")), "\"rgb(255, 165, 0)\"");
}

TEST_F(InBrowser, AControllerPageOpenedWithTheViewingLinkSaysItIsViewOnlyAndShowsNoControls) {
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}});
  sharing->attach(t);
  auto shown = [&](const std::string& id) {
    return browser->evaluate("getComputedStyle(document.getElementById('" + id + "')).display !== 'none'");
  };
  struct Case {
    const char* what;
    std::string token;
    const char* view_only;  // the line that says so is shown
    const char* controls;   // the buttons and the message form are shown
  } cases[] = {
      {"viewing link", view_token, "true", "false"},
      {"controller link", control_token, "false", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    browser->navigate("about:blank");  // a new page: a change of the fragment alone loads none
    browser->navigate(url("controller.html", c.token));
    ASSERT_EQ(wait_for(text_of("time"), "\"05:00\""), "\"05:00\"");
    EXPECT_EQ(wait_for(shown("view-only"), c.view_only), c.view_only);
    EXPECT_EQ(shown("buttons"), c.controls);
    EXPECT_EQ(shown("message-form"), c.controls);
    if (c.token == view_token) {
      EXPECT_EQ(browser->evaluate(text_of("view-only")),
                "\"View only: this link shows the timer but cannot control it. Open the controller link to "
                "control it.\"");
      keep_screenshot("controller-view-only.png");
    }
  }
}

TEST_F(InBrowser, HostileTitlesShowAsTheirLettersAndRunNothing) {
  // In turn: markup with an event handler, an attempt to close a script element, Tcl substitution
  // with an open brace and a trailing backslash, right-to-left text with direction controls, and a
  // title of 100,000 letters.
  const std::vector<std::string> titles{
      "<img src=x onerror=\"window.hacked=1\">",
      "</script><script>window.hacked=2</script>",
      "[exec touch hacked] $env(HOME) {unbalanced \\",
      "\u202Eمرحبا بالعالم\u202C and שלום",
      std::string(100000, 'W'),
  };
  std::vector<Entry> events;
  for (const std::string& title : titles) events.push_back({title, 5});
  TimerScreenOne& t = open(events);
  sharing->attach(t);
  browser->navigate(url("presenter.html", view_token));
  for (std::size_t i = 0; i < titles.size(); ++i) {
    // The first title is already showing after open(), so only later rounds move on.
    if (i > 0) t.next_event(t.increment);
    SCOPED_TRACE(titles[i].substr(0, 40));
    EXPECT_EQ(TimerScreenOne::event_title->get(), titles[i]);  // the window shows it as text too
    EXPECT_EQ(wait_for(text_of("title"), js_string(titles[i])), js_string(titles[i]));
    // The page's own scripts have a src, so an inline script or an image could only have come from
    // a title.
    EXPECT_EQ(browser->evaluate("document.querySelectorAll('img, script:not([src])').length"), "0");
    // No child elements means the title went in as one run of text; equal textContent alone would
    // not show that.
    EXPECT_EQ(browser->evaluate("document.getElementById('title').children.length"), "0");
    EXPECT_EQ(browser->evaluate("typeof window.hacked"), "\"undefined\"");
  }
}

TEST_F(InBrowser, AMessageFromTheControllerShowsAsItsLettersOnThePageAndTheWindows) {
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}});
  sharing->attach(t);
  browser->viewport(390, 844, true);  // a phone
  browser->navigate(url("controller.html", control_token));
  ASSERT_EQ(wait_for(text_of("time"), "\"05:00\""), "\"05:00\"");
  EXPECT_EQ(browser->evaluate("document.getElementById('message').hidden"), "true");
  auto send = [&](const std::string& text) {
    browser->evaluate("document.getElementById('message-text').value = " + js_string(text));
    browser->evaluate("document.getElementById('send-message').click()");
  };
  // One too long to show whole on the presentation window: the page says why it is not shown.
  send("Please wrap up now, the next speaker is waiting at the side of the stage");
  EXPECT_EQ(wait_for(text_of("refused"), "\"Too long to show whole on the presentation window\""),
            "\"Too long to show whole on the presentation window\"");
  EXPECT_EQ(browser->evaluate("document.getElementById('refused').hidden"), "false");
  EXPECT_FALSE(t.message->shown());
  keep_screenshot("controller-refused.png");

  const std::string hostile = "<img src=x onerror=\"hacked=1\">";
  send(hostile);
  EXPECT_TRUE(pump_until([&] { return t.message->text() == hostile; }, 10000ms));
  EXPECT_EQ(wait_for(text_of("message"), js_string(hostile)), js_string(hostile));
  EXPECT_EQ(browser->evaluate("document.getElementById('message').hidden"), "false");
  EXPECT_EQ(browser->evaluate("document.getElementById('message').children.length"), "0");
  EXPECT_EQ(browser->evaluate("document.querySelectorAll('img').length"), "0");
  EXPECT_EQ(browser->evaluate("typeof window.hacked"), "\"undefined\"");

  browser->evaluate("document.getElementById('clear-message').click()");
  EXPECT_TRUE(pump_until([&] { return !t.message->shown(); }, 10000ms));
  EXPECT_EQ(wait_for("document.getElementById('message').hidden", "true"), "true");
}

TEST_F(InBrowser, APageComesBackAfterTheServerRestarts) {
  TimerScreenOne& t = open({{"Talk", 5}});
  sharing->attach(t);
  browser->navigate(url("viewer.html", view_token));
  ASSERT_EQ(wait_for(text_of("time"), "\"05:00\""), "\"05:00\"");
  // Noted while the server still exists: the open page knows only this address.
  int port = server->port();

  sharing.reset();
  server.reset();
  EXPECT_EQ(wait_for("document.getElementById('connection').hidden", "false"), "false");
  count_ticks(3);  // the timer goes on without the server
  start_server(port);
  // The server may settle on another port when the one asked for is taken, and the page would then
  // have nothing to come back to, so the test stops here.
  ASSERT_EQ(server->port(), port);
  // The new sharing knows no timer until it is attached. The page is not loaded again: it must
  // reconnect by itself and show the three ticks it missed, 300 - 3 = 297 seconds.
  sharing->attach(t);
  EXPECT_EQ(wait_for(text_of("time"), "\"04:57\"", 20000ms), "\"04:57\"");
  EXPECT_EQ(wait_for("document.getElementById('connection').hidden", "true"), "true");
}

// The overlay for a video mixer: the time alone, in the time's colour, on a page that is
// transparent everywhere else; its text follows each second.
TEST_F(InBrowser, TheOverlayDrawsOnlyTheTimeOnATransparentPage) {
  TimerScreenOne& t = open({{"Keynote", 2}, {"Q&A", 3}});
  sharing->attach(t);
  browser->viewport(960, 400, false);
  browser->transparent_background();
  browser->navigate(url("overlay", view_token));
  ASSERT_EQ(wait_for(text_of("time"), "\"02:00\""), "\"02:00\"");
  EXPECT_EQ(browser->evaluate(colour_of("time", "color")), css_rgb(t.screentwo->time_label->cget("-foreground")));
  EXPECT_EQ(browser->evaluate("document.getElementById('title').hidden"), "true");  // asked for by ?title=1

  // The box of the time's text on the page, in pixels: left top right bottom.
  const std::string text_box =
      "(() => { const r = document.createRange(); r.selectNodeContents(document.getElementById('time'));"
      " const b = r.getBoundingClientRect();"
      " return [b.left, b.top, b.right, b.bottom].map(Math.round).join(' '); })()";
  std::string previous_png;
  for (const char* time : {"02:00", "01:59", "01:58", "01:57"}) {
    SCOPED_TRACE(time);
    if (std::string(time) != "02:00") count_ticks(1);
    t.end_loop();  // the ticks are the test's alone: none fires while the page is read
    ASSERT_EQ(wait_for(text_of("time"), js_string(time)), js_string(time));
    pump_for(100ms);  // the new text drawn
    const std::string png = (folder.path() / (std::string("overlay-") + time + ".png")).string();
    ASSERT_TRUE(browser->screenshot(png));
    std::string box = browser->evaluate(text_box);
    box = box.substr(1, box.size() - 2);
    std::istringstream numbers(box);
    int left = 0, top = 0, right = 0, bottom = 0;
    numbers >> left >> top >> right >> bottom;
    ASSERT_GT(right - left, 960 / 2);  // sized by the page's width
    const std::string image = interp().call({"image", "create", "photo", "-file", png});
    ASSERT_EQ(interp().call({"image", "width", image}), "960");
    int outside_drawn = 0, inside_drawn = 0, inside_time_colour = 0;
    for (int y = 0; y < 400; y += 2) {
      for (int x = 0; x < 960; x += 2) {
        const bool inside = x >= left - 1 && x <= right + 1 && y >= top - 1 && y <= bottom + 1;
        const bool transparent = interp().call({image, "transparency", "get", x, y}) == "1";
        if (!inside && !transparent) ++outside_drawn;
        if (inside && !transparent) {
          ++inside_drawn;
          if (interp().call({image, "get", x, y}) == "255 255 0") ++inside_time_colour;  // yellow
        }
      }
    }
    EXPECT_EQ(outside_drawn, 0);
    EXPECT_GT(inside_drawn, 100);
    EXPECT_GT(inside_time_colour, 50);
    interp().call({"image", "delete", image});
    // The picture changed with the time.
    std::ifstream in(png, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes, previous_png);
    previous_png = bytes;
  }
  keep_screenshot("overlay.png");

  // By its address, the title, the bar of the stages and the message too, in the time's colour.
  timer_look::Stages stages;
  stages.warning_at = 2 * 60;  // from the start: the time is orange
  t.show_stages(stages);
  t.message->show("Wrap up");
  sharing->shown_changed();
  browser->navigate("http://127.0.0.1:" + std::to_string(server->port()) + "/overlay?title=1&bar=1&message=1#" +
                    view_token);
  EXPECT_EQ(wait_for(text_of("message"), "\"Wrap up\""), "\"Wrap up\"");
  EXPECT_EQ(browser->evaluate(text_of("title")), "\"Keynote\"");
  EXPECT_EQ(browser->evaluate("document.getElementById('bar-track').hidden"), "false");
  const std::string orange = "\"rgb(255, 165, 0)\"";
  EXPECT_EQ(browser->evaluate(colour_of("time", "color")), orange);
  EXPECT_EQ(browser->evaluate(colour_of("title", "color")), orange);
  EXPECT_EQ(browser->evaluate(colour_of("bar", "backgroundColor")), orange);
  EXPECT_EQ(browser->evaluate(colour_of("bar-track", "backgroundColor")), "\"rgba(0, 0, 0, 0)\"");
  keep_screenshot("overlay-with-title.png");

  t.timer_destroy();
  EXPECT_EQ(wait_for(text_of("time"), "\"\""), "\"\"");  // no timer: nothing drawn
}

}  // namespace
}  // namespace kelvo::test
