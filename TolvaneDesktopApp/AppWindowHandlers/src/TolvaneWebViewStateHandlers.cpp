/*
 * Handles what a page reports about its web view and the requests to inspect one. A report is
 * matched to a web view and moves its load state; a ready report then sends the page its
 * appearance, keyboard layout and application records, one after another. syncWebViewState makes
 * the same pushes without a report. The inspector handlers pick a web view from the frontmost
 * window or the launcher. The work runs on the main actor, and the services are fetched anew for
 * each request.
 */
#include <any>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WebViewStateHandlers.hpp"
#include "TolvaneDesktopApp/PageBridge/WebHostPage.hpp"
#include "TolvaneDesktopApp/WebViewHost/NSWindow+WebHost.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneDesktopApp/Windows/FrontendIdentifier+Window.hpp"
#include "TolvaneFoundation/NSObject+KVO.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"
#include "TolvaneMacOSUI/NSAppearance+IsDark.hpp"
#include "TolvaneMacOSUtils/WebKit/WebKit+Private.hpp"
#include "WebKit/WKPreferences.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKit/WKWebViewConfiguration.hpp"
#include "WebKit/_WKInspector.hpp"
#include "WindowHandlers+MainActor.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

using State = TolvaneWebViewStateChangedHandler::State;
using Appearance = GeneralUpdateWindowAppearanceRequestInput::Appearance;

// One table serves both directions, so rawValue and fromRawValue cannot disagree.
constexpr RawTextTable<State, 2> kWebViewStates{{{
    {State::initialized, "initialized"},
    {State::ready, "ready"},
}}};

// The page a report raises: its web view and that view's controller.
struct WebViewStateTarget {
  std::shared_ptr<WebView> webView;
  // May be null when the target comes from a host page, as that path does not check it; test it
  // before use.
  std::shared_ptr<WebViewController> controller;
};

// The page of a window that hosts one; none for any other window.
std::optional<WebViewStateTarget> webViewStateTargetOf(const std::shared_ptr<AppKit::NSWindow>& window) {
  // The cast of a null pointer gives null, so callers may pass a window that does not exist and
  // get nullopt.
  auto* host = dynamic_cast<NSWindow::WebHost*>(window.get());
  if (host == nullptr) return std::nullopt;
  auto controller = host->webViewController();
  if (!controller) return std::nullopt;
  auto webView = controller->webView();
  if (!webView) return std::nullopt;
  return WebViewStateTarget{std::move(webView), std::move(controller)};
}

// The window whose web view the report of `page` raises: the launcher's
// replacement while the launcher is ready and one is being built, else the
// page's own window (`FrontendIdentifier.window`).
WebViewStateTarget webViewStateTargetFor(FrontendIdentifier page, const Services& installed) {
  auto windows = installed.windows.lock();
  // The launcher and its replacement both report as main, so the launcher's load state tells them
  // apart. While the launcher is still loading, the report is its own, even if a replacement
  // exists; once it is ready, the report goes to a replacement that hosts a page.
  if (page == FrontendIdentifier::main && windows) {
    auto current = webViewStateTargetOf(windows->window(FrontendIdentifier::main));
    if (current && current->webView->loadState() == WebView::LoadState::ready) {
      if (auto replacement = webViewStateTargetOf(windows->replacementMain())) return std::move(*replacement);
    }
  }
  // Does not return: the code after each refuse() relies on the throw.
  auto refuse = [page] {
    throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow(std::string(rawValue(page))));
  };
  if (!installed.pageWindows) refuse();
  auto hosted = frontend_identifier::window(page, *installed.pageWindows);
  auto* hostPage = dynamic_cast<WebHostPage*>(hosted.get());
  auto webView = hostPage != nullptr ? hostPage->pageWebView() : nullptr;
  // A null hostPage also leaves webView null, so it is refused here and the dereference below is
  // sound.
  if (!webView) refuse();
  return WebViewStateTarget{webView, hostPage->pageWebViewController()};
}

Appearance webViewStateAppearance(const WebView& webView) {
  auto appearance = webView.effectiveAppearance();
  // A view without an effective appearance counts as light.
  return appearance && MacOSUI::NSAppearance::isDark(*appearance) ? Appearance::dark : Appearance::light;
}

