/*
 * Puts a dialog in a panel with the portal chrome and tells its page when the pointer goes down on
 * the window the panel is attached to. The constructor sets the style and the chrome. Later
 * presses look up the sheet's parent afresh, then either take the normal panel path or become a
 * script run in the page.
 */
#include "TolvaneDesktopApp/PortalWindows/DialogWindow.hpp"

#include <utility>

#include "AppKit/NSApplication.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "PortalWindow+Chrome.hpp"
#include "TolvaneDesktopApp/BackendHost/EmulatedOS.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"

namespace tolvane::PortalWindows {

namespace {

// Titled, full-size content view.
constexpr AppKit::NSWindowStyleMask kDialogStyleMask{32769};

}  // namespace

DialogWindow::WebView::WebView(Foundation::CGRect frame, std::shared_ptr<WebKit::WKWebViewConfiguration> configuration)
    : WebKit::WKWebView(frame, std::move(configuration)) {
  setUpPortalWebView(*this);
  setInspectable(currentBuildFlavor() == BuildFlavor::development);
}

DialogWindow::DialogWindow(std::string id, const std::shared_ptr<WebKit::WKWebView>& parentWebView)
    : AppKit::NSPanel(Foundation::CGRect{}), id_(std::move(id)), parentWebView_(parentWebView) {
  Dispatch::preconditionMainThread("DialogWindow");
  setStyleMask(kDialogStyleMask);
  setUpPortalChrome(*this, parentWebView);
}

std::shared_ptr<AppKit::NSWindow> DialogWindow::sheetParent() const {
  for (const auto& window : AppKit::NSApplication::shared()->windows()) {
    // Matched by identity and not cached, so null means the panel is no window's sheet at this
    // moment.
    if (window->attachedSheet().get() == this) return window;
  }
  return nullptr;
}

void DialogWindow::mouseDown(const AppKit::NSEvent& event) {
  Dispatch::preconditionMainThread("DialogWindow");
  auto parent = sheetParent();
  // A press numbered for the parent landed outside the dialog; without a parent there is no
  // outside to report.
  if (!parent || event.windowNumber != parent->windowNumber()) {
    AppKit::NSPanel::mouseDown(event);
    return;
  }
  // Fire and forget: a failing callback is not reported.
  if (auto view = std::dynamic_pointer_cast<WebKit::WKWebView>(contentView())) {
    view->evaluateJavaScript(kPointerDownOutsideScript, [](auto&&, auto&&) {});
  }
}

std::optional<Foundation::CGFloat> DialogWindow::cornerRadius() const {
  const auto& emulated = EmulatedOS::current();
  // The whole && test decides the choice, so running without emulation also gives 20.
  return emulated && emulated->kind == EmulatedOS::Kind::windows ? 8 : 20;
}

}  // namespace tolvane::PortalWindows
