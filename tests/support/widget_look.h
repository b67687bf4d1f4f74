// What a viewer sees of a window, read back from Tk's widget tree as plain values, so that a
// test can compare it with a table written out beside it.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "tk/widget.h"

namespace kelvo::test {

// A label: what it shows, in which font and colours, with which frame and packing.
struct LabelLook {
  std::string text;
  std::string family;
  int size = 0;  // the font's configured size; 0 while none was set
  std::string weight;
  std::string background;
  std::string foreground;
  std::string relief;
  int border = 0;
  // "-side top -fill both -expand 1 -padx 3 -pady 2" while packed, "" while not.
  std::string pack;
  bool operator==(const LabelLook&) const = default;
};
void PrintTo(const LabelLook& look, std::ostream* out);
LabelLook look_of(const tk::Widget& label);

// A button of a button bar, themed or classic: its caption, width, state and Tk class.
struct ButtonLook {
  std::string text;
  std::string width;  // "" when none was given
  std::string state;
  std::string widget_class;  // "TButton", "TMenubutton" (themed) or "Menubutton" (classic)
  bool operator==(const ButtonLook&) const = default;
};
void PrintTo(const ButtonLook& look, std::ostream* out);
ButtonLook button_look_of(tk::Interp& interp, const std::string& path);

// A menu: whether it has a tear-off entry, and each entry as "type label".
struct MenuLook {
  std::string tearoff;
  std::vector<std::string> entries;
  bool operator==(const MenuLook&) const = default;
};
void PrintTo(const MenuLook& look, std::ostream* out);
MenuLook menu_look_of(tk::Interp& interp, const std::string& path);

// The pack options that matter to the layout, in a fixed order ("" when not packed).
std::string pack_options(tk::Interp& interp, const std::string& path);
// The children of a window in their packing order.
std::vector<std::string> pack_order(tk::Interp& interp, const std::string& path);

// The font sizes written out for the width of the X screen the time label is on, as Tk reports
// it. A test gives its timer a main display width from another row, so a timer that sized its
// fonts from that figure instead of Tk's shows other sizes.
struct Screen {
  int tk_width;
  int time_size, title_size;
  int given_width, given_height;  // the screen_width and screen_height the host passes
};
// The row for the X screen the tests run on; throws when the table has none.
const Screen& this_screen(std::span<const Screen> screens);

}  // namespace kelvo::test
