#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSImageView.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URLQueryItem.hpp"
#include "QuartzCore/CAAnimation.hpp"
#include "QuartzCore/CALayer.hpp"
#include "QuartzCore/CATransform3D.hpp"
#include "TolvaneDesktopApp/BackendHost/EmulatedOS.hpp"
#include "TolvaneDesktopApp/PortalWindows/PortalWindow.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::PortalWindows {

// The margin around the visible panel, inside the window, on every side:
// the panel's shadow and its scale animations play there.
inline constexpr Foundation::CGFloat kActionPanelMargin = 55;

// The panel's corner radius: 6 while Windows is emulated, else 18.
Foundation::CGFloat actionPanelCornerRadius(const std::optional<EmulatedOS>& emulated);

// A floating panel of actions next to a control of the opening page (its
// reference rectangle): it scales in with a slight overshoot, scales out
// when its page asks and pulses on "bounce". The window is the panel plus
// `kActionPanelMargin` on every side. Frame changes after the first show
// a snapshot of the page until the page has drawn at the new size (at
// most 0.035 s). Made by `make`; its controller keeps it while it is open,
// and its animation delegates hold it weakly. Main actor only.
class ActionPanelWindow final : public PortalWindow {
 public:
  struct Configuration {
    // Above the rectangle ("top") or below it ("bottom").
    enum class Side : std::uint8_t { top, bottom };
    // Left edges flush ("start"), centred ("center"), right edges flush ("end").
    enum class Align : std::uint8_t { start, center, end };

    // The control's rectangle in the parent web view (flipped: origin top left).
    Foundation::CGRect referenceRect;
    Side side = Side::bottom;
    Align align = Align::start;

    // Reads "referenceX", "referenceY", "referenceWidth", "referenceHeight"
    // (each the first item of its name, a number by `queryDouble`),
    // "side" and "align" (their raw texts); nothing when any is missing,
    // has no value or does not read.
    static std::optional<Configuration> fromQueryItems(const std::vector<Foundation::URLQueryItem>& items);
    static std::string_view rawValue(Side side);
    static std::string_view rawValue(Align align);
  };

  // The delegates of the open and close animations: each tells the window
  // it refers to weakly, so a released window ignores late calls.
  class AnimateInDelegate final : public QuartzCore::CAAnimationDelegate {
   public:
    explicit AnimateInDelegate(std::weak_ptr<ActionPanelWindow> parent) : parent_(std::move(parent)) {}
    void animationDidStart(QuartzCore::CAAnimation& animation) override;
    void animationDidStop(QuartzCore::CAAnimation& animation, bool finished) override;

   private:
    std::weak_ptr<ActionPanelWindow> parent_;
  };
  class AnimateOutDelegate final : public QuartzCore::CAAnimationDelegate {
   public:
    explicit AnimateOutDelegate(std::weak_ptr<ActionPanelWindow> parent) : parent_(std::move(parent)) {}
    void animationDidStart(QuartzCore::CAAnimation& animation) override;
    void animationDidStop(QuartzCore::CAAnimation& animation, bool finished) override;

   private:
    std::weak_ptr<ActionPanelWindow> parent_;
  };

  static constexpr const char* kOpenAnimationKey = "actionPanelOpenTransform";
  static constexpr const char* kCloseAnimationKey = "actionPanelCloseTransform";
  static constexpr const char* kBounceAnimationKey = "actionPanelBounceTransform";
  static constexpr const char* kAnimateOutCompleteScript = "window.onAnimateOutComplete?.();";

  // Made through `PortalWindow::make<ActionPanelWindow>(webView, id,
  // configuration, parentWebView, clock)`; `clock` times the waits for the
  // page's presentation (the continuous clock when none).
  ActionPanelWindow(std::string id, Configuration configuration,
                    const std::shared_ptr<WebKit::WKWebView>& parentWebView,
                    std::shared_ptr<const Clock> clock = nullptr);
  ~ActionPanelWindow() override;

