#pragma once

#include <memory>
#include <optional>

#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "TolvaneDesktopApp/PortalWindows/GridPlacementView.hpp"
#include "TolvaneDesktopApp/PortalWindows/GridPlacementViewModel.hpp"
#include "TolvaneMacOSUI/NSWindow+CustomizableCornerRadius.hpp"
#include "TolvaneMacOSUI/WindowContainerViewController.hpp"

namespace tolvane::PortalWindows {

// The placement grid's window on one screen: a 400 by 400 non-activating
// glass panel (radius 25) centred on the screen, above every application's
// windows (the modal-panel level) on every space. It takes the keys only
// while its screen is the active one, is never the main window, and
// Escape reaching it dismisses the overlay through the process's grid
// controller. Made only through `make`; the caller orders it front. Main
// actor.
class GridPlacementWindow : public AppKit::NSPanel, public MacOSUI::NSWindow::CustomizableCornerRadius {
 public:
  static constexpr Foundation::CGFloat kSide = 400;
  static constexpr Foundation::CGFloat kCornerRadius = 25;

  static std::shared_ptr<GridPlacementWindow> make(std::shared_ptr<AppKit::NSScreen> targetScreen,
                                                   std::shared_ptr<GridPlacementViewModel> viewModel);
  GridPlacementWindow(std::shared_ptr<AppKit::NSScreen> targetScreen,
                      std::shared_ptr<GridPlacementViewModel> viewModel);

  std::string className() const override { return "GridPlacementWindow"; }

  const std::shared_ptr<AppKit::NSScreen>& targetScreen() const { return targetScreen_; }
  const std::shared_ptr<GridPlacementViewModel>& viewModel() const { return viewModel_; }
  const std::shared_ptr<MacOSUI::WindowContainerViewController>& container() const { return container_; }
  std::shared_ptr<GridPlacementView> gridView() const { return gridView_; }

  bool canBecomeKeyWindow() const override;
  bool canBecomeMainWindow() const override { return false; }
  void cancelOperation(const AppKit::NSActionSender& sender) override;
  std::optional<Foundation::CGFloat> cornerRadius() const override { return kCornerRadius; }

 private:
  void setUp();

  std::shared_ptr<AppKit::NSScreen> targetScreen_;
  std::shared_ptr<GridPlacementViewModel> viewModel_;
  std::shared_ptr<MacOSUI::WindowContainerViewController> container_;
  std::shared_ptr<GridPlacementView> gridView_;
};

// The preview of the placement on one screen: a borderless panel over the
// whole screen that ignores the mouse and shows the rectangle to be filled
// as a rounded, faintly tinted view (white when the application is dark
// when the window is made, else black, at 0.2). Its level ends at the
// floating one, below the grids. Made only through `make`. Main actor.
class GridHighlightWindow : public AppKit::NSPanel {
 public:
  static constexpr Foundation::CGFloat kHighlightAlpha = 0.2;
  static constexpr Foundation::CGFloat kCornerRadius = 25;

  static std::shared_ptr<GridHighlightWindow> make(std::shared_ptr<AppKit::NSScreen> targetScreen);
  explicit GridHighlightWindow(std::shared_ptr<AppKit::NSScreen> targetScreen);

  std::string className() const override { return "GridHighlightWindow"; }

  const std::shared_ptr<AppKit::NSScreen>& targetScreen() const { return targetScreen_; }
  const std::shared_ptr<AppKit::NSView>& highlightView() const { return highlightView_; }
  // Whether the highlight is white (chosen once, at creation).
  bool isWhite() const { return white_; }

  // Shows the selection's rectangle of `screen`'s visible frame (in this
  // window's coordinates), or hides the preview for none; at once, without
  // animation.
  void update(const std::optional<GridSelection>& selection, const AppKit::NSScreen& screen);

  bool canBecomeKeyWindow() const override { return false; }
  bool canBecomeMainWindow() const override { return false; }

 private:
  void setUp();

  std::shared_ptr<AppKit::NSScreen> targetScreen_;
  std::shared_ptr<AppKit::NSView> highlightView_;
  bool white_ = false;
};

}  // namespace tolvane::PortalWindows
