// The native file drags of a page (the AI chat window): the web view takes
// file drags itself and tells the page their progress and the dropped
// files' paths through "general.dispatchNativeEvent".

#include <string>
#include <vector>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView+FileURLs.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewConfiguration.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane {

namespace {

// The files a drag carries: its pasteboard's file URLs (none when it holds
// anything else).
std::vector<Foundation::URL> draggedFiles(const AppKit::NSDraggingInfo& info) {
  auto objects = info.readURLObjects(true);
  if (!objects) return {};
  return fileURLs(*objects).value_or(std::vector<Foundation::URL>{});
}

// Sends one drag event to the page in a task of its own; the drag does not
// wait for it, and a failure is neither logged nor retried.
void dispatch(GeneralDispatchNativeEventRequestInput event, FrontendIdentifier page) {
  MainActor::startTask([event = std::move(event), page]() mutable -> Async<void> {
    try {
      auto sending = IPCClient{}.frontend.general.dispatchNativeEvent(IPCComponent::frontend(page), std::move(event));
      co_await std::move(sending);
    } catch (...) {
      // The page's answer is nobody's business here.
    }
  });
}

}  // namespace

std::optional<std::vector<Foundation::URL>> fileURLs(const std::vector<std::any>& values) {
  std::vector<Foundation::URL> urls;
  urls.reserve(values.size());
  for (const auto& value : values) {
    const auto* url = std::any_cast<Foundation::URL>(&value);
    if (url == nullptr) return std::nullopt;
    urls.push_back(*url);
  }
  return urls;
}

bool WebView::nativeDragAndDrop() const {
  auto own = std::dynamic_pointer_cast<WebViewConfiguration>(configuration());
  return own && own->enableDragAndDrop();
}

bool WebView::browserFileDrop() const {
  auto own = std::dynamic_pointer_cast<WebViewConfiguration>(configuration());
  return own && !own->enableDragAndDrop() && own->allowBrowserFileDrop();
}

AppKit::NSDragOperation WebView::draggingEntered(AppKit::NSDraggingInfo& info) {
  Dispatch::preconditionMainThread("WebView");
  if (nativeDragAndDrop()) {
    if (!draggedFiles(info).empty()) {
      isHandlingFileDrag_ = true;
      dispatch(GeneralDispatchNativeEventRequestInput::dragEnter(), webViewId_);
      return AppKit::NSDragOperation::copy();
    }
    isHandlingFileDrag_ = false;
    return WKWebView::draggingEntered(info);
  }
  if (browserFileDrop()) return WKWebView::draggingEntered(info);
  return AppKit::NSDragOperation::none();
}

AppKit::NSDragOperation WebView::draggingUpdated(AppKit::NSDraggingInfo& info) {
  Dispatch::preconditionMainThread("WebView");
  if (nativeDragAndDrop()) {
    return isHandlingFileDrag_ ? AppKit::NSDragOperation::copy() : WKWebView::draggingUpdated(info);
  }
  if (browserFileDrop()) return WKWebView::draggingUpdated(info);
  return AppKit::NSDragOperation::none();
}

void WebView::draggingExited(AppKit::NSDraggingInfo* info) {
  Dispatch::preconditionMainThread("WebView");
  if (nativeDragAndDrop()) {
    if (isHandlingFileDrag_) {
      isHandlingFileDrag_ = false;
      dispatch(GeneralDispatchNativeEventRequestInput::dragExit(), webViewId_);
      return;
    }
    WKWebView::draggingExited(info);
    return;
  }
  if (browserFileDrop()) WKWebView::draggingExited(info);
}

bool WebView::performDragOperation(AppKit::NSDraggingInfo& info) {
  Dispatch::preconditionMainThread("WebView");
  if (nativeDragAndDrop() && isHandlingFileDrag_) {
    std::vector<std::string> paths;
    for (const auto& url : draggedFiles(info)) paths.push_back(url.path());
    isHandlingFileDrag_ = false;
    dispatch(GeneralDispatchNativeEventRequestInput::drop(std::move(paths)), webViewId_);
    return true;
  }
  if (nativeDragAndDrop() || browserFileDrop()) return WKWebView::performDragOperation(info);
  return false;
}

}  // namespace tolvane
