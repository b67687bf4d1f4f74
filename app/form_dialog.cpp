/*
 * Builds a modal window from a list of fields and reports how it ended through callbacks. The
 * constructor lays everything out while the window is hidden, then places it, shows it and tries
 * to grab the input. ok() passes the texts to accept_ and goes on only when the answer is empty,
 * while cancel() skips that question; both end in close(), which destroys the window, returns the
 * keyboard focus and runs closed_. The flag open_ ties these together, so that whatever arrives
 * after the end has no effect.
 */
#include "app/form_dialog.h"

#include "app/theme.h"

namespace kelvo::app {

// Returns as soon as the dialog is shown, without waiting for an answer: accept and closed are
// called later, from the event loop. The callbacks capture this, so the object has to stay where
// it is while the window exists.
FormDialog::FormDialog(tk::Toplevel& owner, const std::string& title, const std::string& intro,
                       std::vector<FormField> fields, const std::string& ok_text, Accept accept,
                       std::function<void()> closed)
    : window_(owner.interp()),
      problem_(std::make_unique<tk::StringVar>(owner.interp())),
      accept_(std::move(accept)),
      closed_(std::move(closed)),
      owner_(owner.path()) {
  tk::Interp& interp = owner.interp();
  // Asked before the dialog takes the focus, for close() to restore; Tk answers "" when no widget
  // of the application has it.
  previous_focus_ = interp.call({"focus"});
  window_.withdraw();  // placed and shown once its size is known
  window_.title(title);
  interp.call({"wm", "transient", window_.path(), owner.path()});
  Themed body(window_, "ttk::frame", {{"-padding", "9p"}});
  body.pack({{"-fill", "both"}, {"-expand", 1}});
  int row = 0;
  if (!intro.empty()) {
    Themed text(body, "ttk::label", {{"-text", intro}, {"-wraplength", 360}, {"-justify", "left"}});
    text.grid({{"-row", row++}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "w"}, {"-pady", "0 6p"}});
  }
  std::string first_input;
  for (const FormField& field : fields) {
    auto variable = std::make_unique<tk::StringVar>(interp, field.value);
    Themed label(body, "ttk::label", {{"-text", field.label}});
    label.grid({{"-row", row}, {"-column", 0}, {"-sticky", "w"}, {"-padx", "0 6p"}, {"-pady", "2.25p"}});
    std::string input;
    if (field.kind == FormField::Kind::minutes) {
      // The range bounds the arrows only. Typed text is not held to it and reaches accept_ as it
      // stands, so accept_ has to check the minutes.
      Themed spin(body, "ttk::spinbox",
                  {{"-from", 0}, {"-to", 999}, {"-increment", 1}, {"-width", 8}, {"-textvariable", variable->name()}});
      spin.grid({{"-row", row}, {"-column", 1}, {"-sticky", "w"}, {"-pady", "2.25p"}});
      input = spin.path();
    } else if (field.kind == FormField::Kind::choice) {
      Themed combo(body, "ttk::combobox",
                   {{"-values", tcl_list(interp, field.choices)}, {"-width", 32}, {"-textvariable", variable->name()}});
      combo.grid({{"-row", row}, {"-column", 1}, {"-sticky", "we"}, {"-pady", "2.25p"}});
      input = combo.path();
    } else {
      Entry entry(body, {{"-width", 34}, {"-textvariable", variable->name()}});
      entry.grid({{"-row", row}, {"-column", 1}, {"-sticky", "we"}, {"-pady", "2.25p"}});
      input = entry.path();
    }
    if (first_input.empty()) first_input = input;
    // The input knows its variable only by name, so the variable must live as long as the dialog.
    // Its index here is the field's index, which value(), set_value() and the order given to
    // accept_ depend on.
    values_.push_back(std::move(variable));
    ++row;
  }
  Themed problem(body, "ttk::label",
                 {{"-textvariable", problem_->name()}, {"-style", problem_style}, {"-wraplength", 360}});
  problem.grid({{"-row", row++}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "w"}, {"-pady", "4.5p 0"}});
  Themed buttons(body, "ttk::frame");
  buttons.grid({{"-row", row}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "e"}, {"-pady", "7.5p 0"}});
  tk::Button cancel_button(buttons, [this] { cancel(); }, {{"-text", "Cancel"}});
  tk::Button ok_button(buttons, [this] { ok(); }, {{"-text", ok_text}, {"-default", "active"}});
  // Packed from the right, so the first one packed ends up outermost: OK at the edge, Cancel to
  // its left.
  ok_button.pack({{"-side", "right"}});
  cancel_button.pack({{"-side", "right"}, {"-padx", "0 4.5p"}});
  interp.call({"grid", "columnconfigure", body.path(), 1, "-weight", 1});

  window_.bind("<Return>", [this](const tk::Event&) { ok(); });
  window_.bind("<KP_Enter>", [this](const tk::Event&) { ok(); });
  window_.bind("<Escape>", [this](const tk::Event&) { cancel(); });
  window_.protocol("WM_DELETE_WINDOW", [this] { cancel(); });

  // Centred over the main window, then shown; the owner takes no input meanwhile.
  interp.update_idletasks();
  // The requested size, because a window that has not been shown yet has no real one.
  int width = std::stoi(interp.call({"winfo", "reqwidth", window_.path()}));
  int height = std::stoi(interp.call({"winfo", "reqheight", window_.path()}));
  int x = std::stoi(interp.call({"winfo", "rootx", owner.path()})) +
          (std::stoi(interp.call({"winfo", "width", owner.path()})) - width) / 2;
  // A third of the spare height rather than half puts the dialog above the middle: an owner at 50
  // and 600 high with a dialog 300 high gives 50 + 300 / 3 = 150.
  int y = std::stoi(interp.call({"winfo", "rooty", owner.path()})) +
          (std::stoi(interp.call({"winfo", "height", owner.path()})) - height) / 3;
  // A dialog larger than an owner near the left or top edge would come out negative and start off
  // the screen, so both places stop at 0.
  window_.geometry("+" + std::to_string(x < 0 ? 0 : x) + "+" + std::to_string(y < 0 ? 0 : y));
  window_.deiconify();
  if (!first_input.empty()) {
    interp.call({"focus", first_input});
    // The initial value is selected whole, so typing replaces it at once.
    interp.call({first_input, "selection", "range", 0, "end"});
    interp.call({first_input, "icursor", "end"});
  }
  try {
    interp.call({"grab", "set", window_.path()});
  } catch (const tk::TclError&) {
    // Not viewable yet under some window managers: the dialog works without the grab.
  }
}

