/*
 * Builds the sharing controls in Tk and keeps them in step with a Sharing object, which holds the
 * real state. The widgets write into Tcl variables; apply() checks and hands these to Sharing, and
 * show() then rebuilds the links, QR images and status line from what Sharing reports. A refused
 * change skips show(), so the links on view stay. Beside this, two handlers run by themselves: one
 * refits the origin entry when the frame changes size, the other looks for API refusals once a
 * second. Both capture the panel, and so do the buttons' handlers.
 */
#include "app/sharing_panel.h"

#include <charconv>

#include "app/qr_image.h"
#include "app/reflow.h"
#include "app/theme.h"

namespace kelvo::app {

namespace {
constexpr int qr_scale = 8;  // pixels per module: a phone reads it off the screen from afar
}

// The Tcl variables are made in the initializer list because the widgets below are tied to them by
// name. The widget handles here are mostly locals; the Tk widgets themselves live on in frame_.
// Only parts that are moved, hidden or rebuilt later are kept as members.
SharingPanel::SharingPanel(const tk::Widget& page, int row, Sharing& sharing)
    : interp_(page.interp()),
      sharing_(sharing),
      reach_(std::make_unique<tk::StringVar>(interp_, sharing.reach())),
      port_(std::make_unique<tk::StringVar>(interp_, std::to_string(sharing.asked_port()))),
      origin_(std::make_unique<tk::StringVar>(interp_, sharing.allowed_origin())),
      status_(std::make_unique<tk::StringVar>(interp_)) {
  frame_ =
      std::make_unique<Themed>(page, "ttk::labelframe", tk::Options{{"-text", "Sharing"}, {"-padding", group_padding}});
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
  Themed apply_button(*frame_, "ttk::button", {{"-text", "Apply"}, {"-style", inline_button_style}});
  apply_button.on("-command", [this] { apply(); });
  apply_button.grid({{"-row", 0}, {"-column", 4}, {"-padx", "6p 0"}});
  Themed links_button(*frame_, "ttk::button", {{"-text", "New links"}, {"-style", inline_button_style}});
  links_button.on("-command", [this] { new_links(); });
  links_button.grid({{"-row", 0}, {"-column", 5}, {"-sticky", "w"}, {"-padx", "6p 0"}});
  Themed status(*frame_, "ttk::label", {{"-textvariable", status_->name()}});
  status.grid({{"-row", 1}, {"-column", 0}, {"-columnspan", 7}, {"-sticky", "w"}, {"-pady", "1.5p 0"}});
  wrap_to_width(status, *frame_, 30);
  // Web pages of other sites are refused by the HTTP API unless their origin is named here: at
  // the end of the first line where the frame is wide enough, else on a line of its own with a
  // hint.
  origin_line_ = std::make_unique<Themed>(*frame_, "ttk::frame");
  Themed origin_caption(*origin_line_, "ttk::label", {{"-text", "Web app allowed to use the API"}});
  origin_caption.pack({{"-side", "left"}, {"-padx", "0 6p"}});
  Entry origin(*origin_line_, {{"-width", 26}, {"-textvariable", origin_->name()}});
  origin.pack({{"-side", "left"}});
  origin_hint_ = std::make_unique<Themed>(*origin_line_, "ttk::label",
                                          tk::Options{{"-text", "as https://deck.example:8443, or empty for none"}});
  origin.bind("<Return>", [this](const tk::Event&) { apply(); });
  // A definite first placement, so that origin_on_first_line_ matches the layout before
  // fit_origin() compares against it.
  place_origin(false);
  frame_->bind(
      "<Configure>", [this](const tk::Event&) { fit_origin(); }, true);
  show();
  show_refusals();
}

SharingPanel::~SharingPanel() {
  // The pending callback captures this, so it must not fire once the panel is gone.
  interp_.after_cancel(refusals_check_);
  delete_images();
}

void SharingPanel::place_origin(bool on_first_line) {
  if (on_first_line) {
    origin_hint_->pack_forget();
    // Padding is written out in both branches because grid keeps a widget's earlier value for an
    // option that is not named.
    origin_line_->grid({{"-row", 0}, {"-column", 6}, {"-sticky", "e"}, {"-padx", "9p 0"}, {"-pady", 0}});
  } else {
    // Close under the links: with the OSC frame beside it, the page is as low as a 768-pixel
    // laptop's window allows.
    origin_hint_->pack({{"-side", "left"}, {"-padx", "6p 0"}});
    origin_line_->grid(
        {{"-row", 3}, {"-column", 0}, {"-columnspan", 7}, {"-sticky", "w"}, {"-padx", 0}, {"-pady", "1.5p 0"}});
  }
  origin_on_first_line_ = on_first_line;
}

// The origin's caption and entry go at the end of the first line when that line, as its
// widgets ask, has room for them in the frame's width.
void SharingPanel::fit_origin() {
  auto pixels = [this](const std::vector<tk::Arg>& words) { return std::stoi(interp_.call(words)); };
  // A widget's width with the padding its manager gives it on both sides.
  auto with_padding = [&](const std::string& widget, const std::string& manager) {
    // The requested width, not the present one, which depends on how the layout has already
    // stretched or squeezed the widget.
    int width = pixels({"winfo", "reqwidth", widget});
    const std::vector<std::string> info = interp_.split_list(interp_.call({manager, "info", widget}));
    // The manager's info is a flat list of option and value in turn. An uneven -padx is a list of
    // two: "9p 6p" is 12 and 8 pixels at 96 dpi, and both are added, 20 in all.
    for (std::size_t i = 0; i + 1 < info.size(); i += 2) {
      if (info[i] != "-padx") continue;
      for (const std::string& pad : interp_.split_list(info[i + 1])) width += pixels({"winfo", "pixels", widget, pad});
    }
    return width;
  };
  // Starts with the gap place_origin() puts before the origin on the first line.
  int needed = pixels({"winfo", "pixels", frame_->path(), "9p"});
  // The origin line is left out here and its parts are counted below instead, so the sum is the
  // same wherever the line stands now. Otherwise the answer could flip back and forth with the
  // placement.
  for (const std::string& widget : interp_.split_list(interp_.call({"grid", "slaves", frame_->path(), "-row", 0}))) {
    if (widget != origin_line_->path()) needed += with_padding(widget, "grid");
  }
  for (const std::string& part : interp_.split_list(interp_.call({"pack", "slaves", origin_line_->path()}))) {
    // The hint is hidden on the first line, so it needs no room there.
    if (part != origin_hint_->path()) needed += with_padding(part, "pack");
  }
  // The width less 6 points at either side: at 96 dpi a frame 900 pixels wide leaves 900 - 2 * 8 =
  // 884.
  const int room = pixels({"winfo", "width", frame_->path()}) - 2 * pixels({"winfo", "pixels", frame_->path(), "6p"});
  const bool fits = needed <= room;
  // Moving the line can resize the frame and bring another <Configure>; acting only on a change
  // lets that settle.
  if (fits != origin_on_first_line_) place_origin(fits);
}

// The two halves are stored apart so that either can change without losing the other.
// show_refusals() passes said_ itself, which makes the assignment a harmless self-assignment.
void SharingPanel::say(const std::string& text) {
  said_ = text;
  status_->set(refusals_said_.empty() ? said_ : said_ + " " + refusals_said_);
}

// After what the frame says, what gear sent the HTTP API that it refused: the count and the
// last one's error; nothing while there is none.
void SharingPanel::show_refusals() {
  const share::ApiRefusals refused = sharing_.api_refusals();
  std::string text;
  if (refused.count > 0) {
    text = "HTTP API: " + std::to_string(refused.count) + (refused.count == 1 ? " request" : " requests") +
           " refused, the last: " + refused.last + ".";
  }
  if (text != refusals_said_) {
    refusals_said_ = text;
    say(said_);
  }
  // A Tcl timer fires once, so each look books the next; the id is kept for the destructor to
  // cancel.
  refusals_check_ = interp_.after(1000, [this] { show_refusals(); });
}

// The try stands inside the loop so that one failed deletion does not keep the remaining images
// from being freed.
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

// Setting the variable from code raises no <<ComboboxSelected>>, hence the explicit apply().
void SharingPanel::choose(const std::string& reach, const std::string& port) {
  reach_->set(reach);
  port_->set(port);
  apply();
}

void SharingPanel::choose_origin(const std::string& origin) {
  origin_->set(origin);
  apply();
}

void SharingPanel::apply() {
  std::string text = port_->get();
  int port = 0;
  // The whole text must be the number: "80a" stops short of the end, " 80" and "" do not parse,
  // 99999999999 overflows int, and 70000 parses but is out of range.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
    say("The port is a whole number from 1 to 65535.");
    return;
  }
  try {
    sharing_.apply(reach_->get(), port, origin_->get());
  } catch (const std::exception& e) {
    say(std::string("Sharing was not changed: ") + e.what());
    return;
  }
  show();
}

