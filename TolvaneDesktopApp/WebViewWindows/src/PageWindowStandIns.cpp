/*
 * Builds a plain titled window that takes a page window's place and counts its activations; the
 * query items passed on activation are ignored.
 */
#include "TolvaneDesktopApp/WebViewWindows/PageWindowStandIns.hpp"

#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/WebViewHost/FrontendIdentifier+Page.hpp"

namespace tolvane::WebViewWindows {

namespace {

// The size a stand-in window shows at.
constexpr Foundation::CGRect kStandInFrame{{0, 0}, {800, 600}};

}  // namespace

std::shared_ptr<StandInPageWindow> StandInPageWindow::make(FrontendIdentifier id) {
  Dispatch::preconditionMainThread("WebViewWindow");
  return std::shared_ptr<StandInPageWindow>(new StandInPageWindow(id));
}

StandInPageWindow::StandInPageWindow(FrontendIdentifier id)
    : AppKit::NSWindow(kStandInFrame, std::string(::tolvane::title(id).value_or(""))), id_(id) {
  // The window is owned through shared_ptr, so the close in dismiss must not release it a second
  // time.
  setReleasedWhenClosed(false);
}

void StandInPageWindow::makeActive(const AppKit::NSActionSender& sender, bool isFloating,
                                   std::vector<Foundation::URLQueryItem> /*queryItems*/) {
  Dispatch::preconditionMainThread("WebViewWindow");
  ++activations_;
  // The level is set on every activation, so a window that once floated drops back when next
  // activated with isFloating false.
  setLevel(isFloating ? AppKit::NSModalPanelWindowLevel : AppKit::NSNormalWindowLevel);
  makeKeyAndOrderFront(sender);
}

void StandInPageWindow::dismiss(const AppKit::NSActionSender& sender) {
  Dispatch::preconditionMainThread("WebViewWindow");
  orderOut(sender);
  close();
}

}  // namespace tolvane::WebViewWindows
