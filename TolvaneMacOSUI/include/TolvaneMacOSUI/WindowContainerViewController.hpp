#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSColor.hpp"
#include "AppKit/NSGlassEffectView.hpp"
#include "AppKit/NSViewController.hpp"
#include "AppKit/NSVisualEffectView.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneMacOSUI/BlurView.hpp"
#include "TolvaneMacOSUI/LinearGradientView.hpp"
#include "TolvaneMacOSUI/View.hpp"

namespace tolvane::MacOSUI {

// The root view of a window container: a `View` whose flippedness is fixed
// at creation (every other `View` is flipped).
class WindowContainerView final : public View {
 public:
  explicit WindowContainerView(bool isContainerFlipped, Foundation::CGRect frame = {})
      : View(frame), isContainerFlipped_(isContainerFlipped) {}
  std::string className() const override { return "WindowContainerView"; }
  bool isContainerFlipped() const { return isContainerFlipped_; }
  bool isFlipped() const override { return isContainerFlipped_; }

 private:
  const bool isContainerFlipped_;
};

// The content view controller of every window whose content is a page: a
// background effect (a blur or the glass) at the bottom, an optional tint
// (a gradient view, present only while `backgroundColors` is set) directly
// above it, the content container holding the page's view controller, and
// an optional overlay on top. The effect view, the first gradient view and
// the container exist from the making on; the root view loads when the
// window first asks for it. Made shared; it keeps its views and its child.
// Main actor only (checked at each entry).
class WindowContainerViewController : public AppKit::NSViewController {
 public:
  using Colors = LinearGradientView::Colors;

  // `init(autoFillParent:material:blendingMode:tintColor:state:isFlipped:)`:
  // a `BlurView` background.
  WindowContainerViewController(bool autoFillParent, AppKit::NSVisualEffectView::Material material,
                                AppKit::NSVisualEffectView::BlendingMode blendingMode,
                                std::optional<AppKit::NSColor> tintColor, AppKit::NSVisualEffectView::State state,
                                bool isFlipped);
  // `init(autoFillParent:glassStyle:tintColor:isFlipped:cornerRadius:)`: a
  // glass background, its style set only when the view answers "setStyle:",
  // its private adaptive appearance set to 1.
  WindowContainerViewController(bool autoFillParent, std::int64_t glassStyle, std::optional<AppKit::NSColor> tintColor,
                                bool isFlipped, Foundation::CGFloat cornerRadius);

  std::string className() const override { return "WindowContainerViewController"; }

  bool autoFillParent() const { return autoFillParent_; }
  bool containerViewIsFlipped() const { return containerViewIsFlipped_; }
  const std::shared_ptr<AppKit::NSView>& backgroundEffectView() const { return backgroundEffectView_; }
  // The background as a blur or as the glass; nothing when it is the other.
  std::shared_ptr<BlurView> blurView() const;
  std::shared_ptr<AppKit::NSGlassEffectView> glassEffectView() const;
  const std::shared_ptr<LinearGradientView>& backgroundGradientView() const { return backgroundGradientView_; }
  const std::shared_ptr<View>& contentContainer() const { return contentContainer_; }

  const std::shared_ptr<AppKit::NSViewController>& contentViewController() const { return contentViewController_; }
  // Replaces the child: the old one leaves with its view; the new one's
  // view goes into the container (pinned to its edges with `autoFillParent`).
  void setContentViewController(std::shared_ptr<AppKit::NSViewController> controller);
  const std::shared_ptr<AppKit::NSView>& customOverlayView() const { return customOverlayView_; }
  // Replaces the overlay; a new one is shown (above the content, pinned to
  // the root view) only once the view is loaded.
  void setCustomOverlayView(std::shared_ptr<AppKit::NSView> view);
  const std::optional<Colors>& backgroundColors() const { return backgroundColors_; }
  // Stores the tint and updates the gradient view (once loaded).
  void setBackgroundColors(std::optional<Colors> colors);

  void loadView() override;
  void viewDidLoad() override;

 private:
  WindowContainerViewController(bool autoFillParent, bool isFlipped, std::shared_ptr<AppKit::NSView> background);
  static std::shared_ptr<LinearGradientView> makeGradientView();
  void updateGradient();

  const bool autoFillParent_;
  const std::shared_ptr<AppKit::NSView> backgroundEffectView_;
  std::shared_ptr<LinearGradientView> backgroundGradientView_;
  const bool containerViewIsFlipped_;
  const std::shared_ptr<View> contentContainer_;
  std::shared_ptr<AppKit::NSViewController> contentViewController_;
  std::shared_ptr<AppKit::NSView> customOverlayView_;
  std::optional<Colors> backgroundColors_;
};

}  // namespace tolvane::MacOSUI
