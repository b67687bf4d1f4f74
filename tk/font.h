// A named Tk font, shared by every widget that names it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "kelvo_ui_export.h"
#include "tk/interp.h"

namespace kelvo::tk {

class KELVO_UI_EXPORT Font {
 public:
  explicit Font(std::string_view family, Interp& interp = Interp::current());
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  ~Font();

  const std::string& name() const { return name_; }
  std::string family() const;
  void size(int points);
  int size() const;         // the configured size; 0 when none was set
  int actual_size() const;  // what Tk resolved
  void weight(std::string_view weight);

 private:
  Interp* interp_;
  std::weak_ptr<void> alive_;
  std::string name_;
};

}  // namespace kelvo::tk
