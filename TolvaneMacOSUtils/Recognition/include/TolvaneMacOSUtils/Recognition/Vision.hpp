#pragma once

#include <string>
#include <vector>

#include "Foundation/Data.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// Reads the payloads of the QR codes in an image. Stateless: calls may run
// in parallel; each runs the platform's request on the shared pool and
// awaits it.
class VisionBarcodeDetector {
 public:
  // The encoded bytes did not decode to an image. No message text.
  class VisionBarcodeDetectorError final : public Foundation::ErrorBase<VisionBarcodeDetectorError> {
   public:
    enum class Case { unableToCreateImage };
    static VisionBarcodeDetectorError unableToCreateImage() { return {}; }
    Case value() const { return Case::unableToCreateImage; }
    std::string typeName() const override {
      return "TolvaneMacOSUtils.VisionBarcodeDetector.VisionBarcodeDetectorError";
    }
    std::int64_t errorCode() const override { return 0; }
    std::string debugDescription() const override { return "unableToCreateImage"; }
    bool operator==(const VisionBarcodeDetectorError&) const { return true; }
  };

  static const VisionBarcodeDetector shared;

  // The payloads of the QR codes of the image file, in the order found,
  // without empty or repeated ones (compared exactly); the platform's
  // errors (an unreadable file) propagate.
  Async<std::vector<std::string>> decodeQrCodes(Foundation::URL url) const;
  // The same for encoded image bytes; throws `unableToCreateImage` when they
  // do not decode.
  Async<std::vector<std::string>> decodeQrCodes(Foundation::Data data) const;
};

// Reads the text of an image as one string, a line per line found.
// Stateless, as the detector.
class VisionTextRecognizer {
 public:
  enum class RecognitionLevel { fast, accurate };

  // The encoded bytes did not decode to an image. No message text.
  class VisionTextRecognizerError final : public Foundation::ErrorBase<VisionTextRecognizerError> {
   public:
    enum class Case { unableToCreateImage };
    static VisionTextRecognizerError unableToCreateImage() { return {}; }
    Case value() const { return Case::unableToCreateImage; }
    std::string typeName() const override { return "TolvaneMacOSUtils.VisionTextRecognizer.VisionTextRecognizerError"; }
    std::int64_t errorCode() const override { return 0; }
    std::string debugDescription() const override { return "unableToCreateImage"; }
    bool operator==(const VisionTextRecognizerError&) const { return true; }
  };

  static const VisionTextRecognizer shared;

  // The lines of the image file's text joined with "\n" (an empty line
  // stays); "" when it has none. The platform's errors propagate.
  Async<std::string> recognizeText(Foundation::URL url, RecognitionLevel level) const;
  // The same for encoded image bytes; throws `unableToCreateImage` when they
  // do not decode.
  Async<std::string> recognizeText(Foundation::Data data, RecognitionLevel level) const;
};

}  // namespace tolvane
