#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ImageIO/CGImageSource.hpp"

namespace Vision {

// How hard a text request tries (`VNRequestTextRecognitionLevel`).
enum class VNRequestTextRecognitionLevel { accurate = 0, fast = 1 };

// What a text request asks of its engine.
struct TextRecognitionOptions {
  VNRequestTextRecognitionLevel recognitionLevel = VNRequestTextRecognitionLevel::accurate;
  bool automaticallyDetectsLanguage = false;
  bool usesLanguageCorrection = true;
  // The smallest text to read, as a fraction of the image's height; 0: any.
  float minimumTextHeight = 0;
};

// The seam behind the barcode request: finds the QR codes of a grey image
// and returns each one's payload as text, in the engine's order; nothing for
// a code whose payload is not text. Thread-safe: requests may run in
// parallel. The real form is zbar (`ZBarBarcodeDetectionEngine`).
class BarcodeDetectionEngine {
 public:
  virtual ~BarcodeDetectionEngine() = default;
  virtual std::vector<std::optional<std::string>> detectQRCodes(const ImageIO::CGImage& image) = 0;
};

// The seam behind the text request: reads the lines of text of a grey
// image, top to bottom, each line's transcript (possibly empty). Throws a
// `Foundation::Error` when the engine cannot run. Thread-safe. The real form
// is Tesseract (`TesseractTextRecognitionEngine`).
class TextRecognitionEngine {
 public:
  virtual ~TextRecognitionEngine() = default;
  virtual std::vector<std::string> recognizeLines(const ImageIO::CGImage& image,
                                                  const TextRecognitionOptions& options) = 0;
};

// zbar with only the QR symbology enabled. A payload's bytes are its text
// when they are valid UTF-8; otherwise zbar's own conversion of them is,
// and a payload without a UTF-8 form either way is not text.
class ZBarBarcodeDetectionEngine final : public BarcodeDetectionEngine {
 public:
  std::vector<std::optional<std::string>> detectQRCodes(const ImageIO::CGImage& image) override;
};

// Tesseract with its English model: the accurate level runs the neural
// line recogniser, the fast level the classic one where the installed model
// has it (else the neural one); language correction is Tesseract's word
// lists. Only English is installed, so automatic language detection has
// nothing to choose from. One engine instance per request.
class TesseractTextRecognitionEngine final : public TextRecognitionEngine {
 public:
  std::vector<std::string> recognizeLines(const ImageIO::CGImage& image,
                                          const TextRecognitionOptions& options) override;
};

// The engines the requests use: the real ones until a program or a test
// installs others. Swapped under a lock; any thread.
std::shared_ptr<BarcodeDetectionEngine> barcodeDetectionEngine();
std::shared_ptr<TextRecognitionEngine> textRecognitionEngine();
void installBarcodeDetectionEngine(std::shared_ptr<BarcodeDetectionEngine> engine);
void installTextRecognitionEngine(std::shared_ptr<TextRecognitionEngine> engine);

}  // namespace Vision
