/*
 * Builds a Tcl command from a widget's path, a subcommand and its arguments, and runs it in the
 * widget's interpreter. The classes add no fields of their own, so queries such as items() and
 * selection() ask Tk each time. Lists go in through tcl_list() and come back through split_list(),
 * which keeps an element with blanks whole.
 */
#include "app/ttk.h"

namespace kelvo::app {

// Runs Tcl's own list command: the words "Opening talk" and "Questions" come back as "{Opening
// talk} Questions".
std::string tcl_list(tk::Interp& interp, const std::vector<std::string>& words) {
  std::vector<tk::Arg> call{tk::Arg("list")};
  for (const std::string& w : words) call.emplace_back(w);
  return interp.call(call);
}

namespace {

// Flattens the options behind the given words: {"-row", 0} adds the two words "-row" and 0.
std::vector<tk::Arg> with_options(std::vector<tk::Arg> words, tk::Options options) {
  for (const auto& [name, value] : options) {
    words.emplace_back(name);
    words.push_back(value);
  }
  return words;
}

std::string kind_of(std::string_view creator) {
  // Takes what follows the last colon, so "ttk::label" gives "label"; a name without a colon is
  // used whole. The result goes into the new widget's path.
  std::string_view kind = creator.substr(creator.rfind(':') == std::string_view::npos ? 0 : creator.rfind(':') + 1);
  return std::string(kind);
}

}  // namespace

Themed::Themed(const tk::Widget& parent, std::string_view creator, tk::Options options)
    : tk::Widget(parent.interp(), parent.interp().child_path(parent.path(), kind_of(creator)), creator, options) {}

void Themed::grid(tk::Options options) { interp().call(with_options({tk::Arg("grid"), tk::Arg(path())}, options)); }

void Themed::on(std::string_view option, std::function<void()> fn) {
  configure({{option, command_for(std::move(fn))}});
}

void Themed::state(std::string_view flags) { interp().call({path(), "state", flags}); }
bool Themed::instate(std::string_view flags) { return interp().call({path(), "instate", flags}) == "1"; }

void Entry::select_all() {
  // With everything selected, the next character typed replaces the old text.
  interp().call({path(), "selection", "range", 0, "end"});
  interp().call({path(), "icursor", "end"});
}

void Treeview::heading(std::string_view column_id, tk::Options options) {
  interp().call(with_options({tk::Arg(path()), tk::Arg("heading"), tk::Arg(column_id)}, options));
}

void Treeview::column(std::string_view column_id, tk::Options options) {
  interp().call(with_options({tk::Arg(path()), tk::Arg("column"), tk::Arg(column_id)}, options));
}

void Treeview::clear() {
  // The empty item name is the tree's invisible root, so this lists the top-level rows; deleting
  // them takes their descendants along. The reply is already a Tcl list and is passed on as the
  // single argument delete expects.
  std::string children = interp().call({path(), "children", ""});
  if (!children.empty()) interp().call({path(), "delete", children});
}

void Treeview::insert(const std::string& id, const std::vector<std::string>& row) {
  // The caller's id becomes the item's name, which select() and values() take later. It must be
  // new to the tree: Tk raises an error for one already present. The row's values fill the columns
  // in order.
  interp().call({path(), "insert", "", "end", "-id", id, "-values", tcl_list(interp(), row)});
}

std::vector<std::string> Treeview::items() { return interp().split_list(interp().call({path(), "children", ""})); }

std::vector<std::string> Treeview::values(const std::string& id) {
  return interp().split_list(interp().call({path(), "item", id, "-values"}));
}

std::vector<std::string> Treeview::selection() { return interp().split_list(interp().call({path(), "selection"})); }

void Treeview::select(const std::string& id) {
  // "selection set" reads its argument as a list of items, so the id is wrapped to stay one item
  // even with blanks in it; focus and see take the bare id.
  interp().call({path(), "selection", "set", tcl_list(interp(), {id})});
  interp().call({path(), "focus", id});
  interp().call({path(), "see", id});
}

bool Treeview::exists_item(const std::string& id) { return interp().call({path(), "exists", id}) == "1"; }

void Notebook::add(const tk::Widget& page, tk::Options options) {
  interp().call(with_options({tk::Arg(path()), tk::Arg("add"), tk::Arg(page.path())}, options));
}

void Notebook::insert(int index, const tk::Widget& page, tk::Options options) {
  interp().call(with_options({tk::Arg(path()), tk::Arg("insert"), tk::Arg(index), tk::Arg(page.path())}, options));
}

void Notebook::select(const tk::Widget& page) { interp().call({path(), "select", page.path()}); }
std::string Notebook::selected() { return interp().call({path(), "select"}); }

}  // namespace kelvo::app
