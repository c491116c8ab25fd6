/*
 * Recognizes the text of an image sent as base64 or named by a path, using the shared recognizer
 * at the chosen level. Image data goes first; when it is absent or does not decode, the path is
 * used. A request with neither gets an empty answer and no error.
 */
#include <utility>

#include "Foundation/Data.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardReadingHandlers.hpp"
#include "TolvaneMacOSUtils/Recognition/Vision.hpp"

namespace tolvane::ClipboardAndFiles {

Async<ClipboardPerformOcrHandler::Output> ClipboardPerformOcrHandler::handle(Input input, IPCComponent /*source*/) {
  // Only the exact text chooses the accurate level ("Accurate" does not).
  const auto level = input.level == "accurate" ? VisionTextRecognizer::RecognitionLevel::accurate
                                               : VisionTextRecognizer::RecognitionLevel::fast;
  if (auto bytes = input.imageData ? Foundation::Data::fromBase64(*input.imageData) : std::nullopt) {
    auto recognizing = VisionTextRecognizer::shared.recognizeText(std::move(*bytes), level);
    co_return co_await std::move(recognizing);
  }
  // The path is used as sent, marked as a file and not a directory.
  if (input.path) {
    auto recognizing = VisionTextRecognizer::shared.recognizeText(Foundation::URL::fileURL(*input.path, false), level);
    co_return co_await std::move(recognizing);
  }
  co_return Output{};
}

}  // namespace tolvane::ClipboardAndFiles
