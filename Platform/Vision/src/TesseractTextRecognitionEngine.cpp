#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <string>

#include "Foundation/Error.hpp"
#include "Vision/VisionEngines.hpp"

namespace Vision {

namespace {

// The Vision error domain and its codes the requests use.
constexpr const char* kVisionErrorDomain = "com.apple.Vision";
constexpr std::int64_t kVisionErrorInternalError = 9;

[[noreturn]] void engineFailure(std::string description) {
  Foundation::UserInfo info;
  info.emplace(Foundation::NSLocalizedDescriptionKey, std::move(description));
  Foundation::NSError(kVisionErrorDomain, kVisionErrorInternalError, std::move(info)).raise();
}

struct TextDeleter {
  void operator()(char* text) const { delete[] text; }
};

// Drops the line feeds Tesseract ends each line with.
std::string withoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

std::vector<std::string> TesseractTextRecognitionEngine::recognizeLines(const ImageIO::CGImage& image,
                                                                        const TextRecognitionOptions& options) {
  std::vector<std::string> lines;
  if (image.width() == 0 || image.height() == 0) return lines;
  tesseract::TessBaseAPI api;
  // The fast level takes the classic recogniser when the model carries it;
  // an English model without it gives the neural one at both levels.
  auto mode = options.recognitionLevel == VNRequestTextRecognitionLevel::fast ? tesseract::OEM_TESSERACT_ONLY
                                                                              : tesseract::OEM_LSTM_ONLY;
  if (api.Init(nullptr, "eng", mode) != 0 &&
      (mode == tesseract::OEM_LSTM_ONLY || api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)) {
    engineFailure("The text recognition model \"eng\" could not be loaded");
  }
  if (!options.usesLanguageCorrection) {
    api.SetVariable("load_system_dawg", "0");
    api.SetVariable("load_freq_dawg", "0");
  }
  // The images carry no resolution; without one Tesseract guesses and warns.
  api.SetVariable("user_defined_dpi", "300");
  api.SetVariable("debug_file", "/dev/null");
  api.SetPageSegMode(tesseract::PSM_AUTO);
  api.SetImage(image.pixels().data(), static_cast<int>(image.width()), static_cast<int>(image.height()), 1,
               static_cast<int>(image.width()));
  if (api.Recognize(nullptr) != 0) engineFailure("Text recognition failed");
  std::unique_ptr<tesseract::ResultIterator> iterator(api.GetIterator());
  if (!iterator) return lines;
  do {
    std::unique_ptr<char, TextDeleter> text(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
    if (!text) continue;
    lines.push_back(withoutLineEnd(text.get()));
  } while (iterator->Next(tesseract::RIL_TEXTLINE));
  api.End();
  return lines;
}

}  // namespace Vision
