#include <zbar.h>

#include <string>

#include "Foundation/UTF8.hpp"
#include "Vision/VisionEngines.hpp"

namespace Vision {

std::vector<std::optional<std::string>> ZBarBarcodeDetectionEngine::detectQRCodes(const ImageIO::CGImage& image) {
  std::vector<std::optional<std::string>> payloads;
  if (image.width() == 0 || image.height() == 0) return payloads;
  zbar::ImageScanner scanner;
  scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  // zbar reads the pixels in place and never writes them.
  zbar::Image frame(static_cast<unsigned>(image.width()), static_cast<unsigned>(image.height()), "Y800",
                    image.pixels().data(), image.pixels().size());
  if (scanner.scan(frame) <= 0) return payloads;
  for (auto symbol = frame.symbol_begin(); symbol != frame.symbol_end(); ++symbol) {
    if (symbol->get_type() != zbar::ZBAR_QRCODE) continue;
    std::string data = symbol->get_data();
    if (Foundation::forEachCodePoint(data, [](char32_t) {})) {
      payloads.emplace_back(std::move(data));
    } else {
      payloads.emplace_back(std::nullopt);
    }
  }
  return payloads;
}

}  // namespace Vision
