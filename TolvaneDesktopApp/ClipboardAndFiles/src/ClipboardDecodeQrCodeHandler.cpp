/*
 * Reads the QR codes of an image sent as base64 or named by a path, handing either to the shared
 * detector. Image data that decodes wins even when a path is sent too, and a request with neither
 * gets an empty answer instead of an error.
 */
#include <utility>

#include "Foundation/Data.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardReadingHandlers.hpp"
#include "TolvaneMacOSUtils/Recognition/Vision.hpp"

namespace tolvane::ClipboardAndFiles {

Async<ClipboardDecodeQrCodeHandler::Output> ClipboardDecodeQrCodeHandler::handle(Input input, IPCComponent /*source*/) {
  // Base64 that does not decode falls through to the path.
  if (auto bytes = input.imageData ? Foundation::Data::fromBase64(*input.imageData) : std::nullopt) {
    auto decoding = VisionBarcodeDetector::shared.decodeQrCodes(std::move(*bytes));
    co_return co_await std::move(decoding);
  }
  if (input.path) {
    auto decoding = VisionBarcodeDetector::shared.decodeQrCodes(Foundation::URL::fileURL(*input.path, false));
    co_return co_await std::move(decoding);
  }
  co_return Output{};
}

}  // namespace tolvane::ClipboardAndFiles
