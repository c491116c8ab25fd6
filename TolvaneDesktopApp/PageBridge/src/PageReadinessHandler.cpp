/*
 * Lets a page report that it is initialized or ready and advances the load state of its web view
 * to match. The input is checked first, then a main-actor task looks up the page's window and web
 * view, and its failure travels back through the awaited value. The window registry must have been
 * set before the first such request, or the request fails. A mutex guards the registry pointer,
 * which is copied out before it is used.
 */
#include "TolvaneDesktopApp/PageBridge/PageReadinessHandler.hpp"

#include <mutex>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/PageBridge/WebHostPage.hpp"
#include "TolvaneDesktopApp/WebViewHost/NSWindow+WebHost.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/Windows/FrontendIdentifier+Window.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane {

namespace {

// Set once by the composition root; read on the main actor. Never
// destroyed: request tasks may still read it while the process exits.
std::mutex& windowsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<PageWindowRegistry>& windowsSlot() {
  static Foundation::NoDestructor<std::shared_ptr<PageWindowRegistry>> slot;
  return *slot;
}
std::shared_ptr<PageWindowRegistry> currentWindows() {
  // The lock covers just the copy. The caller's own reference keeps the registry alive even if
  // setWindows replaces it meanwhile.
  std::lock_guard lock(windowsMutex());
  return windowsSlot();
}

Async<void> raise(FrontendIdentifier page, WebView::LoadState state) {
  MainActor::preconditionIsolated();
  auto windows = currentWindows();
  if (!windows) {
    throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow(std::string(rawValue(page))));
  }
  auto window = frontend_identifier::window(page, *windows);
  // A window that is not a web host page casts to null, as does a missing window, so both end in
  // the same error as a page without a web view.
  auto* host = dynamic_cast<WebHostPage*>(window.get());
  auto webView = host ? host->pageWebView() : nullptr;
  if (!webView) {
    throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow(std::string(rawValue(page))));
  }
  webView->advanceLoadState(state);
  co_return;
}

}  // namespace

void PageReadinessHandler::setWindows(std::shared_ptr<PageWindowRegistry> windows) {
  std::lock_guard lock(windowsMutex());
  windowsSlot() = std::move(windows);
}

Async<void> PageReadinessHandler::handle(Input input, IPCComponent source) {
  auto page = source.frontendIdentifier();
  if (!page) throw RequestHandlerError(RequestHandlerErrorReason::requestSourceExpectedToBeWebview("backend"));
  WebView::LoadState state = WebView::LoadState::starting;
  if (input.state == "initialized") {
    state = WebView::LoadState::initialized;
  } else if (input.state == "ready") {
    state = WebView::LoadState::ready;
  } else {
    // Only the two exact words are accepted. "starting" is refused too, so a page cannot ask for
    // the initial state.
    throw RequestHandlerError(RequestHandlerErrorReason::failedToDecodeInput());
  }
  auto raising = MainActor::startTask([page = *page, state] { return raise(page, state); },
                                      "Web View State Changed Handler", TaskPriority::high);
  // Awaiting the value rethrows whatever raise threw, so the page learns that its window could not
  // be reached.
  co_await raising.value();
}

// Works on its own copy or moved-in table and returns it; an entry already registered for the
// method is replaced.
RequestHandlerTable withPageReadiness(RequestHandlerTable table) {
  table[std::string(PageReadinessHandler::method)] = &handleRequest<PageReadinessHandler>;
  return table;
}

}  // namespace tolvane
