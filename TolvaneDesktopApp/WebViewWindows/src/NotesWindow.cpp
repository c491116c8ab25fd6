/*
 * Builds a floating panel around the notes page, reveals it once the page can draw, asks the page
 * before closing and keeps the panel's place through zoom changes. `make` does the whole set-up
 * without showing anything; `makeKeyAndOrderFrontAferPresentationUpdate` then starts `reveal`,
 * while `close` and `requestClose` both lead to `askPageThenClose`. These coroutines take a weak
 * pointer and lock it again after their waits, so a panel that has gone away ends them early. For
 * a zoom change, `zoomWillChange` notes facts about the old frame that `zoomTargetFrame` uses
 * later.
 */
#include "TolvaneDesktopApp/WebViewWindows/NotesWindow.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "AppKit/NSAnimationContext.hpp"
#include "AppKit/NSButton.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUtils/WebKit/WebKit+Private.hpp"

namespace tolvane::WebViewWindows {

namespace {

using namespace std::chrono_literals;

constexpr Foundation::CGSize kNotesBaseSize{396, 162};
// Lower than the base height, while the least width is the base width itself: at a given zoom the
// panel can get lower than its default size but not narrower.
constexpr CGFloat kNotesMinimumHeight = 128;
constexpr CGFloat kNotesRightInset = 40;
constexpr CGFloat kNotesTopInset = 100;
// The default corner counts as kept this close.
constexpr CGFloat kNotesDefaultTolerance = 2;
constexpr Duration kNotesReadinessLimit = 30s;
constexpr Duration kNotesPresentationTimeout = 250ms;
constexpr double kNotesHoverFade = 0.15;

std::vector<Foundation::URLQueryItem> notesQueryItems(const std::optional<std::string>& noteId) {
  // Without an id the page gets no `noteId` item at all, rather than one with an empty value.
  if (!noteId) return {};
  return {Foundation::URLQueryItem{"noteId", noteId}};
}

}  // namespace

// At zoom 1.25 this is 495 by 160.
Foundation::CGSize NotesWindow::minimumSize(CGFloat zoom) {
  return {roundedPoints(kNotesBaseSize.width * zoom), roundedPoints(kNotesMinimumHeight * zoom)};
}

// At zoom 1.25 this is 495 by 203, the height being rounded up from 202.5.
Foundation::CGSize NotesWindow::defaultSize(CGFloat zoom) {
  return {roundedPoints(kNotesBaseSize.width * zoom), roundedPoints(kNotesBaseSize.height * zoom)};
}

// Hangs the panel from the top right of the usable area. In an area of 1440 by 900 at (0, 0), a
// 396 by 162 panel gets x 1440 - 396 - 40 = 1004 and y 900 - 100 - 162 = 638. Its top edge is at
// 800 whatever its height.
Foundation::CGRect NotesWindow::defaultFrame(const AppKit::NSScreen& screen, CGFloat width, CGFloat height) {
  auto frame = MacOSUI::NSScreen::frameExcludingSafeArea(screen);
  return roundedFrame({{Foundation::CGRectGetMaxX(frame) - width - kNotesRightInset,
                        Foundation::CGRectGetMaxY(frame) - kNotesTopInset - height},
                       {width, height}});
}

// `positionCache_` is built from `environment_.defaults`, so the class has to declare
// `environment_` before it: members are initialised in the order of their declaration.
NotesWindow::NotesWindow(std::vector<Foundation::URLQueryItem> queryItems, std::optional<std::string> bootJSON,
                         Environment environment)
    : WebViewPanel(FrontendIdentifier::notes, std::move(queryItems), kStyleMask, std::nullopt, std::move(bootJSON)),
      environment_(std::move(environment)),
      positionCache_(*this, FrontendIdentifier::notes, environment_.defaults) {
  if (!environment_.requests) environment_.requests = PageWindowRequests::fromProcess();
}

NotesWindow::~NotesWindow() = default;

std::shared_ptr<NotesWindow> NotesWindow::make(const std::shared_ptr<AppKit::NSScreen>& screen,
                                               std::optional<std::string> noteId, std::optional<std::string> bootJSON,
                                               CGFloat zoom, Environment environment) {
  Dispatch::preconditionMainThread("NotesWindow");
  // A zoom that scales nothing to a size (not positive, not finite) is no
  // zoom, as for the zoom setter.
  if (!std::isfinite(zoom) || zoom <= 0) zoom = 1;
  std::shared_ptr<NotesWindow> panel(
      new NotesWindow(notesQueryItems(noteId), std::move(bootJSON), std::move(environment)));
  panel->storeInitialUiZoom(zoom);
  panel->buildContent();

  // Already one by the panel base: setting it again would lower the panel
  // to the floating level, below the modal-panel level it keeps.
  if (!panel->isFloatingPanel()) panel->setFloatingPanel(true);
  panel->setAnimationBehavior(AppKit::NSWindowAnimationBehavior::none);
  panel->setTitleVisibility(AppKit::NSWindowTitleVisibility::hidden);
  panel->setTitlebarAppearsTransparent(true);
  installPageWindowToolbar(*panel);
  panel->setTabbingMode(AppKit::NSWindowTabbingMode::disallowed);
  panel->setMovableByWindowBackground(true);
  panel->setMovable(true);
  panel->setCollectionBehavior(kNotesCollectionBehavior);
  panel->setMinSize(minimumSize(zoom));

  // The size is the default one for the zoom in every case; only the origin depends on the screen
  // and the remembered corner. Without a screen the panel keeps the origin it has.
  auto size = defaultSize(zoom);
  Foundation::CGRect frame{panel->frame().origin, size};
  if (screen) {
    if (auto cached = panel->positionCache_.cachedTopLeftOrigin(*screen)) {
      // The cached corner is the top-left one: the top edge stays.
      frame = roundedFrame({{cached->x, cached->y - size.height}, size});
    } else {
      frame = defaultFrame(*screen, size.width, size.height);
    }
  }
  // The panel's own frame change (its animated form) takes no part.
  panel->AppKit::NSWindow::setFrame(frame, true, false);
  panel->setFrameAutosaveName("notes-window");

  auto minimise = panel->standardWindowButton(AppKit::NSWindowButton::miniaturizeButton);
  auto zoomButton = panel->standardWindowButton(AppKit::NSWindowButton::zoomButton);
  if (minimise) minimise->setEnabled(false);
  if (zoomButton) zoomButton->setEnabled(false);
  // The buttons show only while the pointer is over the panel.
  if (auto close = panel->standardWindowButton(AppKit::NSWindowButton::closeButton)) {
    // The close button's superview is faded as a whole, and `hover` later sets the alpha of this
    // same view.
    if (auto container = close->superview()) container->setAlphaValue(0);
  }
  applyTrafficLightButtonsLayout(*panel, zoom, kTrafficLightButtonSize);

  auto content = panel->contentView();
  std::shared_ptr<AppKit::NSResponder> owner = panel;
  panel->trackingArea_ = std::make_shared<AppKit::NSTrackingArea>(content->bounds(), kTrackingOptions, owner);
  content->addTrackingArea(panel->trackingArea_);
  return panel;
}

// Needs a shared owner, so it must not be called from the constructor or the destructor, where
// `shared_from_this` throws.
std::weak_ptr<NotesWindow> NotesWindow::weakPanel() {
  return std::static_pointer_cast<NotesWindow>(AppKit::NSWindow::shared_from_this());
}

std::shared_ptr<AppKit::NSScreen> NotesWindow::placementScreen() const {
  // A panel that is on no screen falls back on the main one. The result can still be null, and the
  // callers check for that.
  if (auto own = screen()) return own;
  return AppKit::NSScreen::main();
}

bool NotesWindow::isAtDefaultPosition(CGFloat width, CGFloat height) const {
  Dispatch::preconditionMainThread("NotesWindow");
  auto on = placementScreen();
  if (!on) return false;
  auto target = defaultFrame(*on, width, height);
  auto current = frame();
  // Only the left and top edges are compared. For a 396 wide panel whose default left edge is at
  // 1004, one at 1006 still counts as at home and one at 1007 does not. The given size matters
  // because the default place is measured from the right.
  return std::fabs(Foundation::CGRectGetMinX(current) - Foundation::CGRectGetMinX(target)) <= kNotesDefaultTolerance &&
         std::fabs(Foundation::CGRectGetMaxY(current) - Foundation::CGRectGetMaxY(target)) <= kNotesDefaultTolerance;
}

std::optional<CGFloat> NotesWindow::cornerRadius() const {
  const auto& emulated = environment_.emulatedOS;
  if (emulated && emulated->kind == EmulatedOS::Kind::windows) return emulated->version == 10 ? 0.0 : 8.0;
  return 26.0;
}

bool NotesWindow::allowedInOtherAppsFullScreenSpace(AppKit::NSWindowCollectionBehavior /*behavior*/) const {
  return true;
}

// --- The reveal and the hide -------------------------------------------------------------

void NotesWindow::makeKeyAndOrderFrontAferPresentationUpdate(const AppKit::NSActionSender& sender) {
  Dispatch::preconditionMainThread("NotesWindow");
  // An earlier reveal's trace still open ends as aborted.
  openTrace_.reset();
  openTrace_.emplace(Log::logger::beginTrace(Log::Domains::App{}, "Opening Notes Window", Trace::currentAbsoluteTime(),
                                             "opening-notes-window", Trace::Exclusivity::exclusive(), false));
  // The work goes on in a task, so this call returns before the panel is visible.
  MainActor::startTask([weak = weakPanel(), sender]() { return reveal(weak, sender); });
}

// Takes its arguments by value, because the coroutine outlives the call that started it and
// references could dangle after the first wait.
Async<void> NotesWindow::reveal(std::weak_ptr<NotesWindow> weak, AppKit::NSActionSender sender) {
  std::shared_ptr<WebViewController> controller;
  std::shared_ptr<const Clock> clock;
  {
    auto panel = weak.lock();
    if (!panel) co_return;
    controller = panel->webViewController();
    clock = panel->environment_.clock;
  }
  if (!controller) co_return;
  auto loading = controller->loadIfNeeded(WebView::LoadState::ready, kNotesReadinessLimit);
  // A page that does not get ready leaves the panel out of sight and the trace open, until the
  // next reveal drops that trace.
  if (!co_await std::move(loading)) co_return;
  {
    auto panel = weak.lock();
    if (!panel) co_return;
    // On screen but unseen, so the page lays out and draws its first frame.
    panel->setAlphaValue(0);
    panel->orderFrontRegardless();
  }
  auto presenting =
      WKWebView::nextPresentationUpdate(controller->webView(), 1, kNotesPresentationTimeout, std::nullopt, clock);
  // Awaited for its timing alone; the result is not used.
  co_await std::move(presenting);
  // The focus is prepared while the panel is still transparent and before it is made key, so this
  // step is not seen.
  auto preparing = controller->prepareInitialRevealFocusIfNeeded();
  co_await std::move(preparing);
  controller.reset();
  auto panel = weak.lock();
  if (!panel) co_return;
  // Made key first and opaque after that, so the panel becomes visible already in front.
  panel->makeKeyAndOrderFront(sender);
  panel->setAlphaValue(1);
  // The exchange empties the field, so the next reveal finds no trace of this one to abort.
  if (auto trace = std::exchange(panel->openTrace_, std::nullopt)) std::move(*trace).end(Trace::Status::ok);
}

void NotesWindow::orderOut(const AppKit::NSActionSender& sender) {
  Dispatch::preconditionMainThread("NotesWindow");
  // A page that never became ready does not overwrite the place.
  if (auto view = webView(); view && view->loadState() == WebView::LoadState::ready) positionCache_.cachePosition();
  // Comes last, so the place is stored while the panel is still on its screen.
  WebViewPanel::orderOut(sender);
}

// --- Closing -----------------------------------------------------------------------------------

void NotesWindow::close() {
  Dispatch::preconditionMainThread("NotesWindow");
  // Only starts the question: the panel is still open when this returns. `requestClose` gives the
  // same work as something to await.
  MainActor::startTask([weak = weakPanel()]() { return askPageThenClose(weak); });
}

Async<void> NotesWindow::requestClose() {
  Dispatch::preconditionMainThread("NotesWindow");
  return askPageThenClose(weakPanel());
}

Async<void> NotesWindow::askPageThenClose(std::weak_ptr<NotesWindow> weak) {
  std::shared_ptr<PageWindowRequests> requests;
  {
    auto panel = weak.lock();
    // A request already waits for the page: this one has nothing to add.
    if (!panel || panel->isClosing_) co_return;
    // Set before the first wait, so a close that arrives while the page is thinking finds it and
    // returns.
    panel->isClosing_ = true;
    // Taken out here so that the wait, which has no limit, holds the requests and not the panel.
    requests = panel->environment_.requests;
  }
  bool shouldClose = true;
  try {
    // No time limit: the page may be asking the user (a note not saved
    // yet), and only it can tell when that ends. Meanwhile `isClosing`
    // turns every other close of the panel into nothing.
    auto asking = PageWindowRequests::askShouldCloseWindow(std::move(requests), FrontendIdentifier::notes);
    shouldClose = co_await std::move(asking);
  } catch (...) {
    // A page that cannot answer never keeps the panel open.
    shouldClose = true;
  }
  auto panel = weak.lock();
  if (!panel) co_return;
  // The panel's own close would ask again.
  if (shouldClose) panel->AppKit::NSWindow::close();
  // Needed above all when the page refuses: left at true, the flag would turn every later close
  // into nothing.
  panel->isClosing_ = false;
}

// --- Frames and the zoom -----------------------------------------------------------------------

void NotesWindow::setFrame(Foundation::CGRect frame, bool display, bool animate) {
  Dispatch::preconditionMainThread("NotesWindow");
  if (!animate) {
    AppKit::NSWindow::setFrame(frame, display, false);
    return;
  }
  // The base class is named in both branches, so the call does not come back to this override. The
  // weak pointer lets a panel that has gone away skip the change.
  AppKit::NSAnimationContext::runAnimationGroup(
      [weak = weakPanel(), frame, display](AppKit::NSAnimationContext& context) {
        context.setAllowsImplicitAnimation(true);
        if (auto panel = weak.lock()) panel->AppKit::NSWindow::setFrame(frame, display);
      });
}

void NotesWindow::zoom() {
  Dispatch::preconditionMainThread("NotesWindow");
  // Moves the panel to its default corner at its present size. It neither enlarges the panel nor
  // touches the page's zoom.
  auto on = placementScreen();
  if (!on) return;
  auto current = frame();
  auto target = defaultFrame(*on, current.size.width, current.size.height);
  AppKit::NSAnimationContext::runAnimationGroup([weak = weakPanel(), target](AppKit::NSAnimationContext& context) {
    context.setAllowsImplicitAnimation(true);
    if (auto panel = weak.lock()) panel->AppKit::NSWindow::setFrame(target, true);
  });
}

void NotesWindow::zoomWillChange() {
  // `changeUiZoom` calls this before the resize starts. Once the frame has changed, it no longer
  // tells whether the panel was at home or still had the page's height.
  auto current = frame();
  zoomStartsAtDefault_ = isAtDefaultPosition(current.size.width, current.size.height);
  // A height the page chose and the panel still has is the page's to keep.
  zoomKeepsHeight_ =
      frontendRequestedHeight_ && std::fabs(current.size.height - *frontendRequestedHeight_) <= kNotesDefaultTolerance;
}

Foundation::CGRect NotesWindow::zoomTargetFrame(CGFloat zoom, CGFloat previous) {
  auto current = frame();
  auto minimum = minimumSize(zoom);
  // Scales by the ratio of the factors: from zoom 1 to 1.5, a 396 by 200 panel becomes 594 by 300.
  // The minimum for the new zoom is the floor for the width and for a scaled height. A height
  // chosen by the page is taken over as it is, here 200.
  Foundation::CGSize size{std::max(minimum.width, roundedPoints(zoom / previous * current.size.width)),
                          zoomKeepsHeight_
                              ? current.size.height
                              : std::max(minimum.height, roundedPoints(zoom / previous * current.size.height))};
  // A panel at home goes to the home of its new size, which keeps its distance from the right and
  // top edges. Otherwise, or with no screen, it grows or shrinks about its centre.
  if (zoomStartsAtDefault_) {
    if (auto on = placementScreen()) return defaultFrame(*on, size.width, size.height);
  }
  return centredFrame(current, size);
}

// Sets only the minimum, since the panel has no upper limit of its own in `make` either.
void NotesWindow::restoreZoomLimits(CGFloat zoom) { setMinSize(minimumSize(zoom)); }

// --- Hover -------------------------------------------------------------------------------------

void NotesWindow::mouseEntered(const AppKit::NSEvent& event) {
  Dispatch::preconditionMainThread("NotesWindow");
  WebViewPanel::mouseEntered(event);
  MainActor::startTask([weak = weakPanel()]() { return hover(weak, 1, kHoveredScript); });
}

void NotesWindow::mouseExited(const AppKit::NSEvent& event) {
  Dispatch::preconditionMainThread("NotesWindow");
  WebViewPanel::mouseExited(event);
  MainActor::startTask([weak = weakPanel()]() { return hover(weak, 0, kUnhoveredScript); });
}

// Fades the title-bar buttons first and runs the page's script after the fade has ended. Without a
// button container the script runs straight away.
Async<void> NotesWindow::hover(std::weak_ptr<NotesWindow> weak, double alpha, std::string script) {
  std::shared_ptr<AppKit::NSView> buttons;
  {
    auto panel = weak.lock();
    if (!panel) co_return;
    if (auto close = panel->standardWindowButton(AppKit::NSWindowButton::closeButton)) buttons = close->superview();
  }
  if (buttons) {
    auto fading = animatedResizeGroup([buttons, alpha](AppKit::NSAnimationContext& context) {
      context.setDuration(kNotesHoverFade);
      context.setAllowsImplicitAnimation(false);
      // Directly, not through the animator: the group only times it.
      buttons->setAlphaValue(alpha);
    });
    co_await std::move(fading);
  }
  std::shared_ptr<WebView> view;
  {
    // Locked again, because the panel may have gone away during the fade.
    auto panel = weak.lock();
    if (!panel) co_return;
    view = panel->webView();
  }
  if (!view) co_return;
  // The engine answers every evaluation once, on the main thread; an error
  // only ends the task.
  auto body = [view, script = std::move(script)](Continuation<void> continuation) {
    view->evaluateJavaScript(script,
                             [continuation](std::optional<WebKit::ScriptValue> /*result*/,
                                            std::optional<Foundation::NSError> /*error*/) { continuation.resume(); });
  };
  auto evaluating = withCheckedContinuation<void>("NotesWindow.hover", std::move(body));
  co_await std::move(evaluating);
}

}  // namespace tolvane::WebViewWindows
