// Named global Tcl variables, set and read without script. A variable outliving its
// interpreter (a static) makes no Tcl call when it goes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "kelvo_ui_export.h"
#include "tk/interp.h"

namespace kelvo::tk {

class KELVO_UI_EXPORT Variable {
 public:
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;
  ~Variable();
  const std::string& name() const { return name_; }

 protected:
  explicit Variable(Interp& interp);
  void set_obj(const Arg& value);
  std::string get_text() const;
  Interp& interp() const { return *interp_; }

 private:
  Interp* interp_;
  std::weak_ptr<void> alive_;
  std::string name_;
};

class KELVO_UI_EXPORT StringVar : public Variable {
 public:
  explicit StringVar(Interp& interp = Interp::current(), std::string_view value = {});
  void set(std::string_view value);
  std::string get() const;
};

class KELVO_UI_EXPORT IntVar : public Variable {
 public:
  explicit IntVar(Interp& interp = Interp::current(), int value = 0);
  void set(int value);
  int get() const;  // throws TclError when the value is not an integer
};

}  // namespace kelvo::tk
