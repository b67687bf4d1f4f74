#include "app/remote_control_panel.h"

#include <charconv>

#include "app/reflow.h"
#include "app/theme.h"

namespace kelvo::app {

RemoteControlPanel::RemoteControlPanel(const tk::Widget& page, int row, RemoteControl& remote)
    : interp_(page.interp()),
      remote_(remote),
      on_(std::make_unique<tk::StringVar>(interp_)),
      reach_(std::make_unique<tk::StringVar>(interp_)),
      port_(std::make_unique<tk::StringVar>(interp_)),
      allowed_(std::make_unique<tk::StringVar>(interp_)),
      targets_(std::make_unique<tk::StringVar>(interp_)),
      status_(std::make_unique<tk::StringVar>(interp_)),
      refused_(std::make_unique<tk::StringVar>(interp_)) {
  frame_ = std::make_unique<Themed>(page, "ttk::labelframe",
                                    tk::Options{{"-text", "Control from other devices"}, {"-padding", group_padding}});
  frame_->grid({{"-row", row}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "we"}, {"-pady", "6p 0"}});
  interp_.call({"grid", "columnconfigure", frame_->path(), 1, "-weight", 1});

  Themed top(*frame_, "ttk::frame");
  top.grid({{"-row", 0}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "w"}});
  Themed on(top, "ttk::checkbutton",
            {{"-text", "OSC"}, {"-variable", on_->name()}, {"-onvalue", "Yes"}, {"-offvalue", "No"}});
  on.pack({{"-side", "left"}});
  Themed port_caption(top, "ttk::label", {{"-text", "UDP port"}});
  port_caption.pack({{"-side", "left"}, {"-padx", "9p 6p"}});
  Entry port(top, {{"-width", 7}, {"-textvariable", port_->name()}});
  port.pack({{"-side", "left"}});
  port.bind("<Return>", [this](const tk::Event&) { apply(); });
  Themed reach_caption(top, "ttk::label", {{"-text", "Reached from"}});
  reach_caption.pack({{"-side", "left"}, {"-padx", "9p 6p"}});
  Themed reach(top, "ttk::combobox",
               {{"-state", "readonly"},
                {"-width", 18},
                {"-values", tcl_list(interp_, {OSC_THIS_COMPUTER, OSC_LOCAL_NETWORK})},
                {"-textvariable", reach_->name()}});
  reach.pack({{"-side", "left"}});

  int line = 1;
  auto field = [&](const std::string& caption, tk::StringVar& var, const std::string& hint) {
    Themed label(*frame_, "ttk::label", {{"-text", caption}});
    label.grid({{"-row", line}, {"-column", 0}, {"-sticky", "w"}, {"-padx", "0 6p"}, {"-pady", "3p 0"}});
    Entry entry(*frame_, {{"-width", 36}, {"-textvariable", var.name()}});
    entry.grid({{"-row", line}, {"-column", 1}, {"-sticky", "we"}, {"-pady", "3p 0"}});
    entry.bind("<Return>", [this](const tk::Event&) { apply(); });
    ++line;
    Themed note(*frame_, "ttk::label", {{"-text", hint}, {"-style", hint_style}});
    note.grid({{"-row", line}, {"-column", 1}, {"-sticky", "w"}});
    wrap_to_width(note, *frame_, 120);
    ++line;
  };
  field("Senders obeyed", *allowed_, "Addresses or ranges (192.168.1.20, 192.168.1.0/24); empty: this computer only.");
  field("Feedback to", *targets_, "Up to four address:port (192.168.1.30:9000), parted by commas.");

  Themed bottom(*frame_, "ttk::frame");
  bottom.grid({{"-row", line}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "we"}, {"-pady", "4.5p 0"}});
  interp_.call({"grid", "columnconfigure", bottom.path(), 1, "-weight", 1});
  Themed apply_button(bottom, "ttk::button", {{"-text", "Apply"}, {"-style", inline_button_style}});
  apply_button.on("-command", [this] { apply(); });
  apply_button.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nw"}, {"-padx", "0 6p"}});
  Themed status(bottom, "ttk::label", {{"-textvariable", status_->name()}});
  status.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "w"}});
  wrap_to_width(status, bottom, 80);
  Themed refused(bottom, "ttk::label", {{"-textvariable", refused_->name()}});
  refused.grid({{"-row", 1}, {"-column", 1}, {"-sticky", "w"}});
  wrap_to_width(refused, bottom, 80);

  const RemoteSettings& s = remote_.settings();
  on_->set(s.on ? "Yes" : "No");
  reach_->set(s.reach);
  port_->set(std::to_string(s.port));
  allowed_->set(list_text(s.allowed));
  targets_->set(list_text(s.targets));
  remote_.on_refusal = [this] { show_refusals(); };
  show();
}

RemoteControlPanel::~RemoteControlPanel() { remote_.on_refusal = nullptr; }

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
    status_->set("Off: no port is open.");
  } else {
    const std::string where =
        remote_.settings().reach == OSC_LOCAL_NETWORK ? "from the local network" : "from this computer only";
    status_->set("Listening for OSC on UDP port " + std::to_string(remote_.port()) + ", " + where + ".");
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