// The pushes to a page that reported itself ready, in order, each awaited;
// the first failure ends them.
Async<void> pushWebViewState(FrontendIdentifier page, WebViewStateTarget target, Services installed) {
  // The page, target and services are parameters by value and so live in the coroutine's frame.
  // Taken by reference, they could be gone after the first suspension, as the callers move theirs
  // in.
  auto appearing = installed.updateWindowAppearance(
      page, GeneralUpdateWindowAppearanceRequestInput{webViewStateAppearance(*target.webView)});
  co_await std::move(appearing);
  auto layout = installed.updateKeyboardLayoutSelection(page, installed.keyboardLayoutSelection());
  co_await std::move(layout);
  // Read again: the appearance may have changed while the page answered.
  if (target.controller) target.controller->setLastDispatchedAppearance(webViewStateAppearance(*target.webView));
  auto front = installed.frontmostApplication();
  // This application is not reported as the frontmost one; the processes are compared by
  // identifier. When no record can be made of the application, the push is skipped and the
  // sequence goes on.
  if (front && front->processIdentifier != AppKit::NSRunningApplication::current().processIdentifier) {
    if (auto record = GeneralFrontmostAppUpdateRequestInput::make(*front)) {
      auto frontmost = installed.frontmostAppUpdate(page, std::move(*record));
      co_await std::move(frontmost);
    }
  }
  // Unlike the push above, this one has no test for our own process, so the page also hears when
  // this application owns the menu bar.
  if (auto owner = installed.menuBarOwningApplication()) {
    if (auto record = GeneralFrontmostAppUpdateRequestInput::make(*owner)) {
      auto owning =
          installed.menuBarOwningAppUpdate(page, GeneralMenuBarOwningAppUpdateRequestInput(std::move(*record)));
      co_await std::move(owning);
    }
  }
}

Async<void> raiseWebViewState(std::optional<FrontendIdentifier> page, State state) {
  MainActor::preconditionIsolated();
  // No page identifier means the request did not come from a page, so there is no web view to
  // raise.
  if (!page) throw RequestHandlerError(RequestHandlerErrorReason::requestSourceExpectedToBeWebview("backend"));
  auto installed = services();
  auto target = webViewStateTargetFor(*page, installed);
  target.webView->advanceLoadState(state == State::ready ? WebView::LoadState::ready : WebView::LoadState::initialized);
  // An initialized report ends with the load state; the pushes wait for the ready one.
  if (state == State::initialized) co_return;
  // Addressed to the target's own page (the launcher's for a replacement).
  auto addressee = target.webView->webViewId();
  auto pushing = pushWebViewState(addressee, std::move(target), std::move(installed));
  co_await std::move(pushing);
}

// The launcher's web view, when the launcher hosts one.
std::shared_ptr<WebView> launcherWebView(const Services& installed) {
  auto windows = installed.windows.lock();
  if (!windows) return nullptr;
  auto target = webViewStateTargetOf(windows->window(FrontendIdentifier::main));
  // Null covers a controller that is gone, a launcher that does not exist and a launcher that
  // hosts no page.
  return target ? target->webView : nullptr;
}

Async<void> inspectFrontmostWebView() {
  MainActor::preconditionIsolated();
  auto installed = services();
  try {
    auto activating = installed.activateApplication();
    co_await std::move(activating);
  } catch (...) {
    // Inspecting goes on whether or not the application came forward.
  }
  std::shared_ptr<AppKit::NSWindow> frontmost;
  // Looked up after the activation attempt has finished, so the answer is the state at that point.
  // With no entity, frontmost stays null and the launcher is used further down.
  if (auto entity = installed.previousFrontmostEntityExcludingMainWindow()) frontmost = entity->windowObject();
  // With an inspector window in front, the request closes that inspector instead of opening
  // another.
  if (frontmost && frontmost->className() == "_WKInspectorWindow") {
    std::shared_ptr<WebKit::WKWebView> inspected;
    try {
      auto value = catchingNSException([&frontmost] { return frontmost->valueForKey("inspectedWebView"); });
      // The pointer form of any_cast gives null for a value of another type instead of throwing,
      // which leaves inspected empty.
      if (const auto* view = std::any_cast<std::shared_ptr<WebKit::WKWebView>>(&value)) inspected = *view;
    } catch (const Foundation::Error&) {
      // An unreadable inspector window: inspect as for any other window.
    }
    if (inspected) {
      WKWebView::inspector(*inspected)->close();
      co_return;
    }
  }
  std::shared_ptr<WebView> webView;
  if (auto target = webViewStateTargetOf(frontmost)) {
    webView = target->webView;
  } else {
    webView = launcherWebView(installed);
  }
  if (!webView) throw InspectWebViewError(InspectWebViewError::Case::missingWebViewForFrontmostWindow);
  // Both switches are set before the inspector is asked for, and nothing in this function turns
  // them off again.
  if (!webView->isInspectable()) {
    webView->setInspectable(true);
    safelySetValue(*webView->configuration()->preferences(), std::any(true),
                   std::string(WebViewController::developerExtrasEnabledKey));
  }
  auto inspector = WKWebView::inspector(*webView);
  // Shown first and then detached, so that the inspector ends up in a window of its own rather
  // than docked to the page.
  inspector->show();
  inspector->detach();
}

}  // namespace

