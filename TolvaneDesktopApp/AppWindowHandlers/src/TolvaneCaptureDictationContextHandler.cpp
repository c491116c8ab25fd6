#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/LifecycleHandlers.hpp"
#include "TolvaneMacOSUtils/Recognition/DictationContextExtractor.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

// Removes the capture file; a failure is ignored (it lies in our private
// temporary folder).
void removeDictationCapture(const Foundation::URL& file) {
  std::error_code ignored;
  std::filesystem::remove(file.path(), ignored);
}

}  // namespace

Async<DictationContext> TolvaneCaptureDictationContextHandler::handle(IPCComponent source) {
  auto installed = services();
  // Only the launcher page skips our key window as well.
  const bool preferPrevious = source == IPCComponent::frontend(FrontendIdentifier::main);
  auto capturing = installed.captureFocusedWindow(preferPrevious, false);
  auto capture = co_await std::move(capturing);
  std::string text;
  try {
    auto recognizing = installed.recognizeText(capture.fileURL, VisionTextRecognizer::RecognitionLevel::accurate);
    text = co_await std::move(recognizing);
  } catch (...) {
    removeDictationCapture(capture.fileURL);
    throw;
  }
  removeDictationCapture(capture.fileURL);
  co_return DictationContextExtractor::make(text, capture.appName);
}

}  // namespace tolvane::AppWindowHandlers
