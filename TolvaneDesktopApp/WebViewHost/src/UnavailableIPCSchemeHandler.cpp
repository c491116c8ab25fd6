/*
 * Fails each started ipc scheme task at once with an error, so the page's request ends instead of
 * staying open. No task is in progress once the start has returned, so stopping one needs nothing
 * beyond the thread check.
 */
#include "TolvaneDesktopApp/WebViewHost/UnavailableIPCSchemeHandler.hpp"

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane {

void UnavailableIPCSchemeHandler::startURLSchemeTask(WebKit::WKWebView& /*webView*/,
                                                     std::shared_ptr<WebKit::WKURLSchemeTask> task) {
  Dispatch::preconditionMainThread("The ipc scheme handler");
  task->didFailWithError(CommonError(Log::Domains::App{}, "The ipc scheme is not available yet"));
}

void UnavailableIPCSchemeHandler::stopURLSchemeTask(WebKit::WKWebView& /*webView*/,
                                                    std::shared_ptr<WebKit::WKURLSchemeTask> /*task*/) {
  Dispatch::preconditionMainThread("The ipc scheme handler");
}

}  // namespace tolvane
