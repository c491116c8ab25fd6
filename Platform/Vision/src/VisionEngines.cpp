#include "Vision/VisionEngines.hpp"

#include <atomic>
#include <utility>

namespace Vision {

namespace {

// Installed engines: read from request threads, replaced by programs and
// tests. Never destroyed, so a request still running at exit finds one.
struct Installed {
  std::atomic<std::shared_ptr<BarcodeDetectionEngine>> barcodes{std::make_shared<ZBarBarcodeDetectionEngine>()};
  std::atomic<std::shared_ptr<TextRecognitionEngine>> text{std::make_shared<TesseractTextRecognitionEngine>()};
};

Installed& installed() {
  static auto* engines = new Installed;
  return *engines;
}

}  // namespace

std::shared_ptr<BarcodeDetectionEngine> barcodeDetectionEngine() { return installed().barcodes.load(); }
std::shared_ptr<TextRecognitionEngine> textRecognitionEngine() { return installed().text.load(); }

void installBarcodeDetectionEngine(std::shared_ptr<BarcodeDetectionEngine> engine) {
  if (!engine) engine = std::make_shared<ZBarBarcodeDetectionEngine>();
  installed().barcodes.store(std::move(engine));
}

void installTextRecognitionEngine(std::shared_ptr<TextRecognitionEngine> engine) {
  if (!engine) engine = std::make_shared<TesseractTextRecognitionEngine>();
  installed().text.store(std::move(engine));
}

}  // namespace Vision
