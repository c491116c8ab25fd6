#include <fstream>
#include <iterator>
#include <utility>

#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "Vision/VNRequests.hpp"

namespace Vision {

namespace {

constexpr const char* kRequestHandlerErrorDomain = "com.apple.Vision";
// The platform's codes for an input that did not decode and a file that
// could not be read.
constexpr std::int64_t kVisionErrorInvalidImage = 3;
constexpr std::int64_t kVisionErrorInvalidArgument = 9;
// The largest image file read.
constexpr std::uintmax_t kMaximumFileBytes = std::uintmax_t{256} * 1024 * 1024;

[[noreturn]] void fail(std::int64_t code, std::string description) {
  Foundation::UserInfo info;
  info.emplace(Foundation::NSLocalizedDescriptionKey, std::move(description));
  Foundation::NSError(kRequestHandlerErrorDomain, code, std::move(info)).raise();
}

std::shared_ptr<const ImageIO::CGImage> imageFromFile(const Foundation::URL& url) {
  if (!url.isFileURL()) fail(kVisionErrorInvalidArgument, "The image URL is not a file URL");
  std::ifstream file(url.path(), std::ios::binary | std::ios::ate);
  if (!file) fail(kVisionErrorInvalidArgument, "The image file could not be read");
  auto size = file.tellg();
  if (size < 0 || static_cast<std::uintmax_t>(size) > kMaximumFileBytes) {
    fail(kVisionErrorInvalidArgument, "The image file could not be read");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  file.seekg(0);
  if (!bytes.empty() && !file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    fail(kVisionErrorInvalidArgument, "The image file could not be read");
  }
  auto source = ImageIO::CGImageSourceCreateWithData(bytes);
  auto image = source ? ImageIO::CGImageSourceCreateImageAtIndex(*source, 0) : nullptr;
  if (!image) fail(kVisionErrorInvalidImage, "The image file could not be decoded");
  return image;
}

}  // namespace

VNImageRequestHandler::VNImageRequestHandler(std::shared_ptr<const ImageIO::CGImage> image) : input_(std::move(image)) {
  if (!std::get<0>(input_)) Foundation::fatalError("A request handler needs an image");
}

VNImageRequestHandler::VNImageRequestHandler(Foundation::URL url) : input_(std::move(url)) {}

std::shared_ptr<const ImageIO::CGImage> VNImageRequestHandler::image() const {
  if (const auto* image = std::get_if<0>(&input_)) return *image;
  return imageFromFile(std::get<1>(input_));
}

void VNImageRequestHandler::perform(VNDetectBarcodesRequest& request) const {
  request.results.clear();
  auto decoded = image();
  bool wantsQR = false;
  for (auto symbology : request.symbologies) wantsQR = wantsQR || symbology == VNBarcodeSymbology::qr;
  if (!wantsQR) return;
  for (auto& payload : barcodeDetectionEngine()->detectQRCodes(*decoded)) {
    request.results.push_back(VNBarcodeObservation{std::move(payload)});
  }
}

void VNImageRequestHandler::perform(VNRecognizeTextRequest& request) const {
  request.results.clear();
  auto decoded = image();
  for (auto& line : textRecognitionEngine()->recognizeLines(*decoded, request.options)) {
    request.results.push_back(VNRecognizedTextObservation{std::move(line)});
  }
}

}  // namespace Vision
