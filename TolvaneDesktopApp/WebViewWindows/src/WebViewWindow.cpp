#include "TolvaneDesktopApp/WebViewWindows/WebViewWindow.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include <boost/asio/post.hpp>

#include "AppKit/NSAnimationContext.hpp"
#include "AppKit/NSApplication.hpp"
#include "AppKit/PrivateApi.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NSObject.hpp"
#include "Foundation/PrivateFolder.hpp"
#include "Foundation/SystemFacts.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneDesktopApp/RequestDispatch/PageRequestForwarding.hpp"
#include "TolvaneDesktopApp/WebViewHost/FrontendIdentifier+Page.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/BlurView.hpp"
#include "TolvaneMacOSUI/NSAppearance+IsDark.hpp"
#include "TolvaneMacOSUI/WindowContainerViewController.hpp"
#include "TolvaneMacOSUtils/WebKit/WebKit+Private.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activation.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activations.hpp"

namespace tolvane::WebViewWindows {

namespace {

using namespace std::chrono_literals;

using Behavior = AppKit::NSWindowCollectionBehavior;

constexpr Duration kWebViewWindowPresentationTimeout = 200ms;
constexpr Duration kWebViewWindowActivationTimeout = 1s;
constexpr Duration kWebViewWindowActivationTolerance = 100ms;

// The typed requests over the process's application context.
class ProcessPageWindowRequests final : public PageWindowRequests {
 public:
  Async<void> updateWindowFloating(FrontendIdentifier page, bool floating) override {
    auto sending = IPCClient{}.frontend.general.updateWindowFloating(IPCComponent::frontend(page),
                                                                     GeneralUpdateWindowFloatingRequestInput{floating});
    co_await std::move(sending);
  }
  Async<bool> shouldCloseWindow(FrontendIdentifier page) override {
    // Forwarded, not sent: the typed send would time it a second time.
    auto forwarding =
        forwardRequestToFrontend<bool>(ApplicationContext::current()->webViewDispatcher(), CallerIsolation(),
                                       "general.shouldCloseWindow", GeneralShouldCloseWindowRequestInput{page}, page);
    co_return co_await std::move(forwarding);
  }
  std::shared_ptr<PerformanceLogger> performanceLogger() const override {
    return ApplicationContext::current()->performanceLogger();
  }
};

bool webViewWindowContains(const Foundation::CGRect& rect, Foundation::CGPoint point) {
  auto standard = Foundation::CGRectStandardize(rect);
  return point.x >= standard.origin.x && point.x < standard.origin.x + standard.size.width &&
         point.y >= standard.origin.y && point.y < standard.origin.y + standard.size.height;
}

}  // namespace

Async<bool> PageWindowRequests::askShouldCloseWindow(std::shared_ptr<PageWindowRequests> requests,
                                                     FrontendIdentifier page) {
  auto logger = requests->performanceLogger();
  auto destination = logger ? IPCComponent::frontend(page).rawValue() : std::string();
  auto method = logger ? std::string("general.shouldCloseWindow") : std::string();
  auto timed = runTimedRequest(std::move(logger), std::move(destination), std::move(method),
                               [requests = std::move(requests), page]() -> Async<bool> {
                                 auto asking = requests->shouldCloseWindow(page);
                                 co_return co_await std::move(asking);
                               });
  co_return co_await std::move(timed);
}

std::shared_ptr<PageWindowRequests> PageWindowRequests::fromProcess() {
  return std::make_shared<ProcessPageWindowRequests>();
}

WebViewWindow::WebViewWindow(FrontendIdentifier id, AppKit::NSWindowStyleMask styleMask, PageOptions pageOptions,
                             Environment environment)
    : AppKit::NSWindow(Foundation::CGRect{}),
      id_(id),
      pageOptions_(std::move(pageOptions)),
      environment_(std::move(environment)) {
  Dispatch::preconditionMainThread("WebViewWindow");
  if (!environment_.requests) environment_.requests = PageWindowRequests::fromProcess();
  setStyleMask(styleMask);
  if (auto windowTitle = ::tolvane::title(id)) setTitle(std::string(*windowTitle));
  setReleasedWhenClosed(false);
  setOpaque(false);
  setLevel(AppKit::NSNormalWindowLevel);
  setCollectionBehavior(kInitialCollectionBehavior);
  setTabbingMode(AppKit::NSWindowTabbingMode::disallowed);
  setMovable(true);
  setMovableByWindowBackground(false);
  setTitleVisibility(AppKit::NSWindowTitleVisibility::hidden);
  setTitlebarAppearsTransparent(true);
  setAnimationBehavior(AppKit::NSWindowAnimationBehavior::none);
}

WebViewWindow::~WebViewWindow() = default;

void WebViewWindow::buildContent() {
  Dispatch::preconditionMainThread("WebViewWindow");
  auto container = std::make_shared<MacOSUI::WindowContainerViewController>(
      true, AppKit::NSVisualEffectView::Material::windowBackground,
      AppKit::NSVisualEffectView::BlendingMode::behindWindow, AppKit::NSColor::clearColor(),
      AppKit::NSVisualEffectView::State::followsWindowActiveState, true);
  WebViewController::Options options;
  options.webViewId = id_;
  options.enableDragAndDrop = pageOptions_.enableDragAndDrop;
  options.allowBrowserFileDrop = pageOptions_.allowBrowserFileDrop;
  options.allowBrowserFileSelection = pageOptions_.allowBrowserFileSelection;
  options.allowedBrowserFileSelectionExtensions = pageOptions_.allowedBrowserFileSelectionExtensions;
  options.queryItems = pageOptions_.queryItems;
  container->setContentViewController(WebViewController::make(std::move(options)));
  setContentViewController(container);
}

std::shared_ptr<WebViewController> WebViewWindow::webViewController() const {
  Dispatch::preconditionMainThread("WebViewWindow");
  auto container = std::dynamic_pointer_cast<MacOSUI::WindowContainerViewController>(contentViewController());
  if (!container) return nullptr;
  return std::dynamic_pointer_cast<WebViewController>(container->contentViewController());
}

std::weak_ptr<WebViewWindow> WebViewWindow::weakWindow() {
  return std::dynamic_pointer_cast<WebViewWindow>(shared_from_this());
}

// --- Floating ------------------------------------------------------------------------------

Behavior WebViewWindow::collectionBehaviorFor(bool floating, bool supportsFullScreen, ActivationBehavior behavior) {
  if (floating) return kFloatingCollectionBehavior;
  auto value = Behavior::managed() | Behavior::participatesInCycle() | Behavior::primary() |
               (supportsFullScreen ? Behavior::fullScreenPrimary() : Behavior::fullScreenNone());
  if (behavior == ActivationBehavior::moveToActiveSpace) value = value | Behavior::moveToActiveSpace();
  return value;
}

std::optional<Foundation::CGFloat> WebViewWindow::cornerRadius(const std::optional<EmulatedOS>& emulated) {
  if (!emulated) return std::nullopt;
  if (emulated->kind == EmulatedOS::Kind::windows) return emulated->version == 10 ? 0.0 : 8.0;
  return 26.0;
}

void WebViewWindow::setFloating(bool floating) {
  Dispatch::preconditionMainThread("WebViewWindow");
  setLevel(floating ? AppKit::NSModalPanelWindowLevel : AppKit::NSNormalWindowLevel);
  auto container = std::dynamic_pointer_cast<MacOSUI::WindowContainerViewController>(contentViewController());
  if (!container) Foundation::fatalError("WebViewWindow: the content is not a window container");
  if (auto blur = std::dynamic_pointer_cast<MacOSUI::BlurView>(container->backgroundEffectView())) {
    blur->setState(floating ? AppKit::NSVisualEffectView::State::active : AppKit::NSVisualEffectView::State::inactive);
    blur->setMaterial(floating ? AppKit::NSVisualEffectView::Material::popover
                               : AppKit::NSVisualEffectView::Material::windowBackground);
  }
  if (floating) {
    dockIconToken_.reset();
  } else if (!dockIconToken_) {
    dockIconToken_ = tolvane::NSApplication::Activations::makeToken();
  }
  setCollectionBehavior(collectionBehaviorFor(floating, supportsFullScreen(), environment_.activationBehavior()));
}

void WebViewWindow::updateFloating(bool floating) {
  Dispatch::preconditionMainThread("WebViewWindow");
  bool wasFloating = isFloating();
  setFloating(floating);
  if (wasFloating == floating) return;
  MainActor::startTask([requests = environment_.requests, page = id_, floating]() -> Async<void> {
    try {
      auto sending = requests->updateWindowFloating(page, floating);
      co_await std::move(sending);
    } catch (...) {
      // The page's answer is not used.
    }
  });
}

// --- Opening -------------------------------------------------------------------------------

void WebViewWindow::makeActive(const AppKit::NSActionSender& sender, bool isFloating,
                               std::vector<Foundation::URLQueryItem> /*queryItems*/) {
  Dispatch::preconditionMainThread("WebViewWindow");
  // A span still open from an earlier opening ends as aborted.
  openTrace_.reset();
  openTrace_.emplace(Log::logger::beginTrace(Log::Domains::App{}, "Opening " + title() + " Window",
                                             Trace::currentAbsoluteTime(), "opening-window",
                                             Trace::Exclusivity::exclusive(), false));
  bool noTokenHeld = tolvane::NSApplication::Activations::isEmpty();
  setFloating(isFloating);
  bool immediately = environment_.defaults.value(Defaults::Key<bool>("tolvane_ShowWindowsImmediately")).value_or(false);
  if (immediately) {
    AppKit::NSApplication::shared()->activate(true);
    makeKeyAndOrderFront(sender);
    return;
  }
  MainActor::startTask([weak = weakWindow(), sender, tokenWasHeld = !noTokenHeld]() {
    return showWhenReady(weak, sender, tokenWasHeld);
  });
}

Async<void> WebViewWindow::showWhenReady(std::weak_ptr<WebViewWindow> weak, AppKit::NSActionSender sender,
                                         bool tokenWasHeld) {
  std::shared_ptr<WebViewController> controller;
  bool caching = false;
  std::shared_ptr<const Clock> clock;
  {
    auto window = weak.lock();
    if (!window) co_return;
    controller = window->webViewController();
    caching = window->environment_.isCachingWindows();
    clock = window->environment_.clock;
  }
  if (!controller) co_return;
  auto loading = controller->loadIfNeeded(WebView::LoadState::ready, kReadinessLimit);
  bool ready = co_await std::move(loading);
  controller.reset();
  if (!ready) co_return;
  if (!caching) {
    auto window = weak.lock();
    if (!window) co_return;
    auto updating = window->nextPresentationUpdate(1, kWebViewWindowPresentationTimeout, std::nullopt);
    window.reset();
    co_await std::move(updating);
  }
  auto activating = activateForShowing(weak, tokenWasHeld, clock);
  co_await std::move(activating);
  auto window = weak.lock();
  if (!window) co_return;
  window->makeKeyAndOrderFront(sender);
  if (auto trace = std::exchange(window->openTrace_, std::nullopt)) std::move(*trace).end(Trace::Status::ok);
}

Async<void> WebViewWindow::activateForShowing(std::weak_ptr<WebViewWindow> weak, bool tokenWasHeld,
                                              std::shared_ptr<const Clock> clock) {
  if (tokenWasHeld) {
    try {
      auto activating = tolvane::NSApplication::activateWaitingDidBecomeActive(
          kWebViewWindowActivationTimeout, kWebViewWindowActivationTolerance, clock);
      co_await std::move(activating);
    } catch (...) {
      // A late activation still shows the window.
    }
    co_return;
  }
  auto window = weak.lock();
  if (!window) co_return;
  window->orderWindow(AppKit::NSWindowOrderingMode::below, 0);
  AppKit::NSApplication::shared()->activate(true);
}

Async<void> WebViewWindow::nextPresentationUpdate(int count, Duration timeout, std::optional<Duration> tolerance) {
  Dispatch::preconditionMainThread("WebViewWindow");
  auto controller = webViewController();
  if (!controller) co_return;
  auto view = controller->webView();
  controller.reset();
  if (!view || view->loadState() != WebView::LoadState::ready) co_return;
  auto waiting = WKWebView::nextPresentationUpdate(view, count, timeout, tolerance, environment_.clock);
  view.reset();
  co_await std::move(waiting);
}

// --- Closing -------------------------------------------------------------------------------

Async<void> WebViewWindow::dismiss(AppKit::NSActionSender sender) {
  Dispatch::preconditionMainThread("WebViewWindow");
  auto self = shared_from_this();
  orderOutAndCloseAsPlatform(sender);
  co_return;
}

void WebViewWindow::orderOutAndCloseAsPlatform(const AppKit::NSActionSender& sender) {
  Dispatch::preconditionMainThread("WebViewWindow");
  AppKit::NSWindow::orderOut(sender);
  AppKit::NSWindow::close();
}

void WebViewWindow::close() {
  Dispatch::preconditionMainThread("WebViewWindow");
  MainActor::startTask([weak = weakWindow()]() -> Async<void> {
    auto window = weak.lock();
    if (!window) co_return;
    auto dismissing = window->dismiss(AppKit::NSActionSender(std::static_pointer_cast<AppKit::NSWindow>(window)));
    co_await std::move(dismissing);
  });
}

// --- The snapshot ----------------------------------------------------------------------------

std::filesystem::path WebViewWindow::snapshotPath() const {
  auto appearance = AppKit::NSAppearance::named(AppKit::NSApplication::shared()->effectiveAppearance());
  bool dark = appearance && MacOSUI::NSAppearance::isDark(*appearance);
  auto caches = std::filesystem::path(Foundation::cachesDirectory().path());
  return caches / ReverseDNS::current().rawValue() / "wv-snapshots" /
         (std::string(rawValue(id_)) + (dark ? "-dark" : "-light"));
}

void WebViewWindow::removeSnapshot() const {
  Dispatch::preconditionMainThread("WebViewWindow");
  auto file = snapshotPath();
  auto folder = file.parent_path();
  struct stat status {};
  // Nothing writes these files: a missing folder is no error, and none is
  // made for the question.
  if (::lstat(folder.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    Foundation::throwFileError(errno, folder.string());
  }
  // The bundle's folder and the snapshot folder are the application's own.
  auto descriptor = Foundation::openPrivateFolder(folder.string(), 2);
  auto name = file.filename().string();
  if (::fstatat(descriptor.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    Foundation::throwFileError(errno, file.string());
  }
  // Unlinks the entry itself: a link there goes, what it points to stays.
  if (::unlinkat(descriptor.get(), name.c_str(), 0) != 0) Foundation::throwFileError(errno, file.string());
}

// --- Overrides -----------------------------------------------------------------------------

void WebViewWindow::setFrame(Foundation::CGRect frame, bool display, bool animate) {
  Dispatch::preconditionMainThread("WebViewWindow");
  if (!animate) {
    AppKit::NSWindow::setFrame(frame, display, false);
    return;
  }
  auto weak = weakWindow();
  AppKit::NSAnimationContext::runAnimationGroup([weak, frame, display](AppKit::NSAnimationContext& context) {
    context.setAllowsImplicitAnimation(true);
    if (auto window = weak.lock()) window->AppKit::NSWindow::setFrame(frame, display);
  });
}

void WebViewWindow::setFrame(Foundation::CGRect frame, bool display) {
  Dispatch::preconditionMainThread("WebViewWindow");
  if (inLiveResize() && !isTransitioningFullScreen_) {
    // The resize's own layout runs first; the frame follows one turn later.
    boost::asio::post(MainActor::executor(), [weak = weakWindow(), frame, display] {
      if (auto window = weak.lock()) window->AppKit::NSWindow::setFrame(frame, display);
    });
    return;
  }
  AppKit::NSWindow::setFrame(frame, display);
}

void WebViewWindow::toggleFullScreen(const AppKit::NSActionSender& sender) {
  Dispatch::preconditionMainThread("WebViewWindow");
  isTransitioningFullScreen_ = true;
  AppKit::NSWindow::toggleFullScreen(sender);
  isTransitioningFullScreen_ = false;
}

void WebViewWindow::mouseDown(const AppKit::NSEvent& event) {
  Dispatch::preconditionMainThread("WebViewWindow");
  auto sheet = attachedSheet();
  if (!sheet || event.type != AppKit::NSEvent::EventType::leftMouseDown) {
    AppKit::NSWindow::mouseDown(event);
    return;
  }
  if (styleMask().contains(AppKit::NSWindowStyleMask::titled())) {
    try {
      auto value =
          AppKit::PrivateApi::shared().valueForKey<AppKit::NSWindow>("NSWindow", *this, "_titlebarContainerView");
      auto titlebar = Foundation::castValue<std::shared_ptr<AppKit::NSView>>(value).value_or(nullptr);
      if (titlebar && webViewWindowContains(titlebar->frame(), event.locationInWindow)) performWindowDrag(event);
    } catch (...) {
      // Without the title-bar view there is no drag; the sheet still gets the click.
    }
  }
  sheet->mouseDown(event);
}

bool WebViewWindow::allowedInOtherAppsFullScreenSpace(AppKit::NSWindowCollectionBehavior /*behavior*/) const {
  return isFloating();
}

}  // namespace tolvane::WebViewWindows
