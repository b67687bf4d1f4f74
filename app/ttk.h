// The themed widgets the main window needs beyond the Tk layer's, as handles on path names
// like tk::Widget. Data goes in as option values and list elements, never as script.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tk/widget.h"

namespace kelvo::app {

// A Tcl list of these words, quoted by Tcl itself, for options that take a list.
std::string tcl_list(tk::Interp& interp, const std::vector<std::string>& words);

// Any widget made by its creating command ("ttk::label", "ttk::entry", ...).
class Themed : public tk::Widget {
 public:
  Themed(const tk::Widget& parent, std::string_view creator, tk::Options options = {});
  // Grids this widget (words are grid's options).
  void grid(tk::Options options);
  // Sets a command option (-command, -postcommand, ...) to fn; released with the widget.
  void on(std::string_view option, std::function<void()> fn);
  void state(std::string_view flags);  // ttk's "state": "disabled", "!disabled", ...
  bool instate(std::string_view flags);
};

class Entry : public Themed {
 public:
  Entry(const tk::Widget& parent, tk::Options options = {}) : Themed(parent, "ttk::entry", options) {}
  void select_all();
};

class Treeview : public Themed {
 public:
  Treeview(const tk::Widget& parent, tk::Options options = {}) : Themed(parent, "ttk::treeview", options) {}
  void heading(std::string_view column, tk::Options options);
  void column(std::string_view column, tk::Options options);
  void clear();
  void insert(const std::string& id, const std::vector<std::string>& values);
  std::vector<std::string> items();
  std::vector<std::string> values(const std::string& id);
  std::vector<std::string> selection();
  // Selects one item, gives it the keyboard cursor and scrolls it into view.
  void select(const std::string& id);
  bool exists_item(const std::string& id);
};

class Notebook : public Themed {
 public:
  Notebook(const tk::Widget& parent, tk::Options options = {}) : Themed(parent, "ttk::notebook", options) {}
  void add(const tk::Widget& page, tk::Options options);
  // Places a page before the one at index ("Analysis" goes between "Schedules" and "Settings").
  void insert(int index, const tk::Widget& page, tk::Options options);
  void select(const tk::Widget& page);
  std::string selected();  // the path of the page shown
};

}  // namespace kelvo::app
