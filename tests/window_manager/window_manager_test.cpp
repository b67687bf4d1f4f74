/*
 * Checks the window manager helpers on a live X display. Window states are pumped for, since a
 * request returns before the window manager has acted on it. Icon loading is observed through Tk's
 * list of images, and the quit key is followed from a key press through the binding to the host.
 */
#include "platform/window_manager.h"

#include <gtest/gtest.h>

#include "tests/support/recording_host.h"
#include "tests/support/tk_environment.h"

namespace kelvo::platform {
namespace {

using test::interp;

class WindowManager : public test::TkTest {};

TEST_F(WindowManager, ZoomUsesTheX11AttributeAndTheWindowManagerHonoursIt) {
  tk::Toplevel window;
  window.geometry("200x100+0+0");
  zoom(window);
  // The window manager confirms the state asynchronously.
  EXPECT_TRUE(test::pump_until([&] { return is_zoomed(window); }));
  // The state flag alone does not show that the window grew. It started 200 pixels wide, so a
  // mapped window of more than 1000 must have been resized, which needs a screen wider than that.
  ASSERT_TRUE(test::pump_until([&] {
    return window.winfo_ismapped() && std::stoi(interp().call({"winfo", "width", window.path()})) > 1000;
  }));
}

TEST_F(WindowManager, TheIconComesFromThePngBesideTheAppleIconFile) {
  tk::Toplevel window;
  std::size_t images_before = interp().split_list(interp().call({"image", "names"})).size();
  set_icon(window, "icon.icns");
  std::vector<std::string> images = interp().split_list(interp().call({"image", "names"}));
  // At most one image may be new; none is new if the same photo was loaded earlier in the process.
  ASSERT_LE(images.size(), images_before + 1);
  bool found = false;
  for (const std::string& image : images) found |= interp().call({"image", "width", image}) == "256";
  EXPECT_TRUE(found);
  // A second window shares the same photo.
  tk::Toplevel other;
  set_icon(other, "icon.icns");
  EXPECT_EQ(interp().split_list(interp().call({"image", "names"})).size(), images.size());
}

TEST_F(WindowManager, AMissingIconFileLeavesTheWindowWithoutAnIcon) {
  tk::Toplevel window;
  const std::string images = interp().call({"image", "names"});
  EXPECT_FALSE(set_icon(window, "no_such_icon.icns"));
  EXPECT_EQ(interp().call({"image", "names"}), images);
}

TEST_F(WindowManager, ControlQIsTheQuitKeyOnX11) {
  // Tk tells the keysyms q and Q apart, and Caps Lock or Shift yields the second, so both are
  // listed.
  EXPECT_EQ(quit_sequences(interp()), (std::vector<std::string>{"<Control-q>", "<Control-Q>"}));
}

TEST_F(WindowManager, RecordingHostSeesTheQuitKeyThroughTheXServer) {
  test::RecordingHost host;
  host.window1().geometry("300x200+50+50");
  for (const std::string& sequence : quit_sequences(interp())) {
    host.window1().bind(sequence, [&](const tk::Event& e) { host.destroy_window1(&e); });
  }
  test::press_keys_in_window("Kelvo", {"ctrl+q"});
  // Both sequences are bound, yet one press may reach the host only once. The assertion also
  // guards the access to calls()[0] below.
  ASSERT_EQ(host.count("destroy_window1"), 1u);
  EXPECT_EQ(host.calls()[0].value, "q");
}

}  // namespace
}  // namespace kelvo::platform