void SharingPanel::new_links() {
  try {
    sharing_.new_links();
  } catch (const std::exception& e) {
    say(std::string("No new links: ") + e.what());
    return;
  }
  show();
  // After show(), which replaces the status text; while sharing is off its "Off" message stands
  // alone.
  if (sharing_.on()) say(said_ + " New links made: the old ones no longer work.");
}

void SharingPanel::show() {
  // Users go before what they use: the code window and the link rows show the images and variables
  // freed after them.
  const std::string code_window = frame_->path() + ".code";
  if (interp_.call({"winfo", "exists", code_window}) == "1") interp_.call({"destroy", code_window});
  if (links_) links_->destroy();
  links_.reset();
  delete_images();
  link_texts_.clear();
  if (!sharing_.problem().empty()) {
    say("Off: " + sharing_.problem());
    return;
  }
  if (!sharing_.on()) {
    say("Off: no port is open.");
    return;
  }
  std::string where = sharing_.reach() == SHARE_LOCAL_NETWORK ? "on the local network" : "on this computer only";
  std::string status = "Sharing " + where + " on port " + std::to_string(sharing_.port());
  // With 8080 asked for and 8081 open, the status reads "on port 8081 (8080 was taken)".
  if (sharing_.port() != sharing_.asked_port()) {
    status += " (" + std::to_string(sharing_.asked_port()) + " was taken)";
  }
  say(status + ". The controller link can also run the timer.");

  // A line for each link: its name, its whole address (on more lines where the tab is narrow),
  // a button that copies it and one that shows its code large, on its own.
  links_ = std::make_unique<Themed>(*frame_, "ttk::frame");
  links_->grid({{"-row", 2}, {"-column", 0}, {"-columnspan", 7}, {"-sticky", "we"}, {"-pady", "1.5p 0"}});
  // Column 5 takes the spare width, which pushes an origin line in column 6 to the right edge.
  interp_.call({"grid", "columnconfigure", frame_->path(), 5, "-weight", 1});
  interp_.call({"grid", "columnconfigure", links_->path(), 1, "-weight", 1});
  int row = 0;
  for (const ShareLink& link : sharing_.links()) {
    images_.push_back(qr_photo(interp_, link.url, qr_scale));
    link_texts_.push_back(std::make_unique<tk::StringVar>(interp_, link.url));
    Themed what(*links_, "ttk::label", {{"-text", link.what}});
    what.grid({{"-row", row}, {"-column", 0}, {"-sticky", "w"}, {"-padx", "0 6p"}, {"-pady", "0.75p"}});
    Themed address(*links_, "ttk::label", {{"-textvariable", link_texts_.back()->name()}});
    address.grid({{"-row", row}, {"-column", 1}, {"-sticky", "w"}, {"-pady", "0.75p"}});
    wrap_to_width(address, *links_, 260);
    // The handlers run long after this loop, so they hold copies; a reference into images_ would
    // also break when the vector grows.
    const std::string url = link.url;
    Themed copy(*links_, "ttk::button", {{"-text", "Copy"}, {"-style", line_button_style}});
    copy.on("-command", [this, url] { copy_link(url); });
    copy.grid({{"-row", row}, {"-column", 2}, {"-sticky", "e"}, {"-padx", "6p 0"}, {"-pady", "0.75p"}});
    const std::string image = images_.back();
    const ShareLink shown = link;
    Themed code(*links_, "ttk::button", {{"-text", "QR code…"}, {"-style", line_button_style}});
    code.on("-command", [this, shown, image] { show_code(shown, image); });
    code.grid({{"-row", row}, {"-column", 3}, {"-sticky", "e"}, {"-padx", "3p 0"}, {"-pady", "0.75p"}});
    ++row;
  }
}

