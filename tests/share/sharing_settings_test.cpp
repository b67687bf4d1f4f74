// Sharing as the Settings tab sets it: off by default, the tokens kept in the store, the port
// shown, the links with their QR codes, and new links that retire the old ones.
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "app/qr_image.h"
#include "app/sharing.h"
#include "app/sharing_panel.h"
#include "tests/share/ws_client.h"
#include "tests/support/child_process.h"
#include "tests/support/store_files.h"
#include "tests/support/tk_environment.h"
#include "tk/toplevel.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

// Each test decides for itself when sharing starts: the members are optionals, SetUp() fills just
// the store and the page, and start() and open_panel() fill the rest. start() has to come before
// open_panel(), which dereferences sharing.
class SharingSettings : public TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    store.emplace((folder.path() / "kelvodb.db").string());
    page.emplace(interp());
  }
  // Goes from the dependent to what it was built on: the panel before the Sharing and the page,
  // the page before the base class takes down its part. A test may have left either optional
  // empty, and reset() then does nothing.
  void TearDown() override {
    panel.reset();
    sharing.reset();
    if (page && page->exists()) page->destroy();
    TkTest::TearDown();
  }
  // Reads the store afresh on each call, so a map kept from an earlier call is a snapshot to
  // compare with. If a setting had two rows, the later one would win.
  std::map<std::string, std::string> stored() {
    std::map<std::string, std::string> found;
    for (const SettingRecord& row : store->view_settings()) found[row.settings.display()] = row.settings_val.display();
    return found;
  }
  // A second call stands for a restart of the program: a new Sharing is built over the same store,
  // which stays open.
  app::Sharing& start() {
    sharing.emplace(*store, interp(), std::string(KELVO_RESOURCE_DIR) + "/share");
    return *sharing;
  }
  app::SharingPanel& open_panel() {
    panel.emplace(*page, 0, *sharing);
    return *panel;
  }
  // The status of the WebSocket handshake alone: 101 when the token is let in, 403 when it is
  // refused. The client is a temporary, so its connection closes before this returns.
  static int ws_status(int port, const std::string& token) {
    return WsClient(port, "/ws?token=" + token, "http://127.0.0.1:" + std::to_string(port)).status();
  }

  // Declared first so that it is destroyed last: the store's file lies in this folder, and the
  // store is closed by its destructor, not by TearDown().
  TempDir folder;
  std::optional<KelvoDb> store;
  std::optional<tk::Toplevel> page;
  std::optional<app::Sharing> sharing;
  std::optional<app::SharingPanel> panel;
};

TEST_F(SharingSettings, IsOffAtFirstWithNoPortOpenAndNothingStored) {
  app::Sharing& s = start();
  EXPECT_FALSE(s.on());
  // Counts the sockets of the whole test process, so this holds only while nothing else in it is
  // listening.
  EXPECT_TRUE(listening_ports_of_this_process().empty());
  EXPECT_TRUE(stored().empty());
  app::SharingPanel& p = open_panel();
  EXPECT_EQ(p.status(), "Off: no port is open.");
  EXPECT_TRUE(p.qr_images().empty());
  EXPECT_TRUE(p.links_shown().empty());
}

TEST_F(SharingSettings, TheTokensAreMadeWhenSharingFirstGoesOnAndKeptFromThenOn) {
  start();
  open_panel().choose("This computer only", std::to_string(app::DEFAULT_SHARE_PORT));
  std::map<std::string, std::string> settings = stored();
  // Asserted before the lookups below, since operator[] on a map would quietly add an empty string
  // for a missing name.
  ASSERT_EQ(settings.count("share_view_token"), 1u);
  ASSERT_EQ(settings.count("share_control_token"), 1u);
  EXPECT_EQ(settings["share_view_token"].size(), 32u);
  EXPECT_EQ(settings["share_control_token"].size(), 32u);
  EXPECT_NE(settings["share_view_token"], settings["share_control_token"]);
  // The same tokens next time: links given out keep working across restarts.
  std::string view = settings["share_view_token"];
  // The panel was built on this Sharing, so it goes first. The store is left alone, and the second
  // start() finds what the first run wrote.
  panel.reset();
  sharing.reset();
  start();
  EXPECT_EQ(stored()["share_view_token"], view);
}

