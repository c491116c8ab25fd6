/*
 * Builds a floating page window whose sizes all scale with the interface zoom, and resizes it when
 * that zoom changes. make() is the entry point: it constructs the object, builds the page content
 * and stores the zoom, then applies the size limits, places the window and lays a drag strip over
 * the top of the page. The same static size functions feed the limits, the creation size and the
 * strip's height, so these keep their proportions. Hiding the window caches its position, provided
 * the page is in the ready state.
 */
#include "TolvaneDesktopApp/WebViewWindows/FeedbackWindow.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"

namespace tolvane::WebViewWindows {

namespace {

constexpr Foundation::CGFloat kFeedbackWidth = 420;
constexpr Foundation::CGFloat kFeedbackMinimumHeight = 640;
constexpr Foundation::CGFloat kFeedbackCreationHeight = 680;
constexpr Foundation::CGFloat kFeedbackDragHandleHeight = 30;

Foundation::CGFloat feedbackZoomed(Foundation::CGFloat value, Foundation::CGFloat zoom) {
  return roundedPoints(value * zoom);
}

std::vector<std::string> feedbackFileTypes() {
  return {FeedbackWindow::kFileTypes.begin(), FeedbackWindow::kFileTypes.end()};
}

}  // namespace

// The window runs the drag itself once it has the event; a strip that sits in no window ignores
// the press.
void FeedbackWindow::DragHandleView::mouseDown(const AppKit::NSEvent& event) {
  if (auto owner = window()) owner->performWindowDrag(event);
}

Foundation::CGFloat FeedbackWindow::width(CGFloat zoom) { return feedbackZoomed(kFeedbackWidth, zoom); }
Foundation::CGFloat FeedbackWindow::minimumHeight(CGFloat zoom) { return feedbackZoomed(kFeedbackMinimumHeight, zoom); }
Foundation::CGFloat FeedbackWindow::creationHeight(CGFloat zoom) {
  return feedbackZoomed(kFeedbackCreationHeight, zoom);
}
Foundation::CGFloat FeedbackWindow::dragHandleHeight(CGFloat zoom) {
  return feedbackZoomed(kFeedbackDragHandleHeight, zoom);
}

FeedbackWindow::FeedbackWindow(Environment environment)
    : ZoomablePageWindow(FrontendIdentifier::feedback,
                         AppKit::NSWindowStyleMask::titled() | AppKit::NSWindowStyleMask::closable() |
                             AppKit::NSWindowStyleMask::resizable() | AppKit::NSWindowStyleMask::fullSizeContentView(),
                         PageOptions{false, true, true, feedbackFileTypes(), {}}, std::move(environment)) {}

std::shared_ptr<FeedbackWindow> FeedbackWindow::make(const std::shared_ptr<AppKit::NSScreen>& screen, CGFloat zoom,
                                                     Environment environment) {
  Dispatch::preconditionMainThread("FeedbackWindow");
  std::shared_ptr<FeedbackWindow> window(new FeedbackWindow(std::move(environment)));
  window->buildContent();
  // applyZoomSizing() takes no argument and reads currentUiZoom(), so the zoom is stored first.
  window->storeInitialUiZoom(zoom);
  window->setTitlebarAppearsTransparent(true);
  window->setMovable(true);
  window->setMovableByWindowBackground(true);
  window->setLevel(AppKit::NSFloatingWindowLevel);
  applyTrafficLightButtonsLayout(*window, zoom, kTrafficLightButtonSize);
  // The strip's height constraint does not exist yet, so this call sets the size limits alone.
  window->applyZoomSizing();
  if (screen) placePageWindow(*window, *screen, {width(zoom), creationHeight(zoom)}, &window->positionCache());
  window->setFrameAutosaveName("feedback-window");
  if (auto content = window->contentView()) {
    // Above the page: mouse downs in the top strip never reach it.
    auto strip = std::make_shared<DragHandleView>();
    content->addSubview(strip);
    // Otherwise the autoresizing mask would add constraints of its own that clash with the ones
    // activated below.
    strip->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Kept in a member so that applyZoomSizing() can change its constant at a later zoom.
    window->dragHandleHeightConstraint_ = strip->heightAnchor().constraintEqualToConstant(dragHandleHeight(zoom));
    AppKit::NSLayoutConstraint::activateConstraints({
        strip->topAnchor().constraintEqualToAnchor(content->topAnchor()),
        strip->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor()),
        strip->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor()),
        window->dragHandleHeightConstraint_,
    });
    window->dragHandleView_ = std::move(strip);
  }
  return window;
}

void FeedbackWindow::applyZoomSizing() {
  auto zoom = currentUiZoom();
  setMinSize({width(zoom), minimumHeight(zoom)});
  // Minimum and maximum width are equal, so the user can change the height but not the width.
  setMaxSize({width(zoom), std::numeric_limits<CGFloat>::max()});
  if (dragHandleHeightConstraint_) dragHandleHeightConstraint_->setConstant(dragHandleHeight(zoom));
}

Foundation::CGRect FeedbackWindow::zoomTargetFrame(CGFloat zoom, CGFloat previous) {
  auto current = frame();
  // The height keeps its ratio to the zoom: 800 points at zoom 1 become 1000 at 1.25, where the
  // floor is 800. `previous` is a divisor and must not be zero.
  Foundation::CGSize size{width(zoom),
                          std::max(minimumHeight(zoom), roundedPoints(current.size.height * zoom / previous))};
  return centredFrame(current, size);
}

void FeedbackWindow::orderOut(const AppKit::NSActionSender& sender) {
  Dispatch::preconditionMainThread("FeedbackWindow");
  if (auto view = webView(); view && view->loadState() == WebView::LoadState::ready) positionCache_.cachePosition();
  WebViewWindow::orderOut(sender);
}

}  // namespace tolvane::WebViewWindows
