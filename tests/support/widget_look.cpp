/*
 * Reads widgets back from Tk into plain structs of strings and numbers, so a test can compare a
 * whole look at once. Each reader queries the live widget when called, and the result does not
 * follow later changes. The PrintTo overloads are found by GoogleTest through the struct's
 * namespace and make a failed comparison readable.
 */
#include "tests/support/widget_look.h"

#include <stdexcept>
#include <string>

#include <map>

#include "tk/interp.h"

namespace kelvo::test {

std::string pack_options(tk::Interp& interp, const std::string& path) {
  // "pack info" raises an error for a window that pack does not manage, so such a window gives an
  // empty string.
  if (interp.call({"winfo", "manager", path}) != "pack") return {};
  std::vector<std::string> info = interp.split_list(interp.call({"pack", "info", path}));
  std::map<std::string, std::string> option;
  // The list alternates names and values; the bound i + 1 keeps a lone last name from reading past
  // the end.
  for (std::size_t i = 0; i + 1 < info.size(); i += 2) option[info[i]] = info[i + 1];
  std::string out;
  // A fixed order makes the strings comparable whatever order Tk reports, and options left out
  // here, such as -anchor, do not affect a comparison. A result looks like "-side top -fill x
  // -expand 0 -padx 0 -pady 5".
  for (const char* name : {"-side", "-fill", "-expand", "-padx", "-pady"}) {
    out += (out.empty() ? "" : " ") + std::string(name) + " " + option[name];
  }
  return out;
}

std::vector<std::string> pack_order(tk::Interp& interp, const std::string& path) {
  return interp.split_list(interp.call({"pack", "slaves", path}));
}

LabelLook look_of(const tk::Widget& label) {
  tk::Interp& in = label.interp();
  LabelLook look;
  std::string variable = label.cget("-textvariable");
  // With a -textvariable the text shown is the variable's value, so that is read from the global
  // variable.
  look.text = variable.empty() ? label.cget("-text") : in.call({"set", variable});
  std::string font = label.cget("-font");
  // "font configure" accepts named fonts only, so the label's -font must be a font name and not a
  // description such as "Helvetica 12".
  look.family = in.call({"font", "configure", font, "-family"});
  look.size = std::stoi(in.call({"font", "configure", font, "-size"}));
  look.weight = in.call({"font", "configure", font, "-weight"});
  look.background = label.cget("-background");
  look.foreground = label.cget("-foreground");
  look.relief = label.cget("-relief");
  look.border = std::stoi(label.cget("-borderwidth"));
  look.pack = pack_options(in, label.path());
  return look;
}

void PrintTo(const LabelLook& l, std::ostream* out) {
  *out << "{\"" << l.text << "\" " << l.family << " " << l.size << " " << l.weight << ", " << l.foreground << " on "
       << l.background << ", " << l.relief << " " << l.border << ", pack \"" << l.pack << "\"}";
}

ButtonLook button_look_of(tk::Interp& interp, const std::string& path) {
  ButtonLook look;
  std::string variable = interp.call({path, "cget", "-textvariable"});
  look.text = variable.empty() ? interp.call({path, "cget", "-text"}) : interp.call({"set", variable});
  look.width = interp.call({path, "cget", "-width"});
  look.state = interp.call({path, "cget", "-state"});
  look.widget_class = interp.call({"winfo", "class", path});
  return look;
}

void PrintTo(const ButtonLook& b, std::ostream* out) {
  *out << "{\"" << b.text << "\" width \"" << b.width << "\" " << b.state << " " << b.widget_class << "}";
}

MenuLook menu_look_of(tk::Interp& interp, const std::string& path) {
  MenuLook look;
  look.tearoff = interp.call({path, "cget", "-tearoff"});
  std::string last = interp.call({path, "index", "end"});
  // Tk answers "none" for the last index of an empty menu, which std::stoi could not parse.
  if (last == "none") return look;
  // "end" is the index of the last entry, not a count, hence <=: an answer of 2 means three
  // entries.
  for (int i = 0; i <= std::stoi(last); ++i) {
    std::string type = interp.call({path, "type", i});
    // These two types have no -label option, and asking for it would be an error. A command
    // labelled Open becomes "command Open", a separator just "separator".
    std::string label = type == "tearoff" || type == "separator" ? "" : interp.call({path, "entrycget", i, "-label"});
    look.entries.push_back(type + (label.empty() ? "" : " " + label));
  }
  return look;
}

void PrintTo(const MenuLook& m, std::ostream* out) {
  *out << "{tearoff " << m.tearoff << ":";
  for (const std::string& e : m.entries) *out << " [" << e << "]";
  *out << "}";
}

// The result refers into the caller's span, so the array behind it must outlive its use. The first
// entry of matching width wins; height is not compared.
const Screen& this_screen(std::span<const Screen> screens) {
  const int width = std::stoi(tk::Interp::current().call({"winfo", "screenwidth", "."}));
  for (const Screen& s : screens) {
    if (s.tk_width == width) return s;
  }
  throw std::runtime_error("no sizes written out for a screen " + std::to_string(width) + " pixels wide");
}

}  // namespace kelvo::test