TEST_F(SharingSettings, ThisComputerOnlyListensOnLoopbackAndShowsTheLinksWithQrCodes) {
  start();
  app::SharingPanel& p = open_panel();
  // A port in use: sharing takes a free one and says so.
  std::optional<TakenPort> taken(std::in_place);
  std::string taken_port = std::to_string(taken->port());

  p.choose("This computer only", taken_port);
  ASSERT_TRUE(sharing->on());
  int port = sharing->port();
  EXPECT_NE(std::to_string(port), taken_port);
  EXPECT_EQ(p.status(), "Sharing on this computer only on port " + std::to_string(port) + " (" + taken_port +
                            " was taken). The controller link can also run the timer.");
  taken.reset();

  std::map<std::string, std::string> settings = stored();
  EXPECT_EQ(settings["share_reach"], "This computer only");
  EXPECT_EQ(settings["share_port"], taken_port);
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(p.links_shown(), (std::vector<std::string>{base + "/presenter.html#" + settings["share_view_token"],
                                                       base + "/viewer.html#" + settings["share_view_token"],
                                                       base + "/controller.html#" + settings["share_control_token"],
                                                       base + "/overlay#" + settings["share_view_token"]}));
  ASSERT_EQ(p.qr_images().size(), 4u);
  for (const std::string& image : p.qr_images()) {
    EXPECT_EQ(interp().call({"image", "type", image}), "photo");
  }
  // The pages are there and the tokens open the WebSocket.
  EXPECT_EQ(http_request(port, "/presenter.html").status, 200);
  EXPECT_EQ(ws_status(port, settings["share_view_token"]), 101);

  p.choose("Off", taken_port);
  EXPECT_FALSE(sharing->on());
  EXPECT_TRUE(listening_ports_of_this_process().empty());
  EXPECT_TRUE(p.qr_images().empty());
  EXPECT_EQ(stored()["share_reach"], "Off");
}

// Each link whole on a line of its own, with a Copy button that puts it on the clipboard and a
// button that shows its code large in a window of its own.
TEST_F(SharingSettings, EachLinkIsShownWholeAndCopiedAndItsCodeShowsLargeOnItsOwn) {
  start();
  app::SharingPanel& p = open_panel();
  p.choose("This computer only", std::to_string(app::DEFAULT_SHARE_PORT));
  ASSERT_TRUE(sharing->on());
  interp().call({"update"});
  std::vector<std::string> widgets{page->path()};
  std::vector<std::string> addresses, copies, codes;
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    for (const std::string& child : interp().split_list(interp().call({"winfo", "children", widgets[i]}))) {
      widgets.push_back(child);
    }
    const std::string kind = interp().call({"winfo", "class", widgets[i]});
    if (kind == "TLabel" && interp().call({widgets[i], "cget", "-text"}).rfind("http://", 0) == 0) {
      addresses.push_back(interp().call({widgets[i], "cget", "-text"}));
    }
    if (kind == "TButton" && interp().call({widgets[i], "cget", "-text"}) == "Copy") copies.push_back(widgets[i]);
    if (kind == "TButton" && interp().call({widgets[i], "cget", "-text"}) == "QR code…") codes.push_back(widgets[i]);
  }
  EXPECT_EQ(addresses, p.links_shown());
  ASSERT_EQ(copies.size(), 4u);
  ASSERT_EQ(codes.size(), 4u);
  for (std::size_t i = 0; i < copies.size(); ++i) {
    interp().call({copies[i], "invoke"});
    EXPECT_EQ(interp().call({"clipboard", "get"}), p.links_shown()[i]);
    interp().call({codes[i], "invoke"});
    interp().call({"update"});
    // The code window: the image of this link, large enough to read from a few steps away.
    std::string window;
    std::vector<std::string> below{page->path()};
    for (std::size_t j = 0; j < below.size(); ++j) {
      for (const std::string& child : interp().split_list(interp().call({"winfo", "children", below[j]}))) {
        below.push_back(child);
        if (interp().call({"winfo", "toplevel", child}) == child) window = child;
      }
    }
    ASSERT_FALSE(window.empty()) << "no window for the code of " << p.links_shown()[i];
    EXPECT_GE(std::stoi(interp().call({"image", "width", p.qr_images()[i]})), 200);
    EXPECT_EQ(interp().call({"wm", "title", window}), sharing->links()[i].what);
  }
}

