#include "Vision/VisionEngines.hpp"

#include <mutex>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace Vision {

namespace {

// Installed engines: read from request threads, replaced by programs and
// tests; the lock is held only to copy or swap a pointer. Never destroyed,
// so a request still running at exit finds one.
struct Installed {
  std::mutex mutex;
  std::shared_ptr<BarcodeDetectionEngine> barcodes = std::make_shared<ZBarBarcodeDetectionEngine>();
  std::shared_ptr<TextRecognitionEngine> text = std::make_shared<TesseractTextRecognitionEngine>();
};

Installed& installed() {
  static Foundation::NoDestructor<Installed> engines;
  return *engines;
}

}  // namespace

std::shared_ptr<BarcodeDetectionEngine> barcodeDetectionEngine() {
  std::lock_guard lock(installed().mutex);
  return installed().barcodes;
}

std::shared_ptr<TextRecognitionEngine> textRecognitionEngine() {
  std::lock_guard lock(installed().mutex);
  return installed().text;
}

void installBarcodeDetectionEngine(std::shared_ptr<BarcodeDetectionEngine> engine) {
  if (!engine) engine = std::make_shared<ZBarBarcodeDetectionEngine>();
  std::lock_guard lock(installed().mutex);
  installed().barcodes.swap(engine);
}

void installTextRecognitionEngine(std::shared_ptr<TextRecognitionEngine> engine) {
  if (!engine) engine = std::make_shared<TesseractTextRecognitionEngine>();
  std::lock_guard lock(installed().mutex);
  installed().text.swap(engine);
}

}  // namespace Vision
