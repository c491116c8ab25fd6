#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TolvaneDesktopApp/PortalWindows/PortalWindow.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::PortalWindows {

// A small glass panel that hangs 8 points below its parent window, kept on
// the parent's screen, and follows the parent as it moves, resizes or
// changes screen. Reports itself key and is never made key. Main actor only.
class PerformanceHUDWindow final : public PortalWindow {
 public:
  using PortalWindow::PortalWindow;
  ~PerformanceHUDWindow() override;

  // The frame of a panel of `size` below `parent`: 8 points under its
  // bottom-left corner, then held inside the parent's screen (the maximum
  // sides winning when the panel is larger than the screen).
  static Foundation::CGRect frameBelow(const AppKit::NSWindow& parent, Foundation::CGSize size);

  std::optional<Foundation::CGFloat> cornerRadius() const override { return 22; }
  // The glass (style 0, the popover tint, variant 20 where the glass has
  // one) around the web view's controller.
  void setUpContent(std::shared_ptr<WebKit::WKWebView> webView) override;
  // Hangs below the reference view's window (else its own parent window;
  // with neither the size is only remembered), follows that window from
  // now on, and shows when that window shows.
  void resize(Foundation::CGSize size, const std::shared_ptr<WebKit::WKWebView>& relativeTo) override;
  // Follows `parent`'s move, resize and screen notifications, in place of
  // a window followed before; the same window again changes nothing.
  void observeParentWindow(const std::shared_ptr<AppKit::NSWindow>& parent);

  std::shared_ptr<AppKit::NSWindow> observedParentWindow() const { return observedParentWindow_.lock(); }
  const std::optional<Foundation::CGSize>& latestPreferredSize() const { return latestPreferredSize_; }
  // The task that follows the parent ("Parent Window Observer"), once the
  // panel follows one.
  const std::optional<Task<void>>& parentWindowObserverTask() const { return parentWindowObserverTask_; }

  bool isKeyWindow() const override { return true; }
  void makeKeyWindow() override {}
  void close() override;

 private:
  void cancelParentWindowObserver();

  std::weak_ptr<AppKit::NSWindow> observedParentWindow_;
  std::optional<Task<void>> parentWindowObserverTask_;
  std::optional<Foundation::CGSize> latestPreferredSize_;
};

}  // namespace tolvane::PortalWindows
