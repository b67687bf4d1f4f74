#include "app/qr_image.h"

// For the types only: libqrencode is opened when the first code is drawn, not at every start.
#include <qrencode.h>

#include <memory>
#include <stdexcept>

#include "platform/shared_library.h"

namespace kelvo::app {

namespace {

constexpr int quiet_zone = 4;  // modules of white around the code, as readers expect

struct QrLibrary {
  platform::SharedLibrary qrencode{"libqrencode.so.4"};
  KELVO_LIBRARY_FUNCTION(qrencode, QRcode_encodeString8bit);
  KELVO_LIBRARY_FUNCTION(qrencode, QRcode_free);
};

const QrLibrary& qr_library() {
  static const QrLibrary library;  // throws LibraryError, and is tried again, without libqrencode
  return library;
}

}  // namespace

std::vector<std::vector<bool>> qr_modules(const std::string& text) {
  const QrLibrary& qr = qr_library();
  std::unique_ptr<QRcode, decltype(qr.QRcode_free)> code(qr.QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M),
                                                         qr.QRcode_free);
  if (!code) throw std::runtime_error("no QR code for a link of " + std::to_string(text.size()) + " characters");
  std::vector<std::vector<bool>> rows(static_cast<std::size_t>(code->width));
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) rows[y].push_back(code->data[y * code->width + x] & 1);
  }
  return rows;
}

std::string qr_photo(tk::Interp& interp, const std::string& text, int scale) {
  std::vector<std::vector<bool>> rows = qr_modules(text);
  // 21 modules at scale 4 give (21 + 8) * 4 = 116 pixels a side.
  int side = (static_cast<int>(rows.size()) + 2 * quiet_zone) * scale;
  std::string image = interp.call({"image", "create", "photo", "-width", side, "-height", side});
  interp.call({image, "put", "white", "-to", 0, 0, side, side});
  for (std::size_t y = 0; y < rows.size(); ++y) {
    // One rectangle per run of dark modules keeps the calls few.
    std::size_t x = 0;
    while (x < rows[y].size()) {
      if (!rows[y][x]) {
        ++x;
        continue;
      }
      std::size_t end = x;
      while (end < rows[y].size() && rows[y][end]) ++end;
      int left = (static_cast<int>(x) + quiet_zone) * scale;
      int top = (static_cast<int>(y) + quiet_zone) * scale;
      // The right and bottom edges are exclusive: modules 0 to 6 at scale 4 have end 7 and fill
      // pixels 16 up to, not including, 44.
      interp.call({image, "put", "black", "-to", left, top, (static_cast<int>(end) + quiet_zone) * scale, top + scale});
      x = end;
    }
  }
  return image;
}

}  // namespace kelvo::app
