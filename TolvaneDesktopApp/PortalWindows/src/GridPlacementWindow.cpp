/*
 * Sets up two transparent panels for a screen: a small centred one that holds the placement grid,
 * and one over the whole screen that shows where the selected cells would put a window. Both are
 * built by make, which constructs the panel and then runs setUp; a panel without setUp has no
 * content. The grid panel shares its view model with the grid's view. The highlight panel keeps
 * one layer-backed view that update moves, shows or hides as the selection changes. Construction
 * and update belong on the main thread.
 */
#include "TolvaneDesktopApp/PortalWindows/GridPlacementWindow.hpp"

#include <string>
#include <utility>

#include "AppKit/NSAppearance.hpp"
#include "AppKit/NSApplication.hpp"
#include "AppKit/NSColor.hpp"
#include "AppKit/NSViewController.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "QuartzCore/CALayer.hpp"
#include "QuartzCore/CATransaction.hpp"
#include "TolvaneDesktopApp/PortalWindows/GridSelection.hpp"
#include "TolvaneDesktopApp/WindowManagement/GridPlacementController.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagement+StageManager.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"

namespace tolvane::PortalWindows {

namespace {

using Foundation::CGRect;

// Transient, ignores window cycling, can join all applications.
constexpr AppKit::NSWindowCollectionBehavior kOverlayCollectionBehavior{0x40048};

// The controller of the grid's view: the view fills its container, with no
// safe area kept out.
class GridHostingController final : public AppKit::NSViewController {
 public:
  explicit GridHostingController(std::shared_ptr<GridPlacementView> view) { setView(std::move(view)); }
  std::string className() const override { return "GridHostingController"; }
};

}  // namespace

// --- The grid's window ---------------------------------------------------------------

std::shared_ptr<GridPlacementWindow> GridPlacementWindow::make(std::shared_ptr<AppKit::NSScreen> targetScreen,
                                                               std::shared_ptr<GridPlacementViewModel> viewModel) {
  // Two steps, because virtual calls made inside a constructor do not reach overrides of a derived
  // class. setUp runs on the finished object, already owned by a shared pointer.
  auto window = std::make_shared<GridPlacementWindow>(std::move(targetScreen), std::move(viewModel));
  window->setUp();
  return window;
}

GridPlacementWindow::GridPlacementWindow(std::shared_ptr<AppKit::NSScreen> targetScreen,
                                         std::shared_ptr<GridPlacementViewModel> viewModel)
    : AppKit::NSPanel(CGRect{}), targetScreen_(std::move(targetScreen)), viewModel_(std::move(viewModel)) {
  Dispatch::preconditionMainThread("GridPlacementWindow");
}

void GridPlacementWindow::setUp() {
  // Titled, non-activating, full-size content.
  setStyleMask(AppKit::NSWindowStyleMask{0x8081});
  // Floating comes before the level here, the reverse of the highlight's order: making a panel
  // floating sets its level, so the modal-panel level has to be set afterwards to last.
  setFloatingPanel(true);
  setLevel(AppKit::NSModalPanelWindowLevel);
  setTitleVisibility(AppKit::NSWindowTitleVisibility::hidden);
  setTitlebarAppearsTransparent(true);
  setMovableByWindowBackground(false);
  setMovable(false);
  setTabbingMode(AppKit::NSWindowTabbingMode::disallowed);
  setAnimationBehavior(AppKit::NSWindowAnimationBehavior::none);
  setOpaque(false);
  setHasShadow(true);
  setBackgroundColor(AppKit::NSColor::clearColor());
  setCollectionBehavior(kOverlayCollectionBehavior);

  gridView_ = GridPlacementView::make(viewModel_);
  container_ = std::make_shared<MacOSUI::WindowContainerViewController>(true, 0, std::nullopt, true, kCornerRadius);
  container_->setContentViewController(std::make_shared<GridHostingController>(gridView_));
  setContentViewController(container_);

  // Centres a square on the full screen frame, not the visible one. On a 1920 by 1080 screen at
  // the origin, a side of 400 would give the origin 960 - 200 = 760 and 540 - 200 = 340.
  auto screen = targetScreen_->frame();
  setFrame(CGRect{{Foundation::CGRectGetMidX(screen) - kSide / 2, Foundation::CGRectGetMidY(screen) - kSide / 2},
                  {kSide, kSide}},
           true);
  // The container pins the view to its content by constraints, which the
  // stand-in does not solve: the view takes that size and follows it.
  if (auto holder = gridView_->superview()) {
    // The autoresizing mask takes effect only when it is translated into constraints. The window's
    // frame is set above, so the holder's bounds already have their final size here.
    gridView_->setTranslatesAutoresizingMaskIntoConstraints(true);
    gridView_->setAutoresizingMask(AppKit::NSAutoresizingMaskOptions{18});
    gridView_->setFrame(holder->bounds());
  }
}

// Asked of the view model each time, so the right to take the keyboard moves with the active
// screen and needs no update of the window.
bool GridPlacementWindow::canBecomeKeyWindow() const { return viewModel_->isActiveScreen(); }

// AppKit sends this for the Escape key. The window neither closes itself nor changes its view
// model; the shared controller handles the dismissal.
void GridPlacementWindow::cancelOperation(const AppKit::NSActionSender& /*sender*/) {
  GridPlacementController::shared()->dismiss();
}

// --- The highlight's window ----------------------------------------------------------

std::shared_ptr<GridHighlightWindow> GridHighlightWindow::make(std::shared_ptr<AppKit::NSScreen> targetScreen) {
  auto window = std::make_shared<GridHighlightWindow>(std::move(targetScreen));
  window->setUp();
  return window;
}

// The screen must not be null. The base class is initialised first, so the parameter is read for
// the frame before it is moved into the member.
GridHighlightWindow::GridHighlightWindow(std::shared_ptr<AppKit::NSScreen> targetScreen)
    : AppKit::NSPanel(targetScreen->frame()),
      targetScreen_(std::move(targetScreen)),
      highlightView_(std::make_shared<AppKit::NSView>()) {
  Dispatch::preconditionMainThread("GridHighlightWindow");
}

void GridHighlightWindow::setUp() {
  // Borderless, non-activating, full-size content.
  setStyleMask(AppKit::NSWindowStyleMask{0x8080});
  // The level first, then floating: the panel ends at the floating level,
  // below the grids.
  setLevel(AppKit::NSModalPanelWindowLevel);
  setFloatingPanel(true);
  // The panel covers the whole screen, so without this it would catch the clicks meant for what
  // lies beneath it.
  setIgnoresMouseEvents(true);
  setOpaque(false);
  setHasShadow(false);
  setBackgroundColor(AppKit::NSColor::clearColor());
  setCollectionBehavior(kOverlayCollectionBehavior);

  auto frame = targetScreen_->frame();
  auto content = std::make_shared<AppKit::NSView>(CGRect{{0, 0}, frame.size});
  content->setWantsLayer(true);
  setContentView(content);

  // The colour is chosen once, here: white in a dark appearance, black otherwise. With no
  // appearance found, match stays empty, compares unequal to the dark name and gives black. update
  // does not look at it again, so a later change of appearance leaves this panel's colour as it
  // is.
  auto appearance = AppKit::NSAppearance::named(AppKit::NSApplication::shared()->effectiveAppearance());
  std::optional<std::string> match;
  if (appearance) {
    match = appearance->bestMatchFromAppearancesWithNames(
        {std::string(AppKit::NSAppearanceNameDarkAqua), std::string(AppKit::NSAppearanceNameAqua)});
  }
  white_ = match == std::string(AppKit::NSAppearanceNameDarkAqua);
  auto colour = white_ ? AppKit::NSColor::whiteColor() : AppKit::NSColor::blackColor();

  // The view has to be layer-backed before its layer is used on the next lines.
  highlightView_->setWantsLayer(true);
  highlightView_->layer()->setBackgroundColor(colour.colorWithAlphaComponent(kHighlightAlpha).cgColor());
  highlightView_->layer()->setCornerRadius(kCornerRadius);
  // Nothing is selected yet; update shows the view once it has a frame.
  highlightView_->setHidden(true);
  content->addSubview(highlightView_);
  setFrame(frame, true);
}

// The screen should be the one this window covers, since the view is placed relative to that
// screen's origin.
void GridHighlightWindow::update(const std::optional<GridSelection>& selection, const AppKit::NSScreen& screen) {
  Dispatch::preconditionMainThread("GridHighlightWindow");
  QuartzCore::CATransaction::begin();
  // Switches off implicit layer animations, so the highlight jumps from cell to cell instead of
  // sliding behind the pointer.
  QuartzCore::CATransaction::setDisableActions(true);
  if (!selection) {
    highlightView_->setHidden(true);
  } else {
    auto visible = MacOSUI::NSScreen::flippedVisibleFrame(screen, WindowManagement::respectStageManager());
    auto rect = gridSelectionFrame(*selection, visible);
    auto screens = AppKit::NSScreen::screens();
    auto own = screen.frame();
    // The first screen is the primary one, whose height relates top-left to bottom-left global
    // coordinates. An empty list falls back to this screen's own height.
    double primaryHeight = screens.empty() ? own.size.height : screens.front()->frame().size.height;
    // From top-left coordinates to this window's, origin at its bottom left.
    double x = rect.origin.x - own.origin.x;
    // With a primary height of 1080, a screen origin of (1920, -120) and a 300 by 200 rectangle at
    // (2000, 100), x is 80 and y is 1080 - 100 - 200 + 120 = 900.
    double y = primaryHeight - rect.origin.y - rect.size.height - own.origin.y;
    highlightView_->setFrame(CGRect{{x, y}, rect.size});
    highlightView_->setHidden(false);
  }
  QuartzCore::CATransaction::commit();
}

}  // namespace tolvane::PortalWindows