TEST_F(SharingSettings, NewLinksRetireTheOldTokens) {
  start();
  app::SharingPanel& p = open_panel();
  // 0 is just below the range: the choice is refused with a message and sharing stays off.
  p.choose("This computer only", "0");
  EXPECT_EQ(p.status(), "The port is a whole number from 1 to 65535.");
  EXPECT_FALSE(sharing->on());
  p.choose("This computer only", std::to_string(app::DEFAULT_SHARE_PORT));
  ASSERT_TRUE(sharing->on());
  std::map<std::string, std::string> before = stored();
  p.new_links();
  std::map<std::string, std::string> after = stored();
  EXPECT_NE(after["share_view_token"], before["share_view_token"]);
  EXPECT_NE(after["share_control_token"], before["share_control_token"]);
  // The server is still on here, so a 403 means that the token was refused, not that nobody
  // answered.
  EXPECT_EQ(ws_status(sharing->port(), before["share_view_token"]), 403);
  EXPECT_EQ(ws_status(sharing->port(), before["share_control_token"]), 403);
  EXPECT_EQ(ws_status(sharing->port(), after["share_control_token"]), 101);
  EXPECT_NE(p.status().find("New links made"), std::string::npos);
}

// The one web app whose pages may call the HTTP API from a browser: stored as its origin,
// told so in its answers (CORS), and no other site's page is.
TEST_F(SharingSettings, TheOriginEnteredMayCallTheApiAcrossOrigins) {
  start();
  app::SharingPanel& p = open_panel();
  p.choose("This computer only", std::to_string(app::DEFAULT_SHARE_PORT));
  ASSERT_TRUE(sharing->on());
  auto headers_for = [&](const std::string& origin) {
    return program_output({"curl", "-s", "-D", "-", "-o", "/dev/null", "-H", "Origin: " + origin, "-H",
                           "Authorization: Bearer " + stored()["share_view_token"],
                           "http://127.0.0.1:" + std::to_string(sharing->port()) + "/api/v1/state"});
  };
  EXPECT_NE(headers_for("https://deck.example:8443").find("403"), std::string::npos);

  p.choose_origin("https://Deck.example:8443/");
  EXPECT_EQ(stored()["share_api_origin"], "https://deck.example:8443");
  const std::string allowed = headers_for("https://deck.example:8443");
  EXPECT_NE(allowed.find(" 200"), std::string::npos) << allowed;
  EXPECT_NE(allowed.find("Access-Control-Allow-Origin: https://deck.example:8443"), std::string::npos);
  EXPECT_NE(headers_for("https://other.example").find("403"), std::string::npos);

  p.choose_origin("javascript:alert(1)");
  EXPECT_NE(p.status().find("Sharing was not changed"), std::string::npos) << p.status();
  EXPECT_EQ(stored()["share_api_origin"], "https://deck.example:8443");
  p.choose_origin("");
  EXPECT_EQ(stored()["share_api_origin"], "");
  EXPECT_NE(headers_for("https://deck.example:8443").find("403"), std::string::npos);
}

