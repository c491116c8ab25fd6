#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSPopover.hpp"
#include "AppKit/NSViewController.hpp"
#include "Foundation/URLQueryItem.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUI/NSPopover+CustomizableCornerRadius.hpp"
#include "WebKit/WKWebView.hpp"

namespace tolvane::PortalWindows {

// A portal popover: a page in a popover anchored to a rectangle of the
// opening web view, its window pinned against that rectangle with an
// alignment and an offset once its page sizes it, and, while an outside
// callback is set, a watch for mouse-downs in other applications outside
// its window. The portal controller makes and shows it; a shown popover
// keeps itself until it closes, its controller holds it weakly. Main actor
// only.
class Popover final : public AppKit::NSPopover, public MacOSUI::NSPopover::CustomizableCornerRadius {
 public:
  // Where the popover goes, read from the portal URL; fixed at creation.
  struct Configuration {
    enum class Edge { top, bottom };
    enum class Alignment { start, center, end };

    bool shouldHideArrow = false;
    // In the opening web view's coordinates.
    Foundation::CGRect referenceRect;
    Edge edge = Edge::bottom;
    // Between the rectangle and the popover, along y.
    Foundation::CGFloat gap = 0;
    Alignment alignment = Alignment::center;
    // Inward, for `start` and `end`.
    Foundation::CGFloat alignmentOffset = 0;

    // The first item of each name: "referenceX", "referenceY",
    // "referenceWidth", "referenceHeight", "sideOffset" and "alignOffset"
    // finite numbers (strtod's form in the "C" locale, consumed whole, not
    // empty, no leading white space); "side" "top" or "bottom"; "align"
    // "start", "center" or "end"; "hasArrow" present with a value, the
    // arrow shown exactly for "true". None when anything is missing or
    // else.
    static std::optional<Configuration> fromQueryItems(const std::vector<Foundation::URLQueryItem>& items);
    bool operator==(const Configuration&) const = default;
  };

  // The popover's web view: no background, no link preview, inspectable in
  // development builds, sized with its superview.
  class WebView final : public WebKit::WKWebView {
   public:
    WebView(Foundation::CGRect frame, std::shared_ptr<WebKit::WKWebViewConfiguration> configuration);
  };

  // The popover's content: its view is the page's web view; it names the
  // portal and holds its popover weakly.
  class Controller final : public AppKit::NSViewController {
   public:
    Controller(std::string id, std::shared_ptr<WebKit::WKWebView> webView, const std::shared_ptr<Popover>& popover)
        : id_(std::move(id)), webView_(std::move(webView)), popover_(popover) {}
    std::string className() const override { return "Popover.Controller"; }
    const std::string& id() const { return id_; }
    const std::shared_ptr<WebKit::WKWebView>& webView() const { return webView_; }
    std::shared_ptr<Popover> popover() const { return popover_.lock(); }
    void loadView() override { setView(webView_); }
    // Tells the page the side the popover took ("top" or "bottom").
    Async<void> notifyWeb(std::string side);

   private:
    std::string id_;
    std::shared_ptr<WebKit::WKWebView> webView_;
    std::weak_ptr<Popover> popover_;
  };

  // The events the outside watch sees: left, right and other mouse-downs.
  static constexpr AppKit::NSEvent::EventTypeMask kPointerDownMask{33554442};

  explicit Popover(Configuration configuration);
  ~Popover() override;

  const Configuration& configuration() const { return configuration_; }
  const std::optional<AppKit::NSRectEdge>& cachedAnchorEdge() const { return cachedAnchorEdge_; }
  bool hasGlobalPointerDownMonitor() const { return globalPointerDownMonitor_ != nullptr; }
  // Called at a mouse-down in another application while the pointer is
  // outside the popover's window. Set before `show`.
  void setOnPointerDownOutside(std::function<void()> callback) { onPointerDownOutside_ = std::move(callback); }

  // The private "shouldHideAnchor"; false (logged) when it cannot be read.
  bool shouldHideArrow() const;
  // Without the arrow 6 under an emulated Windows, else 18; with it the
  // platform's own.
  std::optional<Foundation::CGFloat> cornerRadius() const override;

  // Logged at debug level and nothing shown without content or outside a
  // window; then the platform's show, the opener's appearance and, with an
  // outside callback, the watch.
  void show(Foundation::CGRect rect, const std::shared_ptr<AppKit::NSView>& view,
            AppKit::NSRectEdge preferredEdge) override;
  // Ends the watch, then the platform's close.
  void close() override;
  // Pins the window above or below the rectangle (anchor edges minY and
  // maxY only) with the alignment, the offset and the gap, held on screen.
  void reposition();
  // Tells the page the side: below the rectangle ("bottom") or above.
  static Async<void> notifyResolvedSide(std::weak_ptr<Popover> popover, bool below);
  void removeGlobalPointerDownMonitor();
  // A mouse-down in another application: the callback unless the pointer
  // is inside the window; a popover no longer shown ends the watch.
  void handleGlobalPointerDown();

 private:
  Configuration configuration_;
  std::optional<AppKit::NSRectEdge> cachedAnchorEdge_;
  std::shared_ptr<AppKit::NSApplication::EventMonitor> globalPointerDownMonitor_;
  std::function<void()> onPointerDownOutside_;
};

}  // namespace tolvane::PortalWindows
