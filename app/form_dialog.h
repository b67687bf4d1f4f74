// A small modal form (a schedule's name, an event's title and minutes): Return accepts,
// Escape cancels, and a refused input is explained inside the dialog, which stays open.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ttk.h"
#include "tk/toplevel.h"
#include "tk/variable.h"

namespace kelvo::app {

struct FormField {
  enum class Kind { text, minutes, choice };  // choice: an editable list of names
  FormField(std::string label_text, std::string initial, Kind field_kind = Kind::text,
            std::vector<std::string> offered = {})
      : label(std::move(label_text)), value(std::move(initial)), kind(field_kind), choices(std::move(offered)) {}
  std::string label;
  std::string value;
  Kind kind = Kind::text;
  std::vector<std::string> choices;
};

class FormDialog {
 public:
  // accept gets the values in field order and returns the message to show when it refuses
  // them (empty: done, the dialog closes). closed runs once the dialog is gone, either way.
  using Accept = std::function<std::string(const std::vector<std::string>& values)>;
  FormDialog(tk::Toplevel& owner, const std::string& title, const std::string& intro, std::vector<FormField> fields,
             const std::string& ok_text, Accept accept, std::function<void()> closed);
  ~FormDialog();
  FormDialog(const FormDialog&) = delete;
  FormDialog& operator=(const FormDialog&) = delete;

  // The same as the keys and buttons do (for tests and callers).
  void set_value(std::size_t field, const std::string& value);
  std::string value(std::size_t field) const;
  void ok();
  void cancel();
  std::string problem() const;  // the message shown, or ""
  tk::Toplevel& window() { return window_; }

 private:
  void close();

  tk::Toplevel window_;
  std::vector<std::unique_ptr<tk::StringVar>> values_;
  std::unique_ptr<tk::StringVar> problem_;
  Accept accept_;
  std::function<void()> closed_;
  std::string owner_;
  std::string previous_focus_;
  bool open_ = true;
};

}  // namespace kelvo::app
