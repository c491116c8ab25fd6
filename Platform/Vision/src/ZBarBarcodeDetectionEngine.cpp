#include <zbar.h>

#include <string>

#include "Foundation/UTF8.hpp"
#include "Vision/VisionEngines.hpp"

namespace Vision {

namespace {

bool isValidUTF8(const std::string& bytes) {
  return Foundation::forEachCodePoint(bytes, [](char32_t) {});
}

// The QR codes' payloads in the order zbar found them: their bytes as they
// are when `binary`, else as zbar converts them to text.
std::vector<std::string> scanQRCodes(const ImageIO::CGImage& image, bool binary) {
  std::vector<std::string> payloads;
  zbar::ImageScanner scanner;
  scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, binary ? 1 : 0);
  // zbar reads the pixels in place and never writes them.
  zbar::Image frame(static_cast<unsigned>(image.width()), static_cast<unsigned>(image.height()), "Y800",
                    image.pixels().data(), image.pixels().size());
  if (scanner.scan(frame) <= 0) return payloads;
  for (auto symbol = frame.symbol_begin(); symbol != frame.symbol_end(); ++symbol) {
    if (symbol->get_type() == zbar::ZBAR_QRCODE) payloads.push_back(symbol->get_data());
  }
  return payloads;
}

}  // namespace

std::vector<std::optional<std::string>> ZBarBarcodeDetectionEngine::detectQRCodes(const ImageIO::CGImage& image) {
  std::vector<std::optional<std::string>> payloads;
  if (image.width() == 0 || image.height() == 0) return payloads;
  // zbar guesses the encoding of a byte payload and takes short UTF-8 for
  // Shift-JIS ("café" becomes "caf矇"): the bytes are text when they are
  // valid UTF-8, and only otherwise is zbar's conversion used.
  auto bytes = scanQRCodes(image, true);
  std::vector<std::string> converted;
  bool needsConversion = false;
  for (const auto& payload : bytes) needsConversion = needsConversion || !isValidUTF8(payload);
  // The same scan of the same pixels finds the same codes in the same
  // order; a different count pairs nothing.
  if (needsConversion) converted = scanQRCodes(image, false);
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    if (isValidUTF8(bytes[index])) {
      payloads.emplace_back(std::move(bytes[index]));
    } else if (converted.size() == bytes.size() && isValidUTF8(converted[index])) {
      payloads.emplace_back(std::move(converted[index]));
    } else {
      payloads.emplace_back(std::nullopt);
    }
  }
  return payloads;
}

}  // namespace Vision
