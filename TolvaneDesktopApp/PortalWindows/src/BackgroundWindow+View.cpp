// The overlay's views: the wallpaper over the capture area, the Capture
// button and the checkbox on glass, and where the controls go. The
// stand-in solves no constraints, so the frames are computed here from the
// same numbers the layout would use (the root view is the overlay's screen,
// y up).
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "AppKit/NSBundle+Image.hpp"
#include "AppKit/NSColor.hpp"
#include "AppKit/NSGlassEffectView.hpp"
#include "AppKit/NSGraphicsContext.hpp"
#include "AppKit/NSImage.hpp"
#include "AppKit/NSShadow.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "QuartzCore/CALayer.hpp"
#include "TolvaneDesktopApp/PortalWindows/BackgroundWindow.hpp"

namespace tolvane::PortalWindows {

namespace {

using Foundation::CGFloat;
using Foundation::CGRect;

constexpr CGFloat kRegularButtonSize = 64;
constexpr CGFloat kInsideButtonSize = 48;
constexpr CGFloat kGapBelowArea = 24;
constexpr CGFloat kGapToCheckbox = 12;
constexpr CGFloat kMostBelowAnchor = -24;
constexpr CGFloat kCheckboxRadius = 8;

CGFloat minY(CGRect rect) { return rect.origin.y; }
CGFloat midX(CGRect rect) { return rect.origin.x + rect.size.width / 2; }

// The root view's events go to its controller, as the platform's
// responder chain would take them there (held weakly: the view may
// outlive it).
class RootView final : public AppKit::NSView {
 public:
  explicit RootView(std::weak_ptr<BackgroundWindow::Controller> controller) : controller_(std::move(controller)) {}
  void mouseDown(const AppKit::NSEvent& event) override {
    if (auto controller = controller_.lock()) controller->mouseDown(event);
  }
  // The controller's layout work comes before the view's own.
  void layout() override {
    if (auto controller = controller_.lock()) controller->viewWillLayout();
    AppKit::NSView::layout();
  }