FormDialog::~FormDialog() {
  // After close() the window is gone already. Otherwise the holder is dropping a dialog still
  // open: it goes without closed_ being run, and no error may leave a destructor.
  if (!open_) return;
  open_ = false;
  try {
    window_.destroy();
  } catch (const tk::TclError&) {
    // Already destroyed with its owner.
  }
}

// Throws std::out_of_range for a field that does not exist, as does value().
void FormDialog::set_value(std::size_t field, const std::string& value) { values_.at(field)->set(value); }
std::string FormDialog::value(std::size_t field) const { return values_.at(field)->get(); }
std::string FormDialog::problem() const { return problem_->get(); }

void FormDialog::ok() {
  if (!open_) return;
  std::vector<std::string> values;
  for (const auto& v : values_) values.push_back(v->get());
  std::string refused = accept_(values);
  if (!refused.empty()) {
    // The window and the typed texts stay as they are for another try; the message remains until a
    // later refusal replaces it or the dialog closes.
    problem_->set(refused);
    return;
  }
  close();
}

void FormDialog::cancel() {
  if (open_) close();
}

void FormDialog::close() {
  // Cleared first, so that an ok() or cancel() arriving during the steps below does nothing and
  // the destructor does not destroy the window again.
  open_ = false;
  tk::Interp& interp = window_.interp();
  interp.call({"grab", "release", window_.path()});
  window_.destroy();
  // The keyboard goes back where it was, so the next key acts there again.
  for (const std::string& back : {previous_focus_, owner_}) {
    // The widget that had the focus may have been destroyed while the dialog was open, and
    // focusing a missing window is a Tcl error; the owner is then the second choice.
    if (!back.empty() && interp.call({"winfo", "exists", back}) == "1") {
      interp.call({"focus", back});
      break;
    }
  }
  // The owner may release this object from closed: run it from the stack, and last.
  std::function<void()> closed = std::move(closed_);
  if (closed) closed();
}

}  // namespace kelvo::app
