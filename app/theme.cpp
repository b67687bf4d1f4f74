#include "app/theme.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace kelvo::app {

namespace {

// Near the colours of today's desktops (Adwaita, Breeze) without copying either.
constexpr Palette light{
    .background = "#f3f4f6",
    .raised = "#fbfbfc",
    .field = "#ffffff",
    .text = "#1f2329",
    .hint = "#5b6573",
    .disabled = "#9aa1ab",
    .border = "#c3c8cf",
    .hover = "#e7eaee",
    .pressed = "#d9dde3",
    .accent = "#2f6bd8",
    .accent_text = "#ffffff",
    .quiet_selection = "#d3d9e2",
    .problem = "#b00020",
    .done = "#1b6e20",
    .unsaved = "#8a5300",
    .chart_grid = "#e4e9ef",
    .chart_given = "#c5d1e0",
    .chart_used = "#3d74b8",
    .chart_over = "#d7372f",
};

constexpr Palette dark{
    .background = "#202226",
    .raised = "#2e3136",
    .field = "#17191c",
    .text = "#e4e6ea",
    .hint = "#9aa2ad",
    .disabled = "#646b75",
    .border = "#454a52",
    .hover = "#383c42",
    .pressed = "#43484f",
    .accent = "#4d8ef0",
    .accent_text = "#ffffff",
    .quiet_selection = "#3a4150",
    .problem = "#ff7a7a",
    .done = "#7bd389",
    .unsaved = "#e0b25c",
    .chart_grid = "#30343a",
    .chart_given = "#485a72",
    .chart_used = "#5f9cf2",
    .chart_over = "#f0675e",
};

constexpr const char* light_name = "kelvo-light";
constexpr const char* dark_name = "kelvo-dark";

using Role = const char* Palette::*;

void configure(tk::Interp& interp, std::string_view style,
               std::initializer_list<std::pair<const char*, tk::Arg>> opts) {
  std::vector<tk::Arg> words{"ttk::style", "configure", style};
  for (const auto& [name, value] : opts) {
    words.emplace_back(name);
    words.push_back(value);
  }
  interp.call(words);
}

// ttk::style map: for each option, its values by state ("pressed", "selected focus", ...).
void map(tk::Interp& interp, std::string_view style,
         std::initializer_list<std::pair<const char*, std::vector<std::string>>> opts) {
  std::vector<tk::Arg> words{"ttk::style", "map", style};
  for (const auto& [name, states] : opts) {
    std::vector<tk::Arg> list{"list"};
    for (const std::string& word : states) list.emplace_back(word);
    words.emplace_back(name);
    words.emplace_back(interp.call(list));
  }
  interp.call(words);
}

// The settings of one theme, made once. Sizes in points follow tk scaling by themselves; what
// clam takes in whole pixels only is set by fit_to_scaling.
void make_theme(tk::Interp& interp, const char* name, const Palette& p) {
  interp.call({"ttk::style", "theme", "create", name, "-parent", "clam"});
  interp.call({"ttk::style", "theme", "use", name});
  const std::string bg = p.background;
  // Flat: clam's bevel colours are the face's own, the outline says where a control ends.
  configure(interp, ".",
            {{"-background", p.background},
             {"-foreground", p.text},
             {"-bordercolor", p.border},
             {"-lightcolor", p.background},
             {"-darkcolor", p.background},
             {"-troughcolor", p.background},
             {"-fieldbackground", p.field},
             {"-selectbackground", p.accent},
             {"-selectforeground", p.accent_text},
             {"-insertcolor", p.text},
             {"-focuscolor", p.accent},
             {"-arrowcolor", p.text},
             {"-font", "TkDefaultFont"}});
  map(interp, ".",
      {{"-background", {"disabled", bg, "active", p.hover}},
       {"-foreground", {"disabled", p.disabled}},
       {"-selectbackground", {"!focus", p.quiet_selection}},
       {"-selectforeground", {"!focus", p.text}}});

  for (const char* button : {"TButton", "TMenubutton"}) {
    configure(interp, button,
              {{"-background", p.raised},
               {"-lightcolor", p.raised},
               {"-darkcolor", p.raised},
               {"-padding", "6p 4p"},
               {"-relief", "raised"},
               {"-anchor", "center"}});
    map(interp, button,
        {{"-background", {"disabled", bg, "pressed", p.pressed, "active", p.hover}},
         {"-lightcolor", {"disabled", bg, "pressed", p.pressed, "active", p.hover}},
         {"-darkcolor", {"disabled", bg, "pressed", p.pressed, "active", p.hover}},
         {"-bordercolor", {"focus", p.accent, "alternate", p.accent}},
         {"-foreground", {"disabled", p.disabled}}});
  }
  configure(interp, "TButton", {{"-width", -9}});
  // Little more than its text: about as tall as an entry beside it (a plain button is 8 points
  // taller, which a page of such rows cannot spare).
  configure(interp, inline_button_style, {{"-padding", "6p 1.5p"}});
  configure(interp, line_button_style, {{"-padding", "6p 0"}});

  for (const char* check : {"TCheckbutton", "TRadiobutton"}) {
    configure(interp, check,
              {{"-indicatorbackground", p.field},
               {"-indicatorforeground", p.accent_text},
               {"-upperbordercolor", p.border},
               {"-lowerbordercolor", p.border},
               {"-indicatorsize", "8p"},
               {"-indicatormargin", "0 1p 4p 1p"},
               {"-padding", "2p 3p"}});
    map(interp, check,
        {{"-indicatorbackground", {"disabled", bg, "pressed", p.pressed, "selected", p.accent, "active", p.hover}},
         {"-upperbordercolor", {"selected", p.accent, "focus", p.accent}},
         {"-lowerbordercolor", {"selected", p.accent, "focus", p.accent}},
         {"-background", {"active", bg}}});
  }

  for (const char* field : {"TEntry", "TCombobox", "TSpinbox"}) {
    configure(interp, field,
              {{"-fieldbackground", p.field},
               {"-background", p.raised},
               {"-lightcolor", p.field},
               {"-darkcolor", p.field},
               {"-padding", "3p 1.5p"}});
    map(interp, field,
        {{"-fieldbackground", {"disabled", bg, "readonly", p.field}},
         {"-bordercolor", {"focus", p.accent}},
         {"-lightcolor", {"focus", p.accent}},
         {"-background", {"disabled", bg, "pressed", p.pressed, "active", p.hover}},
         {"-foreground", {"disabled", p.disabled}},
         {"-arrowcolor", {"disabled", p.disabled}}});
  }

  configure(
      interp, "Treeview",
      {{"-background", p.field}, {"-fieldbackground", p.field}, {"-lightcolor", p.field}, {"-darkcolor", p.field}});
  // The selected row of the list that has the keyboard in the accent, of the others quieter.
  map(interp, "Treeview",
      {{"-background", {"disabled", bg, "selected focus", p.accent, "selected !focus", p.quiet_selection}},
       {"-foreground", {"disabled", p.disabled, "selected focus", p.accent_text, "selected !focus", p.text}}});
  // Air between the columns' texts, in points: a right-aligned number beside a title.
  configure(interp, "Treeview.Cell", {{"-padding", "3p 0"}});
  configure(interp, "Treeview.Heading",
            {{"-background", p.raised},
             {"-lightcolor", p.raised},
             {"-darkcolor", p.raised},
             {"-padding", "4p 2p"},
             {"-relief", "flat"}});
  map(interp, "Treeview.Heading", {{"-background", {"active", p.hover}}, {"-lightcolor", {"active", p.hover}}});

  configure(interp, "TNotebook", {{"-tabmargins", "2p 2p 2p 0"}});
  configure(interp, "TNotebook.Tab", {{"-background", p.raised}, {"-lightcolor", p.raised}, {"-padding", "9p 3p"}});
  map(interp, "TNotebook.Tab",
      {{"-background", {"selected", bg, "active", p.hover}},
       {"-lightcolor", {"selected", bg, "active", p.hover}},
       {"-padding", {"selected", "9p 3p"}}});

  configure(interp, "TLabelframe", {{"-padding", "2p"}});
  configure(interp, "TLabelframe.Label", {{"-foreground", p.hint}});
  configure(interp, "TScrollbar",
            {{"-background", p.raised},
             {"-lightcolor", p.raised},
             {"-darkcolor", p.raised},
             {"-arrowcolor", p.hint},
             {"-gripcount", 0}});
  map(interp, "TScrollbar",
      {{"-background", {"pressed", p.pressed, "active", p.hover}},
       {"-lightcolor", {"pressed", p.pressed, "active", p.hover}},
       {"-darkcolor", {"pressed", p.pressed, "active", p.hover}}});
  configure(interp, "TProgressbar", {{"-background", p.accent}, {"-lightcolor", p.accent}, {"-darkcolor", p.accent}});
  configure(interp, "TSeparator", {{"-background", p.border}});

  // Not a widget's style: the Analysis chart and its table read their colours from it.
  configure(interp, "Chart",
            {{"-background", p.field},
             {"-foreground", p.text},
             {"-hint", p.hint},
             {"-grid", p.chart_grid},
             {"-given", p.chart_given},
             {"-used", p.chart_used},
             {"-over", p.chart_over}});
  configure(interp, hint_style, {{"-foreground", p.hint}});
  configure(interp, problem_style, {{"-foreground", p.problem}});
  configure(interp, done_style, {{"-foreground", p.done}});
  configure(interp, unsaved_style, {{"-foreground", p.unsaved}});
}

// A classic widget's colour option, the option database's name for it and whose colour it takes.
struct ClassicColour {
  const char* option;
  const char* resource;
  Role role;
};

constexpr ClassicColour classic_colours[] = {
    {"-background", "background", &Palette::background},
    {"-foreground", "foreground", &Palette::text},
    {"-activebackground", "activeBackground", &Palette::hover},
    {"-activeforeground", "activeForeground", &Palette::text},
    {"-highlightbackground", "highlightBackground", &Palette::background},
    {"-highlightcolor", "highlightColor", &Palette::accent},
    {"-selectbackground", "selectBackground", &Palette::accent},
    {"-selectforeground", "selectForeground", &Palette::accent_text},
    {"-insertbackground", "insertBackground", &Palette::text},
    {"-disabledforeground", "disabledForeground", &Palette::disabled},
    {"-troughcolor", "troughColor", &Palette::background},
    {"-selectcolor", "selectColor", &Palette::field},
};

// Classic widgets that show text to edit or a list: their background is a field's.
constexpr std::string_view field_classes[] = {"Entry", "Listbox", "Text", "Spinbox", "Canvas"};

bool is_field_class(std::string_view widget_class) {
  for (std::string_view c : field_classes) {
    if (c == widget_class) return true;
  }
  return false;
}

const char* colour_for(const Palette& p, const ClassicColour& colour, std::string_view widget_class) {
  if (colour.role == &Palette::background && is_field_class(widget_class)) return p.field;
  return p.*colour.role;
}

// The defaults of classic widgets made from now on (widgetDefault: a user's X resources win).
void set_option_defaults(tk::Interp& interp, const Palette& p) {
  for (const ClassicColour& colour : classic_colours) {
    interp.call({"option", "add", std::string("*") + colour.resource, p.*colour.role, "widgetDefault"});
  }
  for (std::string_view c : field_classes) {
    interp.call({"option", "add", "*" + std::string(c) + ".background", p.field, "widgetDefault"});
  }
  interp.call({"option", "add", "*Menu.activeBackground", p.accent, "widgetDefault"});
  interp.call({"option", "add", "*Menu.activeForeground", p.accent_text, "widgetDefault"});
  interp.call({"option", "add", "*TCombobox*Listbox.background", p.field, "widgetDefault"});
  interp.call({"option", "add", "*TCombobox*Listbox.foreground", p.text, "widgetDefault"});
  interp.call({"option", "add", "*TCombobox*Listbox.selectBackground", p.accent, "widgetDefault"});
  interp.call({"option", "add", "*TCombobox*Listbox.selectForeground", p.accent_text, "widgetDefault"});
}

bool is_ttk_class(std::string_view widget_class) {
  return widget_class == "Treeview" ||
         (widget_class.size() > 1 && widget_class[0] == 'T' && widget_class[1] >= 'A' && widget_class[1] <= 'Z');
}

// The classic widgets below path that show the old look's colours take the new look's. A colour
// set for its own sake (a timer's background, a swatch) differs from the look's and stays.
void recolour(tk::Interp& interp, const std::string& path, const Palette& from, const Palette& to) {
  const std::string widget_class = interp.call({"winfo", "class", path});
  if (!is_ttk_class(widget_class)) {
    for (const ClassicColour& colour : classic_colours) {
      std::string now;
      try {
        now = interp.call({path, "cget", colour.option});
      } catch (const tk::TclError&) {
        continue;  // this kind of widget has no such colour
      }
      if (now == colour_for(from, colour, widget_class) || (path == "." && colour.role == &Palette::background)) {
        interp.call({path, "configure", colour.option, colour_for(to, colour, widget_class)});
      }
    }
  }
  for (const std::string& child : interp.split_list(interp.call({"winfo", "children", path}))) {
    recolour(interp, child, from, to);
  }
}

// Rows twice as tall as the font's size (its lines and some air), arrows as wide as a 10-point
// square (a spinbox's smaller): clam takes these in whole pixels only.
void fit_to_scaling(tk::Interp& interp) {
  const double pixels_per_point = std::stod(interp.call({"tk", "scaling"}));
  const int size = std::stoi(interp.call({"font", "actual", "TkDefaultFont", "-size"}));
  const double font_pixels = size > 0 ? size * pixels_per_point : -size;  // a negative size is in pixels
  const int linespace = std::stoi(interp.call({"font", "metrics", "TkDefaultFont", "-linespace"}));
  configure(interp, "Treeview",
            {{"-rowheight", std::max(linespace + 2, static_cast<int>(std::lround(2 * font_pixels)))}});
  const int arrow = std::max(12, static_cast<int>(std::lround(10 * pixels_per_point)));
  for (const char* style : {"TCombobox", "TScrollbar"}) configure(interp, style, {{"-arrowsize", arrow}});
  // A spinbox's two arrows stand one above the other: 8-point squares keep it about as tall as an
  // entry beside it, and still easy to click.
  configure(interp, "TSpinbox", {{"-arrowsize", std::max(10, static_cast<int>(std::lround(8 * pixels_per_point)))}});
}

}  // namespace

const Palette& light_palette() { return light; }
const Palette& dark_palette() { return dark; }

bool dark_theme_in_use(tk::Interp& interp) { return interp.call({"ttk::style", "theme", "use"}) == dark_name; }

const Palette& palette_in_use(tk::Interp& interp) { return dark_theme_in_use(interp) ? dark : light; }

void use_theme(tk::Interp& interp, bool dark_look) {
  const std::string before = interp.call({"ttk::style", "theme", "use"});
  const bool ours_before = before == light_name || before == dark_name;
  const Palette& from = before == dark_name ? dark : light;
  const Palette& to = dark_look ? dark : light;
  const char* name = dark_look ? dark_name : light_name;
  const std::vector<std::string> themes = interp.split_list(interp.call({"ttk::style", "theme", "names"}));
  if (std::find(themes.begin(), themes.end(), name) == themes.end()) make_theme(interp, name, to);
  interp.call({"ttk::style", "theme", "use", name});
  fit_to_scaling(interp);
  set_option_defaults(interp, to);
  if (ours_before && &from != &to) {
    recolour(interp, ".", from, to);
  } else {
    interp.call({".", "configure", "-background", to.background});
  }
}

}  // namespace kelvo::app