 private:
  std::weak_ptr<BackgroundWindow::Controller> controller_;
};

// A layer-backed view with a clear background and the controls' shadow.
std::shared_ptr<AppKit::NSView> makeControlContainer(CGFloat cornerRadius) {
  auto view = std::make_shared<AppKit::NSView>();
  view->setWantsLayer(true);
  view->layer()->setBackgroundColor(AppKit::NSColor::clearColor().cgColor());
  view->layer()->setCornerRadius(cornerRadius);
  AppKit::NSShadow shadow;
  shadow.shadowColor = AppKit::NSColor::blackColor().colorWithAlphaComponent(0.3);
  shadow.shadowOffset = {0, -2};
  shadow.shadowBlurRadius = 8;
  view->setShadow(shadow);
  return view;
}

// A glass view filling `container`, clipping to its bounds.
std::shared_ptr<AppKit::NSGlassEffectView> addGlass(AppKit::NSView& container, CGFloat cornerRadius) {
  auto glass = std::make_shared<AppKit::NSGlassEffectView>();
  glass->setWantsLayer(true);
  glass->layer()->setMasksToBounds(true);
  glass->setCornerRadius(cornerRadius);
  glass->layer()->setCornerRadius(cornerRadius);
  glass->setAutoresizingMask(AppKit::NSAutoresizingMaskOptions::widthSizable() |
                             AppKit::NSAutoresizingMaskOptions::heightSizable());
  container.addSubview(glass);
  return glass;
}

}  // namespace

void WallpaperImageView::drawRect(Foundation::CGRect dirtyRect) {
  const auto& shown = image();
  if (!shown) {
    AppKit::NSImageView::drawRect(dirtyRect);
    return;
  }
  auto target = aspectFillRect(shown->size(), bounds());
  auto* context = AppKit::NSGraphicsContext::current();
  if (!target || context == nullptr) return;
  context->record("saveGraphicsState");
  context->record("clip", {bounds()});
  context->record("setImageInterpolation", {std::string("high")});
  context->record("respectFlipped", {isFlipped()});
  shown->drawInRect(*target, CGRect{}, AppKit::NSCompositingOperation::sourceOver, 1.0);
  context->record("restoreGraphicsState");
}

std::optional<Foundation::CGRect> WallpaperImageView::aspectFillRect(Foundation::CGSize imageSize,
                                                                     Foundation::CGRect bounds) {
  if (!(imageSize.width > 0 && imageSize.height > 0 && bounds.size.width > 0 && bounds.size.height > 0)) {
    return std::nullopt;
  }
  const CGFloat scale = std::max(bounds.size.width / imageSize.width, bounds.size.height / imageSize.height);
  const CGFloat width = imageSize.width * scale;
  const CGFloat height = imageSize.height * scale;
  return CGRect{{midX(bounds) - width / 2, bounds.origin.y + bounds.size.height / 2 - height / 2}, {width, height}};
}

ControlsPlacement chooseControlsPlacement(Foundation::CGRect captureArea, Foundation::CGRect overlayFrame,
                                          Foundation::CGRect parentFrame,
                                          std::optional<Foundation::CGFloat> checkboxFittingHeight) {
  const CGFloat extra = checkboxFittingHeight ? *checkboxFittingHeight + kGapToCheckbox : 0;
  if (minY(overlayFrame) <= minY(captureArea) - kGapBelowArea - (extra + kRegularButtonSize)) {
    return BelowCaptureArea{};
  }
  const CGFloat visibleBottom = std::max(minY(captureArea), minY(overlayFrame));
  const CGFloat room = minY(parentFrame) - visibleBottom - (extra + kInsideButtonSize);
  const bool anchorToScreenBottom = minY(captureArea) < minY(overlayFrame);
  return InsideCaptureArea{anchorToScreenBottom, room >= 0 ? room / 2 : std::max(room, kMostBelowAnchor)};
}

void BackgroundWindow::Controller::loadView() {
  Dispatch::preconditionMainThread("BackgroundWindow.Controller");
  wallpaperView_ = std::make_shared<WallpaperImageView>();
  wallpaperView_->setWantsLayer(true);
  wallpaperView_->layer()->setBackgroundColor(AppKit::NSColor::redColor().cgColor());
  if (wallpaperURL_) wallpaperView_->setImage(AppKit::imageWithContentsOfFile(wallpaperURL_->path()));
  wallpaperView_->setHidden(wallpaperView_->image() == nullptr);

  buttonView_ = makeControlContainer(kRegularButtonSize / 2);
  auto buttonGlass = addGlass(*buttonView_, kRegularButtonSize / 2);
  captureButton_ = std::make_shared<AppKit::NSButton>();
  captureButton_->setTitle("");
  captureButton_->setBezelStyle(2);
  captureButton_->setBordered(false);
  auto symbol = AppKit::NSImage::withSystemSymbolName("camera.fill", std::string("Capture"));
  if (symbol) {
    AppKit::NSImageSymbolConfiguration configuration;
    configuration.pointSize = 20;
    configuration.weight = AppKit::NSFontWeight::regular;
    symbol = symbol->withSymbolConfiguration(configuration);
  }
  captureButton_->setImage(symbol);
  captureButton_->setImagePosition(AppKit::NSCellImagePosition::imageOnly);
  captureButton_->setContentTintColor(AppKit::NSColor::whiteColor());
  captureButton_->setOnPress([weak = weakController()](AppKit::NSButton&) {
    if (auto controller = weak.lock()) controller->buttonPressed();
  });
  captureButton_->setAutoresizingMask(AppKit::NSAutoresizingMaskOptions::widthSizable() |
                                      AppKit::NSAutoresizingMaskOptions::heightSizable());
  buttonGlass->setContentView(captureButton_);

  if (extensionMetadataURL_) {
    checkboxControl_ = std::make_shared<AppKit::NSButton>();
    checkboxControl_->setButtonType(AppKit::NSButtonType::switchButton);
    checkboxControl_->setTitle("Save to Metadata");
    checkboxControl_->setState(windowCaptureSaveInExtensionMetadataFolder(defaults_)
                                   ? AppKit::NSControlStateValue::on
                                   : AppKit::NSControlStateValue::off);
    checkboxControl_->setContentTintColor(AppKit::NSColor::whiteColor());
    checkboxControl_->setOnPress([weak = weakController()](AppKit::NSButton&) {
      if (auto controller = weak.lock()) controller->checkboxToggled();
    });
    checkboxView_ = makeControlContainer(kCheckboxRadius);
    auto checkboxGlass = addGlass(*checkboxView_, kCheckboxRadius);
    checkboxView_->setFrame({{0, 0}, {kCheckboxSize.width + 2 * kCheckboxInset, checkboxFittingHeight()}});
    checkboxGlass->setFrame(checkboxView_->bounds());
    checkboxControl_->setFrame({{kCheckboxInset, kCheckboxInset}, kCheckboxSize});
    checkboxGlass->addSubview(checkboxControl_);
  }

  auto root = std::make_shared<RootView>(weakController());
  root->setWantsLayer(true);
  root->layer()->setBackgroundColor(AppKit::NSColor::clearColor().cgColor());
  root->addSubview(wallpaperView_);
  root->addSubview(buttonView_);
  if (checkboxView_) root->addSubview(checkboxView_);
  setView(root);
  setButtonSize(kRegularButtonSize);
}

void BackgroundWindow::Controller::viewWillLayout() {
  Dispatch::preconditionMainThread("BackgroundWindow.Controller");
  if (wallpaperLayout_) return;
  auto root = viewIfLoaded();
  if (!root) return;
  auto window = std::dynamic_pointer_cast<BackgroundWindow>(root->window());
  if (!window || !window->screen()) return;
  auto parent = window->parentWindow();
  if (!parent) return;
  const CGRect overlay = window->frame();
  const CGRect parentFrame = parent->frame();
  const CGRect area = captureArea(parentFrame, wallpaperPadding_);
  std::optional<CGFloat> checkbox;
  if (checkboxView_) checkbox = checkboxFittingHeight();
  applyControlsPlacement(chooseControlsPlacement(area, overlay, parentFrame, checkbox));
  wallpaperLayout_ = CGRect{{area.origin.x - overlay.origin.x, area.origin.y - overlay.origin.y}, area.size};
  layoutControls();
}

void BackgroundWindow::Controller::applyControlsPlacement(const ControlsPlacement& placement) {
  if (controlsPlacement_ == placement) return;
  controlsPlacement_ = placement;
  setButtonSize(std::holds_alternative<BelowCaptureArea>(placement) ? kRegularButtonSize : kInsideButtonSize);
  layoutControls();
}

void BackgroundWindow::Controller::setButtonSize(Foundation::CGFloat size) {
  buttonSize_ = size;
  if (!buttonView_) return;
  buttonView_->setFrameSize({size, size});
  buttonView_->layer()->setCornerRadius(size / 2);
  if (!buttonView_->subviews().empty()) {
    const auto& glass = buttonView_->subviews().front();
    if (glass->layer()) glass->layer()->setCornerRadius(size / 2);
    if (auto effect = std::dynamic_pointer_cast<AppKit::NSGlassEffectView>(glass)) effect->setCornerRadius(size / 2);
  }
}

void BackgroundWindow::Controller::layoutControls() {
  // Until the wallpaper is placed the controls stay where loading put them.
  if (!wallpaperLayout_ || !buttonView_) return;
  const CGRect wallpaper = *wallpaperLayout_;
  wallpaperView_->setFrame(wallpaper);
  const CGFloat size = buttonSize_;
  CGFloat buttonY = minY(wallpaper) - kGapBelowArea - size;
  if (const auto* inside = controlsPlacement_ ? std::get_if<InsideCaptureArea>(&*controlsPlacement_) : nullptr) {
    const CGFloat anchor = inside->anchorToScreenBottom ? 0 : minY(wallpaper);
    buttonY = anchor + inside->bottomOffset;
  }
  const CGRect button{{midX(wallpaper) - size / 2, buttonY}, {size, size}};
  buttonView_->setFrame(button);
  if (!buttonView_->subviews().empty()) buttonView_->subviews().front()->setFrame(buttonView_->bounds());
  if (captureButton_) captureButton_->setFrame(buttonView_->bounds());
  if (!checkboxView_) return;
  const auto checkboxSize = checkboxView_->frame().size;
  const bool below = !controlsPlacement_ || std::holds_alternative<BelowCaptureArea>(*controlsPlacement_);
  const CGFloat checkboxY =
      below ? minY(button) - kGapToCheckbox - checkboxSize.height : minY(button) + size + kGapToCheckbox;
  checkboxView_->setFrameOrigin({midX(wallpaper) - checkboxSize.width / 2, checkboxY});
}

void BackgroundWindow::Controller::checkboxToggled() {
  if (!checkboxControl_) return;
  setWindowCaptureSaveInExtensionMetadataFolder(defaults_,
                                                checkboxControl_->state() == AppKit::NSControlStateValue::on);
}

bool BackgroundWindow::Controller::controlsInsideCaptureArea() const {
  return controlsPlacement_ && std::holds_alternative<InsideCaptureArea>(*controlsPlacement_);
}

void BackgroundWindow::Controller::setCaptureControlsHidden(bool hidden) {
  if (buttonView_) buttonView_->setHidden(hidden);
  if (checkboxView_) checkboxView_->setHidden(hidden);
  if (hidden) {
    if (auto root = viewIfLoaded()) root->display();
  }
}

}  // namespace tolvane::PortalWindows
