// QR codes of the sharing links, drawn into Tk photo images.
#pragma once

#include <string>
#include <vector>

#include "tk/interp.h"

namespace kelvo::app {

// The code's modules, row by row (true: dark), at error correction level M; throws
// std::runtime_error when the text does not fit in a QR code.
std::vector<std::vector<bool>> qr_modules(const std::string& text);

// A new photo image of the code: scale pixels per module and a quiet zone of four modules
// around it. Returns the image's name; the caller deletes it ("image delete").
std::string qr_photo(tk::Interp& interp, const std::string& text, int scale);

}  // namespace kelvo::app
