#include "app/remote_control_panel.h"

#include <charconv>
#include <utility>

#include "app/reflow.h"
#include "app/theme.h"
#include "platform/screen_scaling.h"

namespace kelvo::app {

RemoteControlPanel::RemoteControlPanel(const tk::Widget& page, int row, RemoteControl& remote, const tk::Widget* beside)
    : interp_(page.interp()),
      page_(page.path()),
      beside_(beside ? beside->path() : ""),
      remote_(remote),
      on_(std::make_unique<tk::StringVar>(interp_)),
      reach_(std::make_unique<tk::StringVar>(interp_)),
      port_(std::make_unique<tk::StringVar>(interp_)),
      allowed_(std::make_unique<tk::StringVar>(interp_)),
      targets_(std::make_unique<tk::StringVar>(interp_)),
      status_(std::make_unique<tk::StringVar>(interp_)),
      refused_(std::make_unique<tk::StringVar>(interp_)) {
  // Both frames in a row of their own, gridded into it (-in): the other frame stays the page's child.
  holder_ = std::make_unique<Themed>(page, "ttk::frame");
  holder_->grid({{"-row", row}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "we"}});
  interp_.call({"grid", "columnconfigure", holder_->path(), 1, "-weight", 1});
  if (!beside_.empty()) interp_.call({"raise", beside_, holder_->path()});
  frame_ = std::make_unique<Themed>(page, "ttk::labelframe",
                                    tk::Options{{"-text", "Control from other devices"}, {"-padding", group_padding}});

  // Narrow and close, six lines: beside the sharing frame, and no higher than it, while it
  // shows its links.
  Themed top(*frame_, "ttk::frame");
  top.grid({{"-row", 0}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "w"}});
  Themed on(top, "ttk::checkbutton",
            {{"-text", "OSC"}, {"-variable", on_->name()}, {"-onvalue", "Yes"}, {"-offvalue", "No"}});
  on.pack({{"-side", "left"}});
  Themed port_caption(top, "ttk::label", {{"-text", "UDP port"}});
  port_caption.pack({{"-side", "left"}, {"-padx", "9p 6p"}});
  Entry port(top, {{"-width", 6}, {"-textvariable", port_->name()}});
  port.pack({{"-side", "left"}});
  port.bind("<Return>", [this](const tk::Event&) { apply(); });
  Themed middle(*frame_, "ttk::frame");
  middle.grid({{"-row", 1}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "w"}, {"-pady", "1.5p 0"}});
  Themed reach(middle, "ttk::combobox",
               {{"-state", "readonly"},
                {"-width", 17},
                {"-values", tcl_list(interp_, {OSC_THIS_COMPUTER, OSC_LOCAL_NETWORK})},
                {"-textvariable", reach_->name()}});
  reach.pack({{"-side", "left"}});

  // The senders obeyed and the feedback targets: lists as typed, parted by commas.
  int line = 2;
  for (auto [caption, var] : {std::pair{"Senders", allowed_.get()}, std::pair{"Feedback to", targets_.get()}}) {
    Themed label(*frame_, "ttk::label", {{"-text", caption}});
    label.grid({{"-row", line}, {"-column", 0}, {"-sticky", "w"}, {"-padx", "0 6p"}, {"-pady", "1.5p 0"}});
    Entry entry(*frame_, {{"-width", 12}, {"-textvariable", var->name()}});
    entry.grid({{"-row", line}, {"-column", 1}, {"-sticky", "we"}, {"-pady", "1.5p 0"}});
    entry.bind("<Return>", [this](const tk::Event&) { apply(); });
    ++line;
  }
  interp_.call({"grid", "columnconfigure", frame_->path(), 1, "-weight", 1});

  Themed bottom(*frame_, "ttk::frame");
  bottom.grid({{"-row", line}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "we"}, {"-pady", "3p 0"}});
  interp_.call({"grid", "columnconfigure", bottom.path(), 1, "-weight", 1});
  Themed apply_button(bottom, "ttk::button", {{"-text", "Apply"}, {"-style", inline_button_style}});
  apply_button.on("-command", [this] { apply(); });
  apply_button.grid({{"-row", 0}, {"-column", 0}, {"-rowspan", 2}, {"-sticky", "nw"}, {"-padx", "0 6p"}});
  // The two lines of news stand beside the button, one under the other (the frame stays as low
  // as the sharing frame beside it on a 768-pixel laptop). They ask a few characters' width only and wrap within the
  // width the frame is given: asking for their whole text, they would widen the frame past the room beside the sharing
  // frame, and the page would change its layout with each text.
  Themed status(bottom, "ttk::label", {{"-textvariable", status_->name()}, {"-width", 4}});
  status.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "we"}});
  wrap_to_width(status, bottom, 112);
  Themed refused(bottom, "ttk::label", {{"-textvariable", refused_->name()}, {"-width", 4}});
  refused.grid({{"-row", 1}, {"-column", 1}, {"-sticky", "we"}});
  wrap_to_width(refused, bottom, 112);

  const RemoteSettings& s = remote_.settings();
  on_->set(s.on ? "Yes" : "No");
  reach_->set(s.reach);
  port_->set(std::to_string(s.port));
  allowed_->set(list_text(s.allowed));
  targets_->set(list_text(s.targets));
  remote_.on_refusal = [this] { show_refusals(); };
  show();
  arrange();
  arranged_ = interp_.bind(
      page_, "<Configure>", [this](const tk::Event&) { arrange(); }, true);
}

