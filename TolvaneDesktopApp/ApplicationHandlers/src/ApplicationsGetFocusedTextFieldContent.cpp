#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetFocusedTextFieldContent.hpp"

#include <memory>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationSource.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/FocusedTextCapture.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

namespace tolvane {

namespace {

constexpr const char* kFocusedFieldFailure = "Unable to get focused text field content from frontmost application";

const ApplicationHandlers::FocusedTextCapturePlan& focusedFieldPlan() {
  static const ApplicationHandlers::FocusedTextCapturePlan plan{
      ApplicationHandlers::focusedFieldContentRead(),
      "Retrieving focused text field content...",
      "Retrieving focused text field content on system focused app...",
      "Retrieving focused text field content (workaround)...",
      kFocusedFieldFailure,
      false,
  };
  return plan;
}

// Makes the remembered key window key again when the capture ends, however
// it ends.
class FocusedFieldKeyWindowReturn {
 public:
  explicit FocusedFieldKeyWindowReturn(std::weak_ptr<AppKit::NSWindow> window) : window_(std::move(window)) {}
  FocusedFieldKeyWindowReturn(const FocusedFieldKeyWindowReturn&) = delete;
  FocusedFieldKeyWindowReturn& operator=(const FocusedFieldKeyWindowReturn&) = delete;
  ~FocusedFieldKeyWindowReturn() {
    if (auto window = window_.lock()) window->makeKeyWindow();
  }

 private:
  std::weak_ptr<AppKit::NSWindow> window_;
};

}  // namespace

Async<std::string> ApplicationsGetFocusedTextFieldContentHandler::handle(IPCComponent source) {
  return ApplicationHandlers::runTextCapture(
      std::move(source), &ApplicationsGetFocusedTextFieldContentHandler::getFocusedTextFieldContent);
}

Async<std::string> ApplicationsGetFocusedTextFieldContentHandler::getFocusedTextFieldContent(
    bool preferPreviousFrontmostApp) {
  MainActor::preconditionIsolated();
  auto source = ApplicationHandlers::resolveApplicationSource(preferPreviousFrontmostApp);
  std::optional<FocusedFieldKeyWindowReturn> keyWindowReturn;
  if (source.window) {
    keyWindowReturn.emplace(AppKit::NSApplication::shared()->keyWindow());
    source.window->makeKeyWindow();
    source.application = AppKit::NSRunningApplication::current();
  }
  const bool trusted = AXUIElement::isProcessTrusted();
  if (source.application) {
    co_return co_await ApplicationHandlers::captureFromApplication(std::move(*source.application), trusted,
                                                                   focusedFieldPlan());
  }
  if (auto text = co_await ApplicationHandlers::captureFromSystemFocusedApplication(trusted, focusedFieldPlan())) {
    co_return std::move(*text);
  }
  throw CommonError(Log::Domains::App{}, kFocusedFieldFailure);
}

}  // namespace tolvane
