#include "app/appearance_panel.h"

namespace kelvo::app {

AppearancePanel::AppearancePanel(const tk::Widget& page, int row, Appearance& appearance, KelvoDb& store,
                                 StoreWrite write)
    : appearance_(appearance),
      store_(store),
      write_(std::move(write)),
      choice_(std::make_unique<tk::StringVar>(page.interp(), appearance.choice())) {
  tk::Interp& interp = page.interp();
  // At the right end of the row of the Save button, in the cell of the second column, as far below
  // the frames above as the buttons.
  frame_ = std::make_unique<Themed>(page, "ttk::frame");
  frame_->grid({{"-row", row}, {"-column", 1}, {"-sticky", "e"}, {"-pady", "6p 0"}});
  Themed caption(*frame_, "ttk::label", {{"-text", "Appearance"}});
  caption.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-padx", "0 6p"}});
  Themed list(*frame_, "ttk::combobox",
              {{"-state", "readonly"},
               {"-width", 10},
               {"-values", tcl_list(interp, appearance_choices())},
               {"-textvariable", choice_->name()}});
  list.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "w"}});
  list.bind("<<ComboboxSelected>>", [this](const tk::Event&) { choose(choice_->get()); });
  combobox_ = list.path();
}

void AppearancePanel::choose(const std::string& choice) {
  choice_->set(choice);
  if (choice == appearance_.choice()) return;
  appearance_.choose(choice);
  write_("keep the appearance", [&] { store_appearance(store_, choice); });
}

}  // namespace kelvo::app
