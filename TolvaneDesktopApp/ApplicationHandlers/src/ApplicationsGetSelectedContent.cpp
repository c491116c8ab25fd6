#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetSelectedContent.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationSource.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/FrontSwitch.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

Async<ApplicationsGetSelectedContentHandler::Output> ApplicationsGetSelectedContentHandler::handle(
    IPCComponent source) {
  const bool preferPrevious = ApplicationHandlers::prefersPreviousFrontmostApp(source);
  auto task = MainActor::startTask(
      [preferPrevious]() -> Async<Response> { co_return co_await selectedContentFromClipboard(preferPrevious); });
  co_return co_await task.value();
}

Async<ApplicationsGetSelectedContentHandler::Response>
ApplicationsGetSelectedContentHandler::selectedContentFromClipboard(bool preferPreviousFrontmostApp) {
  MainActor::preconditionIsolated();
  auto source = ApplicationHandlers::resolveApplicationSource(preferPreviousFrontmostApp);
  if (source.window) {
    co_return co_await ApplicationHandlers::selectedContentByClipboard(
        ApplicationHandlers::CopyTarget::window(std::move(source.window)));
  }
  if (!source.application) throw CommonError(Log::Domains::App{}, "Unable to detect frontmost application");
  auto application = std::move(*source.application);
  Log::logger::debug(Log::Domains::App{}, "Retrieving selected content through Clipboard...", nullptr, false,
                     [bundleIdentifier = application.bundleIdentifier](Log::MessageEvent& event) {
                       if (bundleIdentifier) event.metadata().set("Application", Log::MetadataValue(*bundleIdentifier));
                     });
  auto frontSwitch = ApplicationHandlers::bringToFront(application);
  std::optional<Response> content;
  std::exception_ptr failure;
  try {
    content = co_await ApplicationHandlers::selectedContentByClipboard(
        ApplicationHandlers::CopyTarget::application(std::move(application)));
  } catch (...) {
    failure = std::current_exception();
  }
  // Undone on every way out, the cancellation's included; no retry.
  ApplicationHandlers::undoFrontSwitch(frontSwitch);
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*content);
}

}  // namespace tolvane
