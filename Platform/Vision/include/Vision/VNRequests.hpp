#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Foundation/URL.hpp"
#include "ImageIO/CGImageSource.hpp"
#include "Vision/VisionEngines.hpp"

namespace Vision {

// The symbologies a barcode request may look for; only QR is modelled.
enum class VNBarcodeSymbology { qr };

// One code found: its payload as text, when it has one.
struct VNBarcodeObservation {
  std::optional<std::string> payloadStringValue;
};

// One line of text found, with its best transcript.
struct VNRecognizedTextObservation {
  std::string topCandidate;
};

// Finds barcodes of the given symbologies (`VNDetectBarcodesRequest`).
struct VNDetectBarcodesRequest {
  std::vector<VNBarcodeSymbology> symbologies{VNBarcodeSymbology::qr};
  // Filled by `perform`, in the engine's order.
  std::vector<VNBarcodeObservation> results;
};

// Reads lines of text (`VNRecognizeTextRequest`).
struct VNRecognizeTextRequest {
  TextRecognitionOptions options;
  // Filled by `perform`, one per line, top to bottom.
  std::vector<VNRecognizedTextObservation> results;
};

// Performs requests on one image: a decoded image, or a file read and
// decoded when the requests run (`VNImageRequestHandler`). Synchronous; any
// thread.
class VNImageRequestHandler {
 public:
  explicit VNImageRequestHandler(std::shared_ptr<const ImageIO::CGImage> image);
  explicit VNImageRequestHandler(Foundation::URL url);

  // Runs the request and fills its results. Throws `Foundation::NSError`
  // of the domain "com.apple.Vision" when the file cannot be read (code 9)
  // or decoded (code 3), and the engine's errors unchanged.
  void perform(VNDetectBarcodesRequest& request) const;
  void perform(VNRecognizeTextRequest& request) const;

 private:
  std::shared_ptr<const ImageIO::CGImage> image() const;
  std::variant<std::shared_ptr<const ImageIO::CGImage>, Foundation::URL> input_;
};

}  // namespace Vision
