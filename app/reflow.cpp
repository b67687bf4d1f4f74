/*
 * Ties label wrapping and page scrolling to Tk's <Configure> events, so that layout follows the
 * sizes Tk reports. The scrolled page is a canvas holding one window item, the content frame;
 * fit() gives the item the canvas's width and the scroll region the content's requested height. A
 * size change made there raises <Configure> again, so the layout settles over several passes.
 * Focus and wheel bindings sit on the toplevel and pick out the content's widgets by path prefix.
 */
#include "app/reflow.h"

#include <algorithm>

namespace kelvo::app {

// The handler keeps path names, not the Widget objects, so the caller's objects may go out of
// scope before it runs. With margin 112, a container 300 wide wraps at 188, and one still 1 wide
// wraps at 80.
void wrap_to_width(const tk::Widget& label, const tk::Widget& container, int margin) {
  tk::Interp& interp = label.interp();
  const std::string path = label.path();
  const std::string within = container.path();
  // Released with the container, whose binding it is.
  interp.bind(
      within, "<Configure>",
      [&interp, path, within, margin](const tk::Event&) {
        // The label may be destroyed before its container, whose binding still fires.
        if (interp.call({"winfo", "exists", path}) != "1") return;
        // Never below a word or two: a window being made may report a width of 1.
        const int width = std::max(80, std::stoi(interp.call({"winfo", "width", within})) - margin);
        interp.call({path, "configure", "-wraplength", width});
      },
      true);
}

// Members are built in the order the class declares them: bar_ needs canvas_'s path and content_
// is canvas_'s child, so canvas_ must stay first.
ScrolledFrame::ScrolledFrame(const tk::Widget& page)
    : canvas_(page, "canvas",
              {{"-highlightthickness", 0},
               {"-borderwidth", 0},
               {"-background", page.interp().call({"ttk::style", "lookup", ".", "-background"})}}),
      bar_(page, "ttk::scrollbar", {{"-orient", "vertical"}, {"-command", canvas_.path() + " yview"}}),
      content_(canvas_, "ttk::frame") {
  tk::Interp& interp = page.interp();
  // The increment makes one scrolling unit 20 pixels, which is the distance of a wheel step below.
  canvas_.configure({{"-yscrollcommand", bar_.path() + " set"}, {"-yscrollincrement", 20}});
  item_ = interp.call({canvas_.path(), "create", "window", 0, 0, "-anchor", "nw", "-window", content_.path()});
  canvas_.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  interp.call({"grid", "columnconfigure", page.path(), 0, "-weight", 1});
  interp.call({"grid", "rowconfigure", page.path(), 0, "-weight", 1});
  // The canvas changes size with the window, the content when its own request changes; either can
  // alter what is hidden.
  for (const std::string& path : {canvas_.path(), content_.path()}) {
    interp.bind(
        path, "<Configure>", [this](const tk::Event&) { fit(); }, true);
  }
  // The keyboard's focus, moved with Tab to an input out of view, scrolls it into view.
  const std::string content = content_.path();
  interp.bind(
      interp.call({"winfo", "toplevel", page.path()}), "<FocusIn>",
      [this, content](const tk::Event& event) {
        // The added dot keeps a sibling out: with content ".p.c.f", ".p.c.f.x" matches and
        // ".p.c.f2" does not.
        if (event.widget.rfind(content + ".", 0) == 0) show(event.widget);
      },
      true);
  // The wheel anywhere over the page scrolls it (X11 sends it as buttons 4 and 5), but over the
  // inputs that take the wheel themselves.
  const std::string canvas = canvas_.path();
  for (const auto& [button, step] : {std::pair<const char*, int>{"<Button-4>", -1}, {"<Button-5>", 1}}) {
    const int units = step;
    interp.bind(
        interp.call({"winfo", "toplevel", page.path()}), button,
        [&interp, canvas, content, units](const tk::Event& event) {
          const bool over_page =
              event.widget == canvas || event.widget == content || event.widget.rfind(content + ".", 0) == 0;
          // The binding belongs to the toplevel, so it can still fire once the canvas is gone.
          if (!over_page || interp.call({"winfo", "exists", canvas}) != "1") return;
          const std::string kind = interp.call({"winfo", "class", event.widget});
          if (kind == "TSpinbox" || kind == "TCombobox" || kind == "Spinbox") return;
          interp.call({canvas, "yview", "scroll", units, "units"});
        },
        true);
  }
}

void ScrolledFrame::show(const std::string& widget) {
  tk::Interp& interp = canvas_.interp();
  if (interp.call({"winfo", "exists", widget}) != "1") return;
  auto pixels = [&](const char* what, const std::string& path) {
    return std::stoi(interp.call({"winfo", what, path}));
  };
  const int high = pixels("reqheight", content_.path());
  const int view = pixels("height", canvas_.path());
  // Past this point high is greater than view, so it is also a nonzero divisor for the fraction
  // below.
  if (high <= view) return;
  // Where the widget stands in the content, and the part of the content in view.
  const int top = pixels("rooty", widget) - pixels("rooty", content_.path());
  const int bottom = top + pixels("height", widget);
  // The canvas coordinate at the top edge of the window, which is the current scroll offset.
  const int shown = static_cast<int>(std::stod(interp.call({canvas_.path(), "canvasy", 0})));
  int moved = shown;
  if (top < shown) moved = top;
  // With high 1000, view 400 and shown 0, a widget from 600 to 630 gives moved 230 and a fraction
  // of 0.23. A widget overlapping both edges gets its bottom aligned, as this test comes last.
  if (bottom > shown + view) moved = bottom - view;
  if (moved != shown) interp.call({canvas_.path(), "yview", "moveto", static_cast<double>(moved) / high});
}

void ScrolledFrame::fit() {
  tk::Interp& interp = canvas_.interp();
  if (interp.call({"winfo", "exists", content_.path()}) != "1") return;
  const int wide = std::stoi(interp.call({"winfo", "reqwidth", content_.path()}));
  const int high = std::stoi(interp.call({"winfo", "reqheight", content_.path()}));
  // The whole content asked for; a smaller window gives the canvas less.
  if (canvas_.cget("-width") != std::to_string(wide)) canvas_.configure({{"-width", wide}});
  // Configured only on a difference, so that a repeated pass does not ask for a new layout again.
  if (canvas_.cget("-height") != std::to_string(high)) canvas_.configure({{"-height", high}});
  const int width = std::stoi(interp.call({"winfo", "width", canvas_.path()}));
  const int height = std::stoi(interp.call({"winfo", "height", canvas_.path()}));
  // The new width may make the content reflow to another height than the one read above; its
  // <Configure> then brings fit() back with the new value.
  interp.call({canvas_.path(), "itemconfigure", item_, "-width", width});
  interp.call({canvas_.path(), "configure", "-scrollregion",
               tcl_list(interp, {"0", "0", std::to_string(width), std::to_string(high)})});
  const bool hidden_part = high > height;
  // An empty manager means the bar is not gridded. Showing it narrows the canvas, which leads to
  // another pass.
  if (hidden_part && interp.call({"winfo", "manager", bar_.path()}).empty()) {
    bar_.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  } else if (!hidden_part && !interp.call({"winfo", "manager", bar_.path()}).empty()) {
    interp.call({"grid", "forget", bar_.path()});
    // Back to the top, or content scrolled earlier would stay shifted with no bar to return it.
    interp.call({canvas_.path(), "yview", "moveto", 0});
  }
}

}  // namespace kelvo::app
