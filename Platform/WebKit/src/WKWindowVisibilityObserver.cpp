/*
 * Tells a web view when its window's visibility may have changed. Starting registers blocks for
 * four window notifications and, where a workspace exists, for the change of active space. Each
 * block passes its selector to deliver, which runs the method held by the private class registry
 * or else the built-in one. Stopping undoes both registrations and also runs before each new start
 * and on destruction.
 */
#include "WebKit/WKWindowVisibilityObserver.hpp"

#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKitPrivateApi.hpp"

namespace WebKit {

// Registration is left to startObserving because shared_from_this needs an owning shared_ptr,
// which does not exist yet during construction.
WKWindowVisibilityObserver::WKWindowVisibilityObserver(std::weak_ptr<WKWebView> webView)
    : webView_(std::move(webView)) {
  privateApi();
}

WKWindowVisibilityObserver::~WKWindowVisibilityObserver() { stopObserving(); }

void WKWindowVisibilityObserver::startObserving(const std::shared_ptr<AppKit::NSWindow>& window) {
  Dispatch::preconditionMainThread("WKWindowVisibilityObserver");
  // Earlier registrations go first, so moving from one window to another never leaves both heard.
  // A null window therefore just stops observing.
  stopObserving();
  if (!window) return;
  // Held weakly by the blocks: the web view owns the observer, and the
  // observer may go before the centre's last post reaches it.
  auto weak = std::weak_ptr<WKWindowVisibilityObserver>(
      std::static_pointer_cast<WKWindowVisibilityObserver>(shared_from_this()));
  // Builds one block per selector. Only the view of the selector is captured, so its characters
  // must outlive the block.
  auto hear = [weak](std::string_view selector) {
    return [weak, selector](const Foundation::Notification& notification) {
      if (auto observer = weak.lock()) observer->deliver(selector, notification);
    };
  };
  auto center = Foundation::NotificationCenter::defaultCenter();
  const std::array<std::pair<std::string_view, std::string_view>, 4> windowNotifications{{
      {AppKit::NSWindowDidChangeOcclusionStateNotification, kWindowDidChangeOcclusionState},
      {AppKit::NSWindowDidOrderOffScreenNotification, kWindowDidOrderOffScreen},
      {AppKit::NSWindowDidMiniaturizeNotification, kWindowDidMiniaturize},
      {AppKit::NSWindowWillCloseNotification, kWindowWillClose},
  }};
  for (const auto& [name, selector] : windowNotifications) {
    windowTokens_.push_back(center->addObserver(Foundation::Notification::Name(name), window, hear(selector)));
  }
  // The active space is the workspace's news; without a workspace there is
  // none to hear.
  if (auto workspace = AppKit::NSWorkspace::installed()) {
    // The centre is kept beside its token because the token must be removed from the centre that
    // issued it, not from the default one.
    spaceCenter_ = workspace->notificationCenter();
    spaceToken_ =
        spaceCenter_->addObserver(Foundation::Notification::Name(AppKit::NSWorkspaceActiveSpaceDidChangeNotification),
                                  nullptr, hear(kActiveSpaceDidChange));
  }
}

// Each field is emptied as it is read, so a second call, such as the destructor's after an
// explicit stop, finds nothing to remove.
void WKWindowVisibilityObserver::stopObserving() {
  auto center = Foundation::NotificationCenter::defaultCenter();
  for (const auto& token : std::exchange(windowTokens_, {})) center->removeObserver(token);
  auto spaceCenter = std::exchange(spaceCenter_, nullptr);
  if (auto token = std::exchange(spaceToken_, std::nullopt); token && spaceCenter) spaceCenter->removeObserver(*token);
}

void WKWindowVisibilityObserver::deliver(std::string_view selector, const Foundation::Notification& notification) {
  Dispatch::preconditionMainThread("WKWindowVisibilityObserver");
  auto& api = privateApi();
  if (api.respondsToSelector(kWindowVisibilityObserverClass, selector)) {
    // Passed as NSObject to match the method's signature; the implementation casts it back.
    api.send<WindowVisibilityMethod>(kWindowVisibilityObserverClass, selector,
                                     static_cast<Foundation::NSObject&>(*this), notification);
    return;
  }
  windowVisibilityImplementation(selector)(*this, notification);
}

}  // namespace WebKit
