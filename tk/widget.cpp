/*
 * Turns C++ calls on a widget into Tcl commands, each built as a list of words and run by the
 * interpreter. A handle holds an interpreter pointer and a Tk path; children get their path from
 * the interpreter's child_path, run their creating command once, and are then addressed by that
 * path. C++ callbacks are registered as Tcl commands first, and the resulting name is what Tk
 * receives as -command.
 */
#include "tk/widget.h"

#include "tk/variable.h"

namespace kelvo::tk {

namespace {

// Name and value go in as two separate words, in the caller's order; Tk applies options left to
// right, so a repeated option ends with its last value.
void append_options(std::vector<Arg>& words, Options options) {
  for (const auto& [name, value] : options) {
    words.emplace_back(name);
    words.push_back(value);
  }
}

}  // namespace

Widget::Widget(Interp& interp, std::string path, std::string_view creator, Options options)
    : interp_(&interp), path_(std::move(path)) {
  // The parameter path was moved from in the initializer list, so the word has to come from path_.
  std::vector<Arg> words{Arg(creator), Arg(path_)};
  append_options(words, options);
  interp_->call(words);
}

std::string Widget::command_for(std::function<void()> fn) {
  std::string name = interp_->create_command([fn = std::move(fn)](const std::vector<std::string>&) {
    fn();
    return std::string();
  });
  // Tying the name to path_ makes the command live as long as the window, not as long as this C++
  // handle.
  interp_->tie_to_window(path_, name);
  return name;
}

void Widget::configure(Options options) {
  std::vector<Arg> words{Arg(path_), Arg("configure")};
  append_options(words, options);
  interp_->call(words);
}

std::string Widget::cget(std::string_view option) const { return interp_->call({path_, "cget", option}); }

void Widget::pack(Options options) {
  std::vector<Arg> words{Arg("pack"), Arg(path_)};
  append_options(words, options);
  interp_->call(words);
}

void Widget::pack_forget() { interp_->call({"pack", "forget", path_}); }
std::string Widget::manager() const { return interp_->call({"winfo", "manager", path_}); }

void Widget::focus() { interp_->call({"focus", path_}); }
std::string Widget::focus_get() const { return interp_->call({"focus", "-displayof", path_}); }
void Widget::update_idletasks() { interp_->update_idletasks(); }

int Widget::winfo_screenwidth() const { return std::stoi(interp_->call({"winfo", "screenwidth", path_})); }
int Widget::winfo_screenheight() const { return std::stoi(interp_->call({"winfo", "screenheight", path_})); }
bool Widget::winfo_ismapped() const { return interp_->call({"winfo", "ismapped", path_}) == "1"; }
// Unlike the other winfo queries here, this one can be asked about a destroyed window: Tk answers
// 0 instead of raising an error.
bool Widget::exists() const { return interp_->call({"winfo", "exists", path_}) == "1"; }
void Widget::destroy() { interp_->call({"destroy", path_}); }

std::string Widget::bind(std::string_view sequence, std::function<void(const Event&)> fn, bool add, bool stop) {
  return interp_->bind(path_, sequence, std::move(fn), add, stop);
}

void Widget::unbind(std::string_view sequence, const std::string& id) { interp_->unbind(path_, sequence, id); }

Label::Label(const Widget& parent, Options options)
    : Widget(parent.interp(), parent.interp().child_path(parent.path(), "label"), "label", options) {}

Frame::Frame(const Widget& parent, Options options)
    : Widget(parent.interp(), parent.interp().child_path(parent.path(), "frame"), "ttk::frame", options) {}

Button::Button(const Widget& parent, std::function<void()> command, Options options)
    : Widget(parent.interp(), parent.interp().child_path(parent.path(), "button"), "ttk::button", options) {
  // Set after the base constructor because command_for needs path_; it also replaces any -command
  // given in options.
  configure({{"-command", command_for(std::move(command))}});
}

void Button::invoke() { interp().call({path(), "invoke"}); }

Menu::Menu(const Widget& parent, Options options)
    : Widget(parent.interp(), parent.interp().child_path(parent.path(), "menu"), "menu", options) {}

Menu Menu::existing(Interp& interp, std::string path) { return Menu(Existing{}, interp, std::move(path)); }

// Tk stores value in the named variable when the entry is chosen, so entries sharing a variable
// form one group. The command is tied to the menu, not to the entry.
void Menu::add_radiobutton(std::string_view label, const IntVar& variable, int value, std::function<void()> command) {
  interp().call({path(), "add", "radiobutton", "-label", label, "-variable", variable.name(), "-value", value,
                 "-command", command_for(std::move(command))});
}

void Menu::add_command(std::string_view label, std::function<void()> command) {
  interp().call({path(), "add", "command", "-label", label, "-command", command_for(std::move(command))});
}

// Tk reports the last index, or "none" for an empty menu, and counts the tear-off line as entry 0.
// With a tear-off and three entries, "3" gives 4, then 3.
int Menu::entry_count() const {
  std::string last = interp().call({path(), "index", "end"});
  if (last == "none") return 0;
  int count = std::stoi(last) + 1;
  if (cget("-tearoff") == "1") --count;
  return count;
}

std::string Menu::entry_cget(int index, std::string_view option) const {
  if (cget("-tearoff") == "1") ++index;
  return interp().call({path(), "entrycget", index, option});
}

// index counts from 0 without the tear-off line; unshifted, 0 would tear the menu off instead of
// running its first entry.
void Menu::invoke(int index) {
  if (cget("-tearoff") == "1") ++index;
  interp().call({path(), "invoke", index});
}

Menubutton::Menubutton(const Widget& parent, Options options)
    : Widget(parent.interp(), parent.interp().child_path(parent.path(), "menubutton"), "ttk::menubutton", options) {}

// The two-argument base constructor only records the path, since tk_optionMenu creates the window
// itself. It requires at least one value, so values must not be empty.
OptionMenu::OptionMenu(const Widget& parent, const StringVar& variable, const std::vector<std::string>& values)
    : Widget(parent.interp(), parent.interp().child_path(parent.path(), "optionmenu")) {
  std::vector<Arg> words{Arg("tk_optionMenu"), Arg(path()), Arg(variable.name())};
  for (const std::string& v : values) words.emplace_back(v);
  interp().call(words);
}

Menu OptionMenu::menu() const { return Menu::existing(interp(), cget("-menu")); }

}  // namespace kelvo::tk
