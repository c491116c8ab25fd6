#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetSelectedText.hpp"

#include <utility>

#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationSource.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetFocusedTextFieldContent.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetSelectedContent.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/FocusedTextCapture.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/SyntheticCopy.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

namespace tolvane {

namespace {

const ApplicationHandlers::FocusedTextCapturePlan& selectedTextPlan() {
  static const ApplicationHandlers::FocusedTextCapturePlan plan{
      ApplicationHandlers::selectedTextRead(),
      "Retrieving selected text...",
      "Retrieving selected text on system focused app...",
      "Retrieving selected text (workaround)...",
      "Unable to get selected text from frontmost application",
      true,
  };
  return plan;
}

}  // namespace

Async<std::string> ApplicationsGetSelectedTextHandler::handle(IPCComponent source) {
  return ApplicationHandlers::runTextCapture(std::move(source), &ApplicationsGetSelectedTextHandler::selectedText);
}

Async<std::string> ApplicationsGetSelectedTextHandler::selectedText(bool preferPreviousFrontmostApp) {
  MainActor::preconditionIsolated();
  auto source = ApplicationHandlers::resolveApplicationSource(preferPreviousFrontmostApp);
  if (source.window) {
    co_return co_await ApplicationHandlers::selectedTextByClipboard(
        ApplicationHandlers::CopyTarget::window(std::move(source.window)));
  }
  const bool trusted = AXUIElement::isProcessTrusted();
  if (source.application) {
    co_return co_await ApplicationHandlers::captureFromApplication(std::move(*source.application), trusted,
                                                                   selectedTextPlan());
  }
  if (auto text = co_await ApplicationHandlers::captureFromSystemFocusedApplication(trusted, selectedTextPlan())) {
    co_return std::move(*text);
  }
  Log::logger::debug(Log::Domains::App{}, "Retrieving selected text on unknown focused app...");
  co_return co_await ApplicationHandlers::selectedTextByClipboard(ApplicationHandlers::CopyTarget::application({}));
}

RequestHandlerSlots& replaceApplicationTextHandlers(RequestHandlerSlots& slots) {
  return slots.replace<ApplicationsGetSelectedTextHandler>()
      .replace<ApplicationsGetSelectedContentHandler>()
      .replace<ApplicationsGetFocusedTextFieldContentHandler>();
}

}  // namespace tolvane
