/*
 * Sizes and places a floating panel around a web view and forwards pointer enter and exit to its
 * page as scripts. The panel starts with an empty frame; the first successful resize picks its
 * origin, and later ones keep that origin. resetPosition moves a panel that already has a size
 * back to the bottom centre and saves the frame under the name that a first resize reads.
 */
#include "TolvaneDesktopApp/PortalWindows/FocusSessionPanelWindow.hpp"

#include <utility>

#include "AppKit/NSScreen.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "PortalWindow+Script.hpp"
#include "PortalWindows+Log.hpp"
#include "TolvaneDesktopApp/PortalWindows/HUDWindow.hpp"
#include "TolvaneFoundation/CGRect+Geometry.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"

namespace tolvane::PortalWindows {

namespace {

// The panel's default height above the bottom of its screen.
constexpr Foundation::CGFloat kFocusPanelLift = 20;

// Halves go away from zero: 10.5 becomes 11 and -10.5 becomes -11.
Foundation::CGRect focusPanelRounded(Foundation::CGRect rect) {
  return Foundation::rounded(rect, Log::RoundingRule::toNearestOrAwayFromZero);
}

}  // namespace

void FocusSessionPanelWindow::setUpContent(std::shared_ptr<WebKit::WKWebView> webView) {
  using Effect = AppKit::NSVisualEffectView;
  auto container = std::make_shared<MacOSUI::WindowContainerViewController>(
      true, Effect::Material::toolTip, Effect::BlendingMode::behindWindow, AppKit::NSColor::clearColor(),
      Effect::State::active, true);
  container->setContentViewController(std::make_shared<Controller>(std::move(webView)));
  setContainerViewController(container);
  setContentViewController(container);
  // The empty frame makes resetPosition return early until resize has given the panel a real size.
  setFrame(Foundation::CGRect{}, false);
}

void FocusSessionPanelWindow::resize(Foundation::CGSize size, const std::shared_ptr<WebKit::WKWebView>& relativeTo) {
  Dispatch::preconditionMainThread("FocusSessionPanelWindow");
  if (didInitializeFrame_) {
    // The origin is the lower left corner, so a panel that gets taller grows upwards and its
    // bottom edge stays put.
    setFrame(focusPanelRounded({frame().origin, size}), true);
    return;
  }
  Foundation::CGPoint origin;
  // Just the origin of the saved frame is used; the size comes from the caller, since the page may
  // want another one by now.
  if (setFrameUsingName(kFrameAutosaveName, true)) {
    origin = frame().origin;
  } else {
    std::shared_ptr<AppKit::NSScreen> screen;
    if (relativeTo) {
      if (auto window = relativeTo->window()) screen = window->screen();
    }
    // The screen is sought in order: that of the given web view's window, the one under the mouse,
    // then the main one.
    if (!screen) screen = MacOSUI::NSScreen::screenContainingMouse();
    if (!screen) screen = AppKit::NSScreen::main();
    // No screen to place it on: the next size tries again.
    if (!screen) return;
    origin = bottomCentredOrigin(MacOSUI::NSScreen::frameExcludingSafeArea(*screen), size.width, kFocusPanelLift);
  }
  setFrame(focusPanelRounded({origin, size}), true);
  // Set last, so an early return for want of a screen leaves the first placement still to be done.
  didInitializeFrame_ = true;
}

void FocusSessionPanelWindow::resetPosition(bool animated) {
  Dispatch::preconditionMainThread("FocusSessionPanelWindow");
  auto current = frame();
  // Written as a negated test so that a NaN size is turned away along with zero and negative ones.
  if (!(current.size.width > 0 && current.size.height > 0)) return;
  auto screen = MacOSUI::NSScreen::screenContainingMouse();
  if (!screen) screen = this->screen();
  if (!screen) return;
  auto origin =
      bottomCentredOrigin(MacOSUI::NSScreen::frameExcludingSafeArea(*screen), current.size.width, kFocusPanelLift);
  setFrame(focusPanelRounded({origin, current.size}), true, animated);
  // Saved after the move, so that a panel placed for the first time later on starts from this
  // origin.
  saveFrameUsingName(kFrameAutosaveName);
}

void FocusSessionPanelWindow::mouseEntered(const AppKit::NSEvent& event) {
  PortalWindow::mouseEntered(event);
  notifyMouseEntered();
}

void FocusSessionPanelWindow::mouseExited(const AppKit::NSEvent& event) {
  PortalWindow::mouseExited(event);
  notifyMouseExited();
}

void FocusSessionPanelWindow::notifyMouseEntered() {
  notifyPage(kMouseEnteredScript, "Failed to notify focus panel of mouse enter");
}

void FocusSessionPanelWindow::notifyMouseExited() {
  notifyPage(kMouseExitedScript, "Failed to notify focus panel of mouse exit");
}

void FocusSessionPanelWindow::notifyPage(const char* script, const char* failure) {
  auto view = webView();
  if (!view) return;
  // One task per event, in the order the events come; the page answers
  // each evaluation once.
  MainActor::startDetachedTask([view = std::move(view), script, failure]() -> Async<void> {
    auto evaluating = evaluatePortalScript(view, script);
    auto error = co_await std::move(evaluating);
    // A failed script comes back as a value and ends in the log; the mouse handlers hear nothing
    // of it.
    if (error) portalWindowsLog::error(failure, std::move(*error));
  });
}

}  // namespace tolvane::PortalWindows
