// Text on its way into Tk: every byte string becomes text Tk can show whole. Tcl keeps strings
// as UTF-8 and Tk reads a label's text up to its first NUL, so a NUL would cut the text short and
// bytes that are not UTF-8 would show as nothing.
#pragma once

#include <string>
#include <string_view>

#include "kelvo_ui_export.h"

namespace kelvo::tk {

// "␀" (U+2400) where the bytes hold a NUL.
inline constexpr std::string_view nul_mark = "\u2400";
// "�" (U+FFFD) for each piece of bytes that is not UTF-8.
inline constexpr std::string_view replacement_mark = "\uFFFD";

// The bytes as valid UTF-8 without a NUL: each NUL as nul_mark; each maximal piece that begins
// no UTF-8 character (a stray continuation byte, a cut sequence, an overlong form, a surrogate,
// beyond U+10FFFF) as one replacement_mark; everything else as it is. Only what is shown changes:
// the caller keeps its bytes.
KELVO_UI_EXPORT std::string shown_text(std::string_view bytes);

}  // namespace kelvo::tk
