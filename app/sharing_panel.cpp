#include "app/sharing_panel.h"

#include <charconv>

#include "app/qr_image.h"

namespace kelvo::app {

namespace {
constexpr int qr_scale = 3;  // pixels per module: a phone reads it off the screen
}

SharingPanel::SharingPanel(const tk::Widget& page, int row, Sharing& sharing)
    : interp_(page.interp()),
      sharing_(sharing),
      reach_(std::make_unique<tk::StringVar>(interp_, sharing.reach())),
      port_(std::make_unique<tk::StringVar>(interp_, std::to_string(sharing.asked_port()))),
      status_(std::make_unique<tk::StringVar>(interp_)) {
  frame_ = std::make_unique<Themed>(page, "ttk::labelframe", tk::Options{{"-text", "Sharing"}, {"-padding", "7.5p"}});
  frame_->grid({{"-row", row}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "we"}, {"-pady", "6p 0"}});

  Themed caption(*frame_, "ttk::label", {{"-text", "Share the timer"}});
  caption.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-padx", "0 6p"}});
  Themed reach(*frame_, "ttk::combobox",
               {{"-state", "readonly"},
                {"-width", 20},
                {"-values", tcl_list(interp_, Sharing::reaches())},
                {"-textvariable", reach_->name()}});
  reach.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "w"}});
  reach.bind("<<ComboboxSelected>>", [this](const tk::Event&) { apply(); });
  Themed port_caption(*frame_, "ttk::label", {{"-text", "Port"}});
  port_caption.grid({{"-row", 0}, {"-column", 2}, {"-sticky", "w"}, {"-padx", "9p 6p"}});
  Entry port(*frame_, {{"-width", 7}, {"-textvariable", port_->name()}});
  port.grid({{"-row", 0}, {"-column", 3}, {"-sticky", "w"}});
  port.bind("<Return>", [this](const tk::Event&) { apply(); });
  Themed apply_button(*frame_, "ttk::button", {{"-text", "Apply"}});
  apply_button.on("-command", [this] { apply(); });
  apply_button.grid({{"-row", 0}, {"-column", 4}, {"-padx", "6p 0"}});
  Themed links_button(*frame_, "ttk::button", {{"-text", "New links"}});
  links_button.on("-command", [this] { new_links(); });
  links_button.grid({{"-row", 0}, {"-column", 5}, {"-padx", "6p 0"}});
  Themed status(*frame_, "ttk::label", {{"-textvariable", status_->name()}, {"-wraplength", 640}});
  status.grid({{"-row", 1}, {"-column", 0}, {"-columnspan", 6}, {"-sticky", "w"}, {"-pady", "4.5p 0"}});
  show();
}

SharingPanel::~SharingPanel() { delete_images(); }

void SharingPanel::delete_images() noexcept {
  for (const std::string& image : images_) {
    try {
      interp_.call({"image", "delete", image});
    } catch (const std::exception&) {
      // Gone with the interpreter already: nothing to free.
    }
  }
  images_.clear();
}

void SharingPanel::choose(const std::string& reach, const std::string& port) {
  reach_->set(reach);
  port_->set(port);
  apply();
}

void SharingPanel::apply() {
  std::string text = port_->get();
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
    status_->set("The port is a whole number from 1 to 65535.");
    return;
  }
  try {
    sharing_.apply(reach_->get(), port);
  } catch (const std::exception& e) {
    status_->set(std::string("Sharing was not changed: ") + e.what());
    return;
  }
  show();
}

void SharingPanel::new_links() {
  try {
    sharing_.new_links();
  } catch (const std::exception& e) {
    status_->set(std::string("No new links: ") + e.what());
    return;
  }
  show();
  if (sharing_.on()) status_->set(status_->get() + " New links made: the old ones no longer work.");
}

void SharingPanel::show() {
  if (links_) links_->destroy();
  links_.reset();
  delete_images();
  link_texts_.clear();
  if (!sharing_.problem().empty()) {
    status_->set("Off: " + sharing_.problem());
    return;
  }
  if (!sharing_.on()) {
    status_->set("Off: no port is open.");
    return;
  }
  std::string where = sharing_.reach() == SHARE_LOCAL_NETWORK ? "on the local network" : "on this computer only";
  std::string status = "Sharing " + where + " on port " + std::to_string(sharing_.port());
  if (sharing_.port() != sharing_.asked_port()) {
    status += " (" + std::to_string(sharing_.asked_port()) + " was taken)";
  }
  status_->set(status + ". The controller link can also run the timer.");

  links_ = std::make_unique<Themed>(*frame_, "ttk::frame");
  links_->grid({{"-row", 2}, {"-column", 0}, {"-columnspan", 6}, {"-sticky", "w"}, {"-pady", "4.5p 0"}});
  int column = 0;
  for (const ShareLink& link : sharing_.links()) {
    // The code beside its name and address, so three fit across the tab.
    Themed cell(*links_, "ttk::frame", {{"-padding", "0 0 9p 0"}});
    cell.grid({{"-row", column / 3}, {"-column", column % 3}, {"-sticky", "nw"}});
    ++column;
    images_.push_back(qr_photo(interp_, link.url, qr_scale));
    Themed code(cell, "ttk::label", {{"-image", images_.back()}});
    code.grid({{"-row", 0}, {"-column", 0}, {"-rowspan", 2}, {"-padx", "0 4.5p"}});
    Themed what(cell, "ttk::label", {{"-text", link.what}});
    what.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "sw"}});
    // Read-only but selectable, so the address can be copied.
    link_texts_.push_back(std::make_unique<tk::StringVar>(interp_, link.url));
    Entry address(cell, {{"-width", 16}, {"-textvariable", link_texts_.back()->name()}, {"-state", "readonly"}});
    address.grid({{"-row", 1}, {"-column", 1}, {"-sticky", "nw"}});
  }
}

std::vector<std::string> SharingPanel::links_shown() const {
  std::vector<std::string> shown;
  for (const auto& text : link_texts_) shown.push_back(text->get());
  return shown;
}

}  // namespace kelvo::app
