#include "FileSystemPanels.hpp"

#include <string>
#include <utility>

#include "AppKit/NSWindow.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/Windows/FrontendIdentifier+Window.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::ClipboardAndFiles {

std::shared_ptr<AppKit::NSWindow> filePanelParent(const IPCComponent& source) {
  MainActor::preconditionIsolated();
  auto page = source.frontendIdentifier();
  if (!page) throw RequestHandlerError(RequestHandlerErrorReason::requestSourceExpectedToBeWebview(source.rawValue()));
  auto refuse = [page] {
    throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow(std::string(rawValue(*page))));
  };
  auto registry = AppWindowHandlers::services().pageWindows;
  if (!registry) refuse();
  auto window = frontend_identifier::window(*page, *registry)->window();
  if (!window) refuse();
  if (auto sheet = window->attachedSheet()) return sheet;
  return window;
}

Async<AppKit::NSModalResponse> waitForModalResponse(
    std::function<void(std::function<void(AppKit::NSModalResponse)>)> begin) {
  auto body = [begin = std::move(begin)](Continuation<AppKit::NSModalResponse> continuation) {
    begin([continuation](AppKit::NSModalResponse response) { continuation.resume(response); });
  };
  co_return co_await withCheckedContinuation<AppKit::NSModalResponse>("waitForModalResponse", std::move(body));
}

}  // namespace tolvane::ClipboardAndFiles
