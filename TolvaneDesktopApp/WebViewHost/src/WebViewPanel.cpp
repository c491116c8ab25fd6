/*
 * Builds a floating panel that shows one web page and gives access to the controller behind it.
 * make constructs the panel and then its content: a container view controller that holds the web
 * view controller. webViewController finds it again by walking the same two levels, so both
 * functions must agree on that nesting. The panel can also refuse to become the key window for a
 * moment, through a flag that a main-actor task clears.
 */
#include "TolvaneDesktopApp/WebViewHost/WebViewPanel.hpp"

#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/WebViewHost/FrontendIdentifier+Page.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUI/WindowContainerViewController.hpp"

namespace tolvane {

std::shared_ptr<WebViewPanel> WebViewPanel::make(FrontendIdentifier id,
                                                 std::vector<Foundation::URLQueryItem> queryItems,
                                                 AppKit::NSWindowStyleMask styleMask,
                                                 std::optional<Trace::DistributedMetadata> distributedMetadata,
                                                 std::optional<std::string> notesBootJSON) {
  Dispatch::preconditionMainThread("WebViewPanel");
  std::shared_ptr<WebViewPanel> panel(
      new WebViewPanel(id, std::move(queryItems), styleMask, std::move(distributedMetadata), std::move(notesBootJSON)));
  // Runs once a shared pointer owns the panel, which weak_from_this needs and which does not hold
  // inside the constructor.
  panel->buildContent();
  return panel;
}

WebViewPanel::WebViewPanel(FrontendIdentifier id, std::vector<Foundation::URLQueryItem> queryItems,
                           AppKit::NSWindowStyleMask styleMask,
                           std::optional<Trace::DistributedMetadata> distributedMetadata,
                           std::optional<std::string> notesBootJSON)
    : NSPanel(Foundation::CGRect{}),
      id_(id),
      queryItems_(std::move(queryItems)),
      distributedMetadata_(std::move(distributedMetadata)),
      notesBootJSON_(std::move(notesBootJSON)) {
  Dispatch::preconditionMainThread("WebViewPanel");
  setStyleMask(styleMask);
  // A page without a title leaves the window's title as it was.
  if (auto windowTitle = tolvane::title(id)) setTitle(std::string(*windowTitle));
  setFloatingPanel(true);
  // Closing the panel must not release it, because its lifetime belongs to the shared pointers
  // that hold it.
  setReleasedWhenClosed(false);
  setOpaque(false);
  setLevel(AppKit::NSModalPanelWindowLevel);
  setCollectionBehavior(kCollectionBehavior);
  setTabbingMode(AppKit::NSWindowTabbingMode::disallowed);
  setMovable(false);
  setMovableByWindowBackground(false);
  setTitleVisibility(AppKit::NSWindowTitleVisibility::hidden);
  setTitlebarAppearsTransparent(true);
  setAnimationBehavior(AppKit::NSWindowAnimationBehavior::none);
}

void WebViewPanel::buildContent() {
  // The main window builds its own content.
  if (id_ == FrontendIdentifier::main) return;
  auto container = std::make_shared<MacOSUI::WindowContainerViewController>(
      true, AppKit::NSVisualEffectView::Material::popover, AppKit::NSVisualEffectView::BlendingMode::behindWindow,
      AppKit::NSColor::clearColor(), AppKit::NSVisualEffectView::State::active, true);
  WebViewController::Options options;
  options.webViewId = id_;
  // The items, the boot JSON and the trace metadata are copied, so the panel's members keep their
  // values after the controller is made.
  options.queryItems = queryItems_;
  options.notesBootJSON = notesBootJSON_;
  options.traceContext = distributedMetadata_;
  container->setContentViewController(WebViewController::make(std::move(options)));
  setContentViewController(container);
}

std::shared_ptr<WebViewController> WebViewPanel::webViewController() const {
  Dispatch::preconditionMainThread("WebViewPanel");
  // Null when the content is not the container, as for the main page, where buildContent sets
  // none. The second cast likewise gives null for a container that holds another kind of
  // controller, so callers have to check the result.
  auto container = std::dynamic_pointer_cast<MacOSUI::WindowContainerViewController>(contentViewController());
  if (!container) return nullptr;
  return std::dynamic_pointer_cast<WebViewController>(container->contentViewController());
}

bool WebViewPanel::canBecomeKeyWindow() const {
  Dispatch::preconditionMainThread("WebViewPanel");
  if (preventNextBecomeKey_) {
    // One refusal consumes the flag: the clearing runs right after the
    // current main-actor work, so every question before it is answered no.
    std::weak_ptr<const AppKit::NSWindow> weak = weak_from_this();
    MainActor::startTask([weak]() -> Async<void> {
      // This method is const, so weak_from_this gives a pointer to const, and the cast is needed
      // to clear the flag from the task.
      if (auto window = std::const_pointer_cast<AppKit::NSWindow>(weak.lock())) {
        if (auto panel = std::dynamic_pointer_cast<WebViewPanel>(window)) panel->preventNextBecomeKey_ = false;
      }
      co_return;
    });
    return false;
  }
  return NSPanel::canBecomeKeyWindow();
}

}  // namespace tolvane