Async<void> syncWebViewState(std::shared_ptr<NSWindow::WebHost> window) {
  MainActor::preconditionIsolated();
  // The helper takes an NSWindow, hence the cross cast; a null window, or one without a web view,
  // ends in the error below.
  auto target = webViewStateTargetOf(std::dynamic_pointer_cast<AppKit::NSWindow>(window));
  if (!target) throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow("main"));
  // Must be read before target is moved from. Inside the call, the order in which arguments are
  // evaluated is not fixed, and the move could empty the target first.
  auto page = target->webView->webViewId();
  auto pushing = pushWebViewState(page, std::move(*target), services());
  co_await std::move(pushing);
}

std::string_view rawValue(State state) { return kWebViewStates.text(state); }
std::optional<State> fromRawValue(Tag<State>, std::string_view text) { return kWebViewStates.find(text); }

Async<void> TolvaneWebViewStateChangedHandler::handle(Input input, IPCComponent source) {
  // Not tied to the request: a report runs to its end even when its
  // requester stops waiting.
  auto raising = MainActor::startTask(
      [page = source.frontendIdentifier(), state = input.state] { return raiseWebViewState(page, state); },
      "Web View State Changed Handler", TaskPriority::high);
  // The reply waits for the whole report, including the pushes of a ready one.
  co_await raising.value();
}

Async<void> TolvaneInspectWebViewHandler::handle(IPCComponent /*source*/) {
  auto inspecting = MainActor::startTask([] { return inspectFrontmostWebView(); });
  co_await inspecting.value();
}

Async<bool> TolvaneToggleInspectWebViewHandler::handle(IPCComponent /*source*/) {
  auto toggling = MainActor::startTask([]() -> Async<bool> {
    auto webView = launcherWebView(services());
    // Read before the notification is posted, because the reply is its opposite: an inspectable
    // launcher replies false. Without a launcher web view it counts as not inspectable, and the
    // reply is true.
    bool inspectable = webView && webView->isInspectable();
    Foundation::NotificationCenter::defaultCenter()->post(
        Foundation::Notification::Name(WebViewController::kToggleAllowInspectingWebViewsNotification));
    // The page windows apply the toggle after this reply.
    co_return !inspectable;
  });
  co_return co_await toggling.value();
}

Async<void> TolvaneScheduleWebContentProcessResetHandler::handle(IPCComponent /*source*/) {
  auto scheduling = withWindowController<void>([](std::shared_ptr<WindowControllerInterface> windows) -> Async<void> {
    // The reply follows this call and does not say whether a reset was needed.
    windows->scheduleWebContentProcessResetIfNeeded();
    co_return;
  });
  co_await std::move(scheduling);
}

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

RequestHandlerSlots& replaceWebViewStateHandlers(RequestHandlerSlots& slots) {
  namespace H = AppWindowHandlers;
  return slots.replace<H::TolvaneWebViewStateChangedHandler>()
      .replace<H::TolvaneInspectWebViewHandler>()
      .replace<H::TolvaneToggleInspectWebViewHandler>()
      .replace<H::TolvaneScheduleWebContentProcessResetHandler>();
}

}  // namespace tolvane
