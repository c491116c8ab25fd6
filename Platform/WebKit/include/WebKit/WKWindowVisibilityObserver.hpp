#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Foundation/NSObject.hpp"
#include "Foundation/NotificationCenter.hpp"

namespace AppKit {
class NSWindow;
}

namespace WebKit {

class WKWebView;

// The engine's window-visibility observer ("WKWindowVisibilityObserver" in
// the private-interface registry): one per web view that is in a window.
// It hears the window's occlusion changes, its ordering off screen, its
// miniaturising and its closing, and the workspace's active-space changes,
// and hands each to one of its five private methods, each an exchangeable
// slot of the registry (receiver, notification). Their engine
// implementations tell the web view's page: an occlusion or active-space
// change whether the window shows now (visible and on the active space),
// the other three that it is hidden. A method the registry lacks (or a
// registry without the class) runs the engine's implementation directly,
// as an engine of another version still follows its windows. Made shared
// by its web view, which owns it; holds the web view weakly. Main thread.
class WKWindowVisibilityObserver final : public Foundation::NSObject {
 public:
  explicit WKWindowVisibilityObserver(std::weak_ptr<WKWebView> webView);
  ~WKWindowVisibilityObserver() override;
  WKWindowVisibilityObserver(const WKWindowVisibilityObserver&) = delete;
  WKWindowVisibilityObserver& operator=(const WKWindowVisibilityObserver&) = delete;
  std::string className() const override { return "WKWindowVisibilityObserver"; }

  // Hears `window` (and the active space) from now on; replaces the window
  // heard before. Null stops it.
  void startObserving(const std::shared_ptr<AppKit::NSWindow>& window);
  void stopObserving();

  // Runs the private method `selector` for `notification`, through the
  // registry's slot when it has one (tests call it as the notification
  // centre does).
  void deliver(std::string_view selector, const Foundation::Notification& notification);

  std::shared_ptr<WKWebView> webView() const { return webView_.lock(); }

 private:
  std::weak_ptr<WKWebView> webView_;
  std::vector<Foundation::NotificationCenter::ObserverToken> windowTokens_;
  std::shared_ptr<Foundation::NotificationCenter> spaceCenter_;
  std::optional<Foundation::NotificationCenter::ObserverToken> spaceToken_;
};

// The observer class's name and its five private selectors, in the
// engine's order.
inline constexpr std::string_view kWindowVisibilityObserverClass = "WKWindowVisibilityObserver";
inline constexpr std::string_view kWindowDidChangeOcclusionState = "_windowDidChangeOcclusionState:";
inline constexpr std::string_view kWindowDidOrderOffScreen = "_windowDidOrderOffScreen:";
inline constexpr std::string_view kWindowDidMiniaturize = "_windowDidMiniaturize:";
inline constexpr std::string_view kWindowWillClose = "_windowWillClose:";
inline constexpr std::string_view kActiveSpaceDidChange = "_activeSpaceDidChange:";
inline constexpr std::array<std::string_view, 5> kWindowVisibilitySelectors{
    kWindowDidChangeOcclusionState, kWindowDidOrderOffScreen, kWindowDidMiniaturize, kWindowWillClose,
    kActiveSpaceDidChange};

// The slots' signature: the receiver (the observer, as an object of the
// runtime) and the notification.
using WindowVisibilityMethod = void(Foundation::NSObject& receiver, const Foundation::Notification& notification);

}  // namespace WebKit
