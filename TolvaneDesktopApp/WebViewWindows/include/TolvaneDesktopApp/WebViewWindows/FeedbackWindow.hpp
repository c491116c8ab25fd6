#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "AppKit/NSLayoutConstraint.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSView.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneDesktopApp/WebViewWindows/NSWindow+AnimatedResize.hpp"
#include "TolvaneDesktopApp/WebViewWindows/SettingsWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/WebViewWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/ZoomablePageWindow.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneMacOSUI/NSWindow+PresentationMode.hpp"

namespace tolvane::WebViewWindows {

// The feedback page's window (`feedback`, "feedback-window", "Send
// Feedback"): a narrow column whose width follows the interface zoom and
// whose height alone the user changes. It moves by its background and by a
// transparent strip across its top, and its page takes dropped and chosen
// files of a fixed list of types. Made at level 3; its first opening (never
// floating) takes it to level 0.
//
// Made shared by `make`; the window controller owns it. Main actor only.
class FeedbackWindow final : public ZoomablePageWindow {
 public:
  // The file types the page may be given, in this order.
  static constexpr std::array<std::string_view, 13> kFileTypes = {"txt",  "log", "pdf",  "jpg", "jpeg", "png", "gif",
                                                                  "webp", "mp4", "webm", "ogv", "mov",  "avi"};
  static constexpr CGFloat kTrafficLightButtonSize = 52;

  // The strip across the top: draws nothing, and a mouse down in it drags
  // the window.
  class DragHandleView final : public AppKit::NSView {
   public:
    DragHandleView() : AppKit::NSView(Foundation::CGRect{}) {}
    void mouseDown(const AppKit::NSEvent& event) override;
  };

  // A window on `screen` (its cached place there, else the screen's default
  // origin) 420 × 680 times the zoom.
  static std::shared_ptr<FeedbackWindow> make(const std::shared_ptr<AppKit::NSScreen>& screen, CGFloat zoom,
                                              Environment environment);
  // 420 times the zoom, rounded: the width, always.
  static CGFloat width(CGFloat zoom);
  static CGFloat minimumHeight(CGFloat zoom);
  static CGFloat creationHeight(CGFloat zoom);
  static CGFloat dragHandleHeight(CGFloat zoom);

  // The size limits and the strip's height for the current zoom.
  void applyZoomSizing();
  // Caches the place for the screen first when the page is ready.
  void orderOut(const AppKit::NSActionSender& sender = {}) override;

  const std::shared_ptr<DragHandleView>& dragHandleView() const { return dragHandleView_; }
  const std::shared_ptr<AppKit::NSLayoutConstraint>& dragHandleHeightConstraint() const {
    return dragHandleHeightConstraint_;
  }
  PageWindowPositionCache& positionCache() { return positionCache_; }

 protected:
  CGFloat trafficLightToolbarHeight() const override { return kTrafficLightButtonSize; }
  Foundation::CGRect zoomTargetFrame(CGFloat zoom, CGFloat previous) override;
  void restoreZoomLimits(CGFloat /*zoom*/) override { applyZoomSizing(); }

 private:
  explicit FeedbackWindow(Environment environment);

  PageWindowPositionCache positionCache_{*this, FrontendIdentifier::feedback, environment().defaults};
  std::shared_ptr<AppKit::NSLayoutConstraint> dragHandleHeightConstraint_;
  std::shared_ptr<DragHandleView> dragHandleView_;
};

}  // namespace tolvane::WebViewWindows
