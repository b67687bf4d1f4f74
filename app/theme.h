// The look of every window but the timers': two ttk themes of our own on top of `clam`, one
// light and one dark, and the same colours for Tk's classic widgets through the option database.
// Sizes are in points, so that they follow `tk scaling` on a HiDPI screen.
#pragma once

#include <string>

#include "tk/interp.h"

namespace kelvo::app {

// The colours of one look, as Tk colour names ("#rrggbb").
struct Palette {
  const char* background;       // windows, frames, tabs
  const char* raised;           // buttons, headings, the tabs not shown
  const char* field;            // entries, lists, the chart
  const char* text;             // text on all of them
  const char* hint;             // quieter text: key hints, notes
  const char* disabled;         // text of what cannot be used now
  const char* border;           // outlines
  const char* hover;            // under the pointer
  const char* pressed;          // held down
  const char* accent;           // the selection and the keyboard's outline
  const char* accent_text;      // text on the accent
  const char* quiet_selection;  // the selection of a list that does not have the keyboard
  const char* problem;          // what went wrong (status line, refusals)
  const char* done;             // what went right (saved)
  const char* unsaved;          // edits that wait to be saved
  const char* chart_grid;       // the chart's lines
  const char* chart_given;      // the chart's bars of time given
  const char* chart_used;       // ... of time used
  const char* chart_over;       // ... and of time over
};

const Palette& light_palette();
const Palette& dark_palette();

// Shows every window but the timers in the light or the dark look. The first call makes both
// themes; a later one also recolours the classic widgets that still have the other look's
// colours (the timers' labels keep the colours chosen for them). Tk sends <<ThemeChanged>> to
// every widget, so what draws its own colours (the chart) draws again.
void use_theme(tk::Interp& interp, bool dark);

// The palette now in use (light before use_theme).
const Palette& palette_in_use(tk::Interp& interp);
bool dark_theme_in_use(tk::Interp& interp);

// Names of the label styles the look gives: quieter text, a problem, a success, edits waiting.
inline const char* const hint_style = "Hint.TLabel";
inline const char* const problem_style = "Problem.TLabel";
inline const char* const done_style = "Done.TLabel";
inline const char* const unsaved_style = "Unsaved.TLabel";
// Inside a titled group of settings (left, top, right, bottom): the title stands close above the
// rows it names.
inline const char* const group_padding = "7.5p 4.5p 7.5p 6p";
// A button that stands in a row of fields (Choose…, Copy): about as tall as the fields beside it.
inline const char* const inline_button_style = "Inline.TButton";
// A button on a line of text (Copy beside each of the Sharing frame's links): no taller than
// the text, so a list of such lines takes no more height than its text.
inline const char* const line_button_style = "Line.TButton";

}  // namespace kelvo::app
