/*
 * Builds the chat window and brings it on screen once its page can be seen. make sets up content,
 * zoom, level and place in a fixed order; makeActive then records the state of the opening and
 * hands over to the showWhenReady task, which waits for the page, activates the app or posts a
 * click, and makes the window key. The tasks hold the window weakly between waits, so it can go
 * away while they are suspended. The window level doubles as the stored "floating" state, and the
 * position cache is written when a ready window is ordered out.
 */
#include "TolvaneDesktopApp/WebViewWindows/AiChatWindow.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSToolbar.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "Carbon/SecureEventInput.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activation.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activations.hpp"

namespace tolvane::WebViewWindows {

namespace {

using namespace std::chrono_literals;
namespace AS = ::ApplicationServices;

// Sizes at zoom 1; minimumSize and defaultSize scale them, so at zoom 1.5 the minimum becomes 624
// by 684.
constexpr Foundation::CGSize kAiChatMinimumSize{416, 456};
constexpr Foundation::CGSize kAiChatDefaultSize{750, 600};
// The click lands this far below the frame's top edge: inside the title
// area, clear of the resize border.
constexpr Foundation::CGFloat kAiChatClickInset = 4;

Foundation::CGSize aiChatZoomed(Foundation::CGSize size, Foundation::CGFloat zoom) {
  return {roundedPoints(size.width * zoom), roundedPoints(size.height * zoom)};
}

}  // namespace

// The request reaches a new page as URL query items. An absent field adds no item, so the page can
// tell "not given" from an empty value.
std::vector<Foundation::URLQueryItem> AiChatWindow::pageQueryItems(const Request& request) {
  std::vector<Foundation::URLQueryItem> items;
  if (request.query) items.push_back({"query", request.query});
  if (request.aiModeId) items.push_back({"aiModeId", request.aiModeId});
  if (request.modelId) items.push_back({"modelId", request.modelId});
  if (request.mentionFormat) items.push_back({"mentionFormat", request.mentionFormat});
  return items;
}

Foundation::CGSize AiChatWindow::minimumSize(CGFloat zoom) { return aiChatZoomed(kAiChatMinimumSize, zoom); }
Foundation::CGSize AiChatWindow::defaultSize(CGFloat zoom) { return aiChatZoomed(kAiChatDefaultSize, zoom); }

// The request is read into the page options here and not kept, so later changes to the chat must
// go to the page as requests.
AiChatWindow::AiChatWindow(Request request, Environment environment)
    : ZoomablePageWindow(FrontendIdentifier::ai,
                         AppKit::NSWindowStyleMask::titled() | AppKit::NSWindowStyleMask::closable() |
                             AppKit::NSWindowStyleMask::miniaturizable() | AppKit::NSWindowStyleMask::resizable() |
                             AppKit::NSWindowStyleMask::fullSizeContentView(),
                         PageOptions{true, false, false, {}, pageQueryItems(request)}, std::move(environment)) {}

AiChatWindow::~AiChatWindow() = default;

// The window must be owned by a shared_ptr, because makeActive and the click call
// shared_from_this. Without a screen, placement is skipped and the window keeps the frame it was
// built with.
std::shared_ptr<AiChatWindow> AiChatWindow::make(std::shared_ptr<AppKit::NSScreen> screen, bool floating,
                                                 Request request, CGFloat zoom, Environment environment) {
  Dispatch::preconditionMainThread("AiChatWindow");
  std::shared_ptr<AiChatWindow> window(new AiChatWindow(std::move(request), std::move(environment)));
  window->buildContent();
  window->storeInitialUiZoom(zoom);
  window->setToolbarStyle(AppKit::NSWindowToolbarStyle::unified);
  auto toolbar = std::make_shared<AppKit::NSToolbar>();
  toolbar->setAllowsUserCustomization(false);
  toolbar->setAllowsDisplayModeCustomization(false);
  window->setToolbar(std::move(toolbar));
  applyTrafficLightButtonsLayout(*window, zoom, kTrafficLightButtonSize);
  // The level is the one record of floating: toggleFloating here and openAiChat elsewhere read it
  // back by comparing with this same constant, so all of them must agree on it.
  window->setLevel(floating ? AppKit::NSModalPanelWindowLevel : AppKit::NSNormalWindowLevel);
  window->setCollectionBehavior(collectionBehaviorFor(floating, true, window->environment().activationBehavior()));
  window->setMinSize(minimumSize(zoom));
  if (screen) placePageWindow(*window, *screen, defaultSize(zoom), &window->positionCache());
  window->setFrameAutosaveName("ai-chat-window");
  // The menu's "Always on Top" reaches the key window by this action.
  std::weak_ptr<AiChatWindow> weak = window;
  // The action holds the window weakly, since a strong capture would make the window own itself
  // through its own action.
  window->setAction("toggleFloating:", [weak](const AppKit::NSActionSender& sender) {
    if (auto chat = weak.lock()) chat->toggleFloating(sender);
  });
  return window;
}

// Scales the present frame by zoom / previous, so a size the user chose by hand survives a zoom:
// 800 by 600 at zoom 1 becomes 1200 by 900 at 1.5. The maximum keeps the result from falling below
// the minimum for the new zoom. The previous zoom is a divisor and must not be zero.
Foundation::CGRect AiChatWindow::zoomTargetFrame(CGFloat zoom, CGFloat previous) {
  auto minimum = minimumSize(zoom);
  auto current = frame();
  Foundation::CGSize size{std::max(minimum.width, roundedPoints(current.size.width * zoom / previous)),
                          std::max(minimum.height, roundedPoints(current.size.height * zoom / previous))};
  return centredFrame(current, size);
}

void AiChatWindow::toggleFloating(const AppKit::NSActionSender& /*sender*/) {
  Dispatch::preconditionMainThread("AiChatWindow");
  updateFloating(level() != AppKit::NSModalPanelWindowLevel);
}

void AiChatWindow::orderOut(const AppKit::NSActionSender& sender) {
  Dispatch::preconditionMainThread("AiChatWindow");
  // Cached before the base class takes the window off screen, and just for a ready page, so that a
  // failed first load does not record a place.
  if (auto view = webView(); view && view->loadState() == WebView::LoadState::ready) positionCache_.cachePosition();
  WebViewWindow::orderOut(sender);
}

// --- Opening ---------------------------------------------------------------------------

void AiChatWindow::makeActive(const AppKit::NSActionSender& sender, bool isFloating,
                              std::vector<Foundation::URLQueryItem> /*queryItems*/) {
  Dispatch::preconditionMainThread("AiChatWindow");
  // A trace still open from an earlier opening ends as aborted.
  openingTrace_.reset();
  openingTrace_.emplace(Log::logger::beginTrace(Log::Domains::App{}, "Opening " + title() + " Window",
                                                Trace::currentAbsoluteTime(), "opening-window",
                                                Trace::Exclusivity::exclusive(), false));
  // Read now, because by the time the task runs the set of activation tokens may have changed.
  bool noTokenHeld = tolvane::NSApplication::Activations::isEmpty();
  setFloating(isFloating);
  // A window at alpha 0 is on screen for its page's sake but unseen, so a second opening during
  // the first one's wait still counts it as hidden and reveals it at the end.
  bool wasHidden = !AppKit::NSWindow::isVisible() || alphaValue() == 0;
  // With this default set, the window is shown at once without waiting for the page. An unset
  // default counts as false.
  if (environment().defaults.value(Defaults::Key<bool>("tolvane_ShowWindowsImmediately")).value_or(false)) {
    AppKit::NSApplication::shared()->activate(true);
    makeKeyAndOrderFront(sender);
    return;
  }
  std::weak_ptr<AiChatWindow> weak = std::static_pointer_cast<AiChatWindow>(shared_from_this());
  MainActor::startTask([weak, sender, wasHidden, tokenWasHeld = !noTokenHeld]() {
    return showWhenReady(weak, sender, wasHidden, tokenWasHeld);
  });
}

// Takes a weak pointer instead of running on the window, locks it again after each wait and ends
// quietly when the window is gone. Strong references to the window are dropped before the waits.
Async<void> AiChatWindow::showWhenReady(std::weak_ptr<AiChatWindow> weak, AppKit::NSActionSender sender, bool wasHidden,
                                        bool tokenWasHeld) {
  std::shared_ptr<WebViewController> controller;
  std::shared_ptr<const Clock> clock;
  {
    auto window = weak.lock();
    if (!window) co_return;
    if (wasHidden) {
      // On screen but unseen, so the page lays out and draws.
      window->setAlphaValue(0);
      window->orderFrontRegardless();
    }
    // Controller and clock are copied out so that the waits below need no strong reference to the
    // window.
    controller = window->webViewController();
    clock = window->environment().clock;
  }
  if (!controller) co_return;
  auto loading = controller->loadIfNeeded(WebView::LoadState::ready, kReadinessLimit);
  bool ready = co_await std::move(loading);
  if (!ready) {
    // The page is not ready, so no place is cached.
    if (auto window = weak.lock(); window && wasHidden) window->orderOut({});
    co_return;
  }
  auto preparing = controller->prepareInitialRevealFocusIfNeeded();
  co_await std::move(preparing);
  controller.reset();
  // Under secure event input the app is brought forward by a click on the window instead of by
  // activation. The window is made opaque and raised first, because the click is posted only if
  // this window is topmost at the click point.
  if (Carbon::IsSecureEventInputEnabled()) {
    auto window = weak.lock();
    if (!window) co_return;
    window->setAlphaValue(1);
    window->orderFrontRegardless();
    auto clicking = window->simulateActivatingClickForSecureInput();
    window.reset();
    co_await std::move(clicking);
  } else {
    auto activating = activateForShowing(weak, tokenWasHeld, clock);
    co_await std::move(activating);
  }
  auto window = weak.lock();
  if (!window) co_return;
  // Runs whether or not the click was posted. A hidden window gets its alpha back after it is made
  // key, so it does not appear earlier on the activation path.
  window->makeKeyAndOrderFront(sender);
  if (wasHidden) window->setAlphaValue(1);
  // The exchange empties the field, so of two overlapping openings the first to finish ends the
  // trace and the other finds none. After an early exit the trace stays in the field until the
  // next makeActive drops it.
  if (auto trace = std::exchange(window->openingTrace_, std::nullopt)) std::move(*trace).end(Trace::Status::ok);
}

// --- The secure-input click ----------------------------------------------------------------

Async<void> AiChatWindow::simulateActivatingClickForSecureInput() {
  Dispatch::preconditionMainThread("AiChatWindow");
  auto screens = AppKit::NSScreen::screens();
  if (screens.empty()) co_return;
  // AppKit measures y upwards from the bottom of the first screen, while CGEvent measures it
  // downwards from that screen's top, so this height converts between them.
  auto primaryTop = Foundation::CGRectGetMaxY(screens.front()->frame());
  screens.clear();
  std::weak_ptr<AiChatWindow> weak = std::static_pointer_cast<AiChatWindow>(shared_from_this());
  auto clock = environment().clock;
  auto windowFrame = frame();
  Foundation::CGPoint check{Foundation::CGRectGetMidX(windowFrame),
                            Foundation::CGRectGetMaxY(windowFrame) - kAiChatClickInset};
  for (int answer = 0; answer < kSecureInputClickChecks; ++answer) {
    {
      auto window = weak.lock();
      if (!window) co_return;
      // The second argument of 0 searches from the frontmost window of any application, so a match
      // means that nothing covers the click point.
      if (AppKit::NSWindow::windowNumberAtPoint(check, 0) == window->windowNumber()) {
        // Posted in the same turn as the answer, so nothing can come on top
        // between the two.
        Foundation::CGPoint click{check.x, primaryTop - Foundation::CGRectGetMaxY(windowFrame) + kAiChatClickInset};
        std::optional<Foundation::CGPoint> cursor;
        // Mouse events posted at a point move the pointer there, so its place is read first and
        // restored by the warp below.
        if (auto current = AS::CGEventCreate(nullptr)) cursor = AS::CGEventGetLocation(current);
        auto source = AS::CGEventSourceCreate(AS::kCGEventSourceStatePrivate);
        auto down = AS::CGEventCreateMouseEvent(source, AS::kCGEventLeftMouseDown, click, AS::kCGMouseButtonLeft);
        auto up = AS::CGEventCreateMouseEvent(source, AS::kCGEventLeftMouseUp, click, AS::kCGMouseButtonLeft);
        // Both events are needed: a press without its release would leave the button held down.
        if (down && up) {
          // Cleared flags keep a modifier the user still holds, such as Control from a shortcut,
          // from changing the meaning of the click.
          AS::CGEventSetFlags(down, {});
          AS::CGEventSetFlags(up, {});
          AS::CGEventPost(AS::kCGHIDEventTap, down);
          AS::CGEventPost(AS::kCGHIDEventTap, up);
        }
        if (cursor) AS::CGWarpMouseCursorPosition(*cursor);
        // Ends after one attempt, even when the events could not be created.
        co_return;
      }
    }
    try {
      auto pausing = clock->sleep(kSecureInputClickCheckInterval);
      co_await std::move(pausing);
    } catch (const Foundation::CancellationError&) {
      // The checks go on: an interrupted wait only shortens one interval.
    }
  }
  // Reached when no check found the window on top. The caller still makes the window key.
  Log::logger::debug(Log::Domains::App{},
                     "Skipped AI Chat Secure Input activation click; window not frontmost at click point");
}

}  // namespace tolvane::WebViewWindows
