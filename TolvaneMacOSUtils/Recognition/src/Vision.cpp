#include "TolvaneMacOSUtils/Recognition/Vision.hpp"

#include <memory>
#include <set>
#include <utility>
#include <variant>

#include "ImageIO/CGImageSource.hpp"
#include "Vision/VNRequests.hpp"

namespace tolvane {

namespace {

// An image source's first image, or nothing when the bytes do not decode.
std::shared_ptr<const ImageIO::CGImage> imageFromData(const Foundation::Data& data) {
  auto source = ImageIO::CGImageSourceCreateWithData(data.bytes());
  if (!source) return nullptr;
  return ImageIO::CGImageSourceCreateImageAtIndex(*source, 0);
}

// Runs a synchronous platform request on the shared pool and awaits it.
template <class T, class F>
Async<T> onSharedPool(F work) {
  auto operation = [work = std::move(work)]() mutable -> Async<T> { co_return work(); };
  auto task = startTask(std::move(operation));
  co_return co_await task.value();
}

using Input = std::variant<Foundation::URL, std::shared_ptr<const ImageIO::CGImage>>;

Vision::VNImageRequestHandler handlerFor(const Input& input) {
  if (const auto* url = std::get_if<Foundation::URL>(&input)) return Vision::VNImageRequestHandler(*url);
  return Vision::VNImageRequestHandler(std::get<1>(input));
}

std::vector<std::string> qrPayloads(const Input& input) {
  Vision::VNDetectBarcodesRequest request;
  request.symbologies = {Vision::VNBarcodeSymbology::qr};
  handlerFor(input).perform(request);
  std::vector<std::string> payloads;
  std::set<std::string> seen;
  for (auto& observation : request.results) {
    if (!observation.payloadStringValue || observation.payloadStringValue->empty()) continue;
    if (!seen.insert(*observation.payloadStringValue).second) continue;
    payloads.push_back(std::move(*observation.payloadStringValue));
  }
  return payloads;
}

std::string textLines(const Input& input, VisionTextRecognizer::RecognitionLevel level) {
  Vision::VNRecognizeTextRequest request;
  request.options.recognitionLevel = level == VisionTextRecognizer::RecognitionLevel::accurate
                                         ? Vision::VNRequestTextRecognitionLevel::accurate
                                         : Vision::VNRequestTextRecognitionLevel::fast;
  request.options.automaticallyDetectsLanguage = true;
  request.options.usesLanguageCorrection = true;
  request.options.minimumTextHeight = 0;
  handlerFor(input).perform(request);
  std::string text;
  for (std::size_t index = 0; index < request.results.size(); ++index) {
    if (index > 0) text += '\n';
    text += request.results[index].topCandidate;
  }
  return text;
}

}  // namespace

const VisionBarcodeDetector VisionBarcodeDetector::shared{};
const VisionTextRecognizer VisionTextRecognizer::shared{};

// The bytes are decoded on the pool too: a large image takes a while.
Async<std::vector<std::string>> VisionBarcodeDetector::decodeQrCodes(Foundation::URL url) const {
  auto work = [url = std::move(url)] { return qrPayloads(Input(url)); };
  co_return co_await onSharedPool<std::vector<std::string>>(std::move(work));
}

Async<std::vector<std::string>> VisionBarcodeDetector::decodeQrCodes(Foundation::Data data) const {
  auto work = [data = std::move(data)] {
    auto image = imageFromData(data);
    if (!image) VisionBarcodeDetectorError::unableToCreateImage().raise();
    return qrPayloads(Input(std::move(image)));
  };
  co_return co_await onSharedPool<std::vector<std::string>>(std::move(work));
}

Async<std::string> VisionTextRecognizer::recognizeText(Foundation::URL url, RecognitionLevel level) const {
  auto work = [url = std::move(url), level] { return textLines(Input(url), level); };
  co_return co_await onSharedPool<std::string>(std::move(work));
}

Async<std::string> VisionTextRecognizer::recognizeText(Foundation::Data data, RecognitionLevel level) const {
  auto work = [data = std::move(data), level] {
    auto image = imageFromData(data);
    if (!image) VisionTextRecognizerError::unableToCreateImage().raise();
    return textLines(Input(std::move(image)), level);
  };
  co_return co_await onSharedPool<std::string>(std::move(work));
}

}  // namespace tolvane