void RemoteControlPanel::arrange() {
  auto pixels = [&](const char* what, const std::string& path) {
    return std::stoi(interp_.call({"winfo", what, path}));
  };
  bool side_by_side = false;
  if (!beside_.empty()) {
    const int needed =
        pixels("reqwidth", beside_) + platform::pixels_of_points(interp_, 6) + pixels("reqwidth", frame_->path());
    const int width = pixels("width", page_);
    side_by_side = width <= 1 || width >= needed;  // before the first layout: as its natural size
  }
  if (side_by_side_ && *side_by_side_ == side_by_side) return;
  side_by_side_ = side_by_side;
  const std::string holder = holder_->path();
  if (side_by_side) {
    interp_.call({"grid", "configure", beside_, "-in", holder, "-row", 0, "-column", 0, "-columnspan", 1, "-sticky",
                  "nwe", "-padx", "0 6p"});
    interp_.call({"grid", "configure", frame_->path(), "-in", holder, "-row", 0, "-column", 1, "-columnspan", 1,
                  "-sticky", "nswe", "-padx", 0, "-pady", "6p 0"});
  } else {
    if (!beside_.empty()) {
      interp_.call({"grid", "configure", beside_, "-in", holder, "-row", 0, "-column", 0, "-columnspan", 2, "-sticky",
                    "we", "-padx", 0});
    }
    interp_.call({"grid", "configure", frame_->path(), "-in", holder, "-row", 1, "-column", 0, "-columnspan", 2,
                  "-sticky", "we", "-padx", 0, "-pady", "6p 0"});
  }
}

RemoteControlPanel::~RemoteControlPanel() {
  remote_.on_refusal = nullptr;
  try {
    interp_.unbind(page_, "<Configure>", arranged_);
  } catch (const tk::TclError&) {
    // The page is gone, and its bindings with it.
  }
}

void RemoteControlPanel::choose(bool on, const std::string& reach, const std::string& port, const std::string& allowed,
                                const std::string& targets) {
  on_->set(on ? "Yes" : "No");
  reach_->set(reach);
  port_->set(port);
  allowed_->set(allowed);
  targets_->set(targets);
  apply();
}

void RemoteControlPanel::apply() {
  RemoteSettings s;
  s.on = on_->get() == "Yes";
  s.reach = reach_->get();
  const std::string text = port_->get();
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), s.port);
  if (error != std::errc() || end != text.data() + text.size()) s.port = 0;
  s.allowed = list_entries(allowed_->get());
  s.targets = list_entries(targets_->get());
  std::string problem;
  try {
    problem = remote_.apply(s);
  } catch (const std::exception& e) {
    problem = std::string("Not stored: ") + e.what();
  }
  if (!problem.empty()) {
    status_->set("Not changed: " + problem);
    return;
  }
  show();
}

void RemoteControlPanel::show() {
  if (!remote_.problem().empty()) {
    status_->set("Off: " + remote_.problem());
  } else if (!remote_.on()) {
    status_->set("Off.");  // short: the frame is narrow beside the sharing frame
  } else {
    status_->set("On, port " + std::to_string(remote_.port()) + ".");
  }
  show_refusals();
}

void RemoteControlPanel::show_refusals() {
  const osc::Refusals r = remote_.refusals();
  if (r.count == 0) {
    refused_->set("Nothing refused.");
  } else {
    refused_->set(std::to_string(r.count) + " refused; the last: " + r.last);
  }
}

}  // namespace kelvo::app