// What the HTTP API refused shows after the status line's words, its count and the last one's
// error, looked at again by the frame's own timer.
TEST_F(SharingSettings, TheStatusLineSaysWhatTheApiRefused) {
  start();
  app::SharingPanel& p = open_panel();
  p.choose("This computer only", std::to_string(app::DEFAULT_SHARE_PORT));
  ASSERT_TRUE(sharing->on());
  const std::string said = p.status();
  EXPECT_EQ(p.refusals_shown(), "");
  auto post_next = [&](const std::string& token) {
    return program_output({"curl", "-s", "-X", "POST", "-H", "Authorization: Bearer " + token,
                           "http://127.0.0.1:" + std::to_string(sharing->port()) + "/api/v1/next"});
  };
  post_next(stored()["share_view_token"]);
  const std::string one =
      "HTTP API: 1 request refused, the last: A viewing token may only read: commands need the control token.";
  EXPECT_TRUE(pump_until([&] { return p.refusals_shown() == one; }, 10s)) << p.refusals_shown();
  EXPECT_EQ(p.status(), said + " " + one);
  post_next("0123");
  const std::string two = "HTTP API: 2 requests refused, the last: Wrong token.";
  EXPECT_TRUE(pump_until([&] { return p.refusals_shown() == two; }, 10s)) << p.refusals_shown();
  EXPECT_EQ(p.status(), said + " " + two);
  // A new server counts from nothing.
  p.new_links();
  EXPECT_TRUE(pump_until([&] { return p.refusals_shown().empty(); }, 10s)) << p.refusals_shown();
}

TEST_F(SharingSettings, TheStoredChoiceAppliesAtStart) {
  // Both rows must be in the store before start(): building the Sharing is what reads them and
  // opens the port, with no panel involved.
  store->add_settings("share_reach", "This computer only");
  store->add_settings("share_port", "0");  // not a port: the default is asked for
  app::Sharing& s = start();
  EXPECT_TRUE(s.on());
  EXPECT_EQ(s.asked_port(), app::DEFAULT_SHARE_PORT);
  // Exactly one listener, compared with the port in use and not the one asked for, which another
  // program may hold.
  EXPECT_EQ(listening_ports_of_this_process(), std::vector<int>{s.port()});
}

TEST(QrCode, HasItsFinderPatternsAndAQuietZone) {
  std::vector<std::vector<bool>> modules =
      app::qr_modules("http://127.0.0.1:8391/presenter.html#00112233445566778899aabbccddeeff");
  // Checked first because the subtraction below is unsigned: a size under 21 would wrap round to a
  // huge number.
  ASSERT_GE(modules.size(), 21u);
  ASSERT_EQ((modules.size() - 21) % 4, 0u);  // a QR code is 21 + 4n modules wide
  // The three finder patterns: 7 dark modules across the top and down the side of each.
  std::size_t n = modules.size();
  // Row 0 and column 0 cover the top left pattern, row 0 from the right end the top right one, and
  // column 0 from the bottom the bottom left one. With n = 21, n - 1 - i runs from 20 down to 14.
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_TRUE(modules[0][i]);
    EXPECT_TRUE(modules[i][0]);
    EXPECT_TRUE(modules[0][n - 1 - i]);
    EXPECT_TRUE(modules[n - 1 - i][0]);
  }
  EXPECT_FALSE(modules[1][1]);  // the light ring inside
  EXPECT_FALSE(modules[7][7]);  // the separator

  std::string image = app::qr_photo(interp(), "http://127.0.0.1:8391/", 3);
  // Four light modules on either side make the 8, and each module is 3 pixels wide: 25 modules
  // would give (25 + 8) * 3 = 99 pixels. The first dark module therefore starts at pixel 4 * 3 =
  // 12.
  std::size_t side = (app::qr_modules("http://127.0.0.1:8391/").size() + 8) * 3;
  EXPECT_EQ(interp().call({"image", "width", image}), std::to_string(side));
  EXPECT_EQ(interp().call({image, "get", 0, 0}), "255 255 255");            // quiet zone
  EXPECT_EQ(interp().call({image, "get", 12, 12}), "0 0 0");                // the first finder module
  EXPECT_EQ(interp().call({image, "get", 12 + 3, 12 + 3}), "255 255 255");  // its light ring
  // A Tk image lives in the interpreter until it is deleted by name; the string going out of scope
  // would not free it.
  interp().call({"image", "delete", image});
}

}  // namespace
}  // namespace kelvo::test