void SharingPanel::copy_link(const std::string& url) {
  // Clearing also claims the clipboard for this application, which appending relies on. The "--"
  // keeps the text from being read as an option.
  interp_.call({"clipboard", "clear", "-displayof", frame_->path()});
  interp_.call({"clipboard", "append", "-displayof", frame_->path(), "--", url});
  say("Copied: " + url);
}

// The window only borrows the image, which images_ keeps track of; show() therefore closes the
// window before deleting it.
void SharingPanel::show_code(const ShareLink& link, const std::string& image) {
  // One window for the code at a time: the one shown gives way to the next.
  const std::string path = frame_->path() + ".code";
  if (interp_.call({"winfo", "exists", path}) == "1") interp_.call({"destroy", path});
  interp_.call({"toplevel", path});
  interp_.call({"wm", "title", path, link.what});
  interp_.call({"wm", "transient", path, interp_.call({"winfo", "toplevel", frame_->path()})});
  tk::Widget window(interp_, path);
  Themed body(window, "ttk::frame", {{"-padding", "9p"}});
  body.pack({{"-fill", "both"}, {"-expand", 1}});
  Themed code(body, "ttk::label", {{"-image", image}});
  code.pack({{"-side", "top"}});
  Themed address(body, "ttk::label", {{"-text", link.url}, {"-wraplength", 400}});
  address.pack({{"-side", "top"}, {"-pady", "6p 6p"}});
  Themed close(body, "ttk::button", {{"-text", "Close"}});
  close.on("-command", [this, path] { interp_.call({"destroy", path}); });
  // Packed to the right before Copy, so Close stands at the edge and Copy to its left.
  close.pack({{"-side", "right"}});
  const std::string url = link.url;
  Themed copy(body, "ttk::button", {{"-text", "Copy"}});
  copy.on("-command", [this, url] { copy_link(url); });
  copy.pack({{"-side", "right"}, {"-padx", "0 4.5p"}});
  // Bound on the window, this also gets keys pressed in its widgets; the focus given below lets
  // Escape work at once.
  interp_.bind(path, "<Escape>", [this, path](const tk::Event&) { interp_.call({"destroy", path}); });
  close.focus();
}

// Read back from the variables behind the address labels, in row order; empty while sharing is
// off.
std::vector<std::string> SharingPanel::links_shown() const {
  std::vector<std::string> shown;
  for (const auto& text : link_texts_) shown.push_back(text->get());
  return shown;
}

}  // namespace kelvo::app
