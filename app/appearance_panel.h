// The Settings tab's Appearance entry: System, Light or Dark for every window but the timers.
// A choice shows and is stored at once, apart from the timers' settings and their Save.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/appearance.h"
#include "app/ttk.h"
#include "tk/variable.h"

namespace kelvo::app {

class AppearancePanel {
 public:
  // write runs a store change and reports a failure itself; false when it failed.
  using StoreWrite = std::function<bool(const std::string& what, const std::function<void()>& change)>;
  // Grids the entry into page at this row, at the right of the second column (the row of the
  // timers' Save button: the entry is as short as a button).
  AppearancePanel(const tk::Widget& page, int row, Appearance& appearance, KelvoDb& store, StoreWrite write);
  AppearancePanel(const AppearancePanel&) = delete;
  AppearancePanel& operator=(const AppearancePanel&) = delete;

  void choose(const std::string& choice);  // as the list does
  std::string shown() const { return choice_->get(); }
  const std::string& combobox() const { return combobox_; }

 private:
  Appearance& appearance_;
  KelvoDb& store_;
  StoreWrite write_;
  std::unique_ptr<tk::StringVar> choice_;
  std::unique_ptr<Themed> frame_;
  std::string combobox_;
};

}  // namespace kelvo::app