  const Configuration& configuration() const { return configuration_; }
  bool isAnimatingIn() const { return isAnimatingIn_; }
  bool hasAnimatedIn() const { return hasAnimatedIn_; }
  bool isAnimatingOut() const { return isAnimatingOut_; }
  bool hasAppliedInitialFrame() const { return hasAppliedInitialFrame_; }
  // The snapshot shown while a frame change waits; none otherwise.
  const std::shared_ptr<AppKit::NSImageView>& resizeOverlayView() const { return resizeOverlayView_; }
  const std::shared_ptr<AnimateInDelegate>& animateInDelegate() const { return animateInDelegate_; }
  const std::shared_ptr<AnimateOutDelegate>& animateOutDelegate() const { return animateOutDelegate_; }
  // The content view's layer, which the animations run on.
  std::shared_ptr<QuartzCore::CALayer> contentLayer() const;

  // The window frame for a panel of `size` against `anchor` (the reference
  // rectangle on the screen, y upwards), margins included; not clamped to
  // any screen.
  static Foundation::CGRect frameForContentSize(Foundation::CGSize size, Foundation::CGRect anchor,
                                                const Configuration& configuration);
  // The anchor of the scale animations as fractions of the content layer's
  // bounds `size` (the panel's edge nearest the reference rectangle).
  static Foundation::CGPoint scaleAnchorPoint(Foundation::CGSize size, const Configuration& configuration,
                                              bool geometryFlipped);
  // The transform that scales by `scale` about `anchor` on a layer of
  // `size` (a plain scale when the layer has no area).
  static QuartzCore::CATransform3D scaledTransform(double scale, Foundation::CGSize size, Foundation::CGPoint anchor);

  std::optional<Foundation::CGFloat> cornerRadius() const override;
  // The glass container at the panel's radius with the web view inset by
  // the margin, then the panel's settings (modal-panel level, shared first
  // responder, no window shadow, the web view's rounded clip and the
  // content view's shadow) and the delegates.
  void setUpContent(std::shared_ptr<WebKit::WKWebView> webView) override;
  // Places the panel next to the reference rectangle of `relativeTo`;
  // nothing when that view is in no window.
  void resize(Foundation::CGSize size, const std::shared_ptr<WebKit::WKWebView>& relativeTo) override;
  void animateIn() override;
  void animateOut() override;
  void cancelAnimateOut() override;
  void bounce();
  bool canBecomeKeyWindow() const override { return true; }

  // Tells the page that the close animation has finished; when that fails
  // the window closes and the failure is logged.
  static Async<void> notifyAnimateOutCompletion(std::weak_ptr<ActionPanelWindow> weak);

 private:
  std::weak_ptr<ActionPanelWindow> weakPanel();
  void applyFrame(Foundation::CGRect frame, const std::shared_ptr<WebKit::WKWebView>& webView);
  void setPanelFrame(Foundation::CGRect frame);
  void removeResizeOverlay();
  std::shared_ptr<AppKit::NSImageView> snapshotImageView(WebKit::WKWebView& webView) const;
  void showResizeOverlay(const std::shared_ptr<AppKit::NSImageView>& overlay, WebKit::WKWebView& webView);
  QuartzCore::CATransform3D scaledTransform(double scale) const;
  static Async<void> applyFrameAfterPresentation(std::weak_ptr<ActionPanelWindow> weak,
                                                 std::weak_ptr<WebKit::WKWebView> webView, Foundation::CGRect frame,
                                                 std::shared_ptr<const Clock> clock);
  static Async<void> startOpenAfterPresentation(std::weak_ptr<ActionPanelWindow> weak,
                                                std::shared_ptr<QuartzCore::CAAnimationGroup> group,
                                                std::uint64_t generation, std::shared_ptr<const Clock> clock);

  Configuration configuration_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<AnimateInDelegate> animateInDelegate_;
  bool isAnimatingIn_ = false;
  bool hasAnimatedIn_ = false;
  std::shared_ptr<AnimateOutDelegate> animateOutDelegate_;
  bool isAnimatingOut_ = false;
  std::optional<Task<void>> resizeTask_;
  std::shared_ptr<AppKit::NSImageView> resizeOverlayView_;
  bool hasAppliedInitialFrame_ = false;
  // Counts the animation requests, so that an open waiting for the page's
  // presentation does not start after a later request.
  std::uint64_t animationGeneration_ = 0;
};

}  // namespace tolvane::PortalWindows
