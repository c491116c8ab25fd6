#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AppKit/NSButton.hpp"
#include "AppKit/NSImageView.hpp"
#include "AppKit/NSView.hpp"
#include "AppKit/NSViewController.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/PortalWindows/NSWindow+Capture.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKit/Concurrency/AnyTask.hpp"
#include "TolvaneKit/Concurrency/Cancellable.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

// The store screenshot overlay: a dimmed panel under one of our windows
// that shows a wallpaper around it, a Capture button and, when the caller
// has a metadata folder, a "Save to Metadata" checkbox. Main actor
// throughout.
namespace tolvane::PortalWindows {

// The wallpaper: an image view that fills its bounds with the image, keeping
// the image's proportions and cropping the overflowing dimension equally on
// both sides.
class WallpaperImageView final : public AppKit::NSImageView {
 public:
  using AppKit::NSImageView::NSImageView;
  std::string className() const override { return "WallpaperImageView"; }
  void drawRect(Foundation::CGRect dirtyRect) override;

  // Returns the rectangle the whole image is drawn into: scaled by the larger
  // of the two ratios and centred on the bounds; nothing when a side of the
  // image or of the bounds is not above 0.
  static std::optional<Foundation::CGRect> aspectFillRect(Foundation::CGSize imageSize, Foundation::CGRect bounds);
};

// Where the controls go: below the capture area when the screen has room
// there, else inside it, above the visible bottom of the area.
struct BelowCaptureArea {
  bool operator==(const BelowCaptureArea&) const = default;
};
struct InsideCaptureArea {
  // The anchor is the screen's bottom edge (the area reaches below the
  // screen), else the wallpaper's bottom.
  bool anchorToScreenBottom = false;
  // How far above the anchor the button's bottom sits (negative: below).
  Foundation::CGFloat bottomOffset = 0;
  bool operator==(const InsideCaptureArea&) const = default;
};
using ControlsPlacement = std::variant<BelowCaptureArea, InsideCaptureArea>;

// Returns the placement for the capture area, the overlay's and the
// captured window's frames (screen coordinates, y up) and the checkbox
// container's fitting height (nothing without a checkbox).
ControlsPlacement chooseControlsPlacement(Foundation::CGRect captureArea, Foundation::CGRect overlayFrame,
                                          Foundation::CGRect parentFrame,
                                          std::optional<Foundation::CGFloat> checkboxFittingHeight);

// The overlay's panel: borderless, dimming the captured window's whole
// screen, a child window ordered below the captured window. While it lives
// it watches its parent: the parent resigning key, starting to move or
// starting a live resize closes it. Main actor; the overlay's operation
// owns it while it runs.
class BackgroundWindow final : public AppKit::NSPanel {
 public:
  class Controller;

  static std::shared_ptr<BackgroundWindow> make(std::optional<Foundation::URL> wallpaperURL,
                                                Foundation::URL screenshotURL,
                                                std::optional<Foundation::URL> extensionMetadataURL,
                                                std::vector<Keyboard::Shortcut> shortcuts,
                                                Foundation::NSEdgeInsets padding, Defaults defaults);
  // Use `make`.
  BackgroundWindow();
  ~BackgroundWindow() override;

  std::string className() const override { return "BackgroundWindow"; }
  // A window without a title bar does not become key on the platform, so a
  // click on the overlay leaves the captured window key.
  bool canBecomeKeyWindow() const override { return false; }

  const std::shared_ptr<Controller>& controller() const { return controller_; }
  // Adds the panel as a child of `parent`, ordered below it, which puts it
  // on screen (and makes its controller's view appear).
  void orderBelow(const std::shared_ptr<AppKit::NSWindow>& parent);
  // Fades out over 0.2 s when `animated`, then closes and ends the capture.
  Async<void> dismiss(bool animated);
  // Closes the panel and lets its controller's view disappear.
  void close() override;
  // Runs one 0.2 s animation group that takes the panel's alpha to `alpha`.
  Async<void> fade(double alpha);

  // Whether the parent-window watch still runs.
  bool isWatchingParentWindow() const;

  static constexpr AppKit::NSWindowStyleMask kStyleMask{0xA090};
  static constexpr double kFadeDuration = 0.2;
  static constexpr double kDimmingAlpha = 0.5;

 private:
  void startParentWindowObserver();

  std::shared_ptr<Controller> controller_;
  std::optional<AnyTask> parentWindowObserver_;
  bool parentWindowObserverEnded_ = false;
  bool appeared_ = false;
};

// The panel's content: the wallpaper and the controls, their placement, the
// capture state and the input that starts or ends a capture. Main actor;
// owned by its panel; the shortcut handler, the screen capture task and the
// tasks it starts hold it weakly.
class BackgroundWindow::Controller final : public AppKit::NSViewController, public ScreenCaptureHost {
 public:
  // No continuation yet, or the waiting `awaitCapture`'s.
  struct Idle {
    std::optional<Continuation<Foundation::URL>> continuation;
  };
  struct Capturing {
    Task<void> task;
  };
  // The error of a failed or cancelled capture; none after a success.
  struct Finished {
    Foundation::AnyError error;
  };
  using State = std::variant<Idle, Capturing, Finished>;

  static std::shared_ptr<Controller> make(std::optional<Foundation::URL> wallpaperURL, Foundation::URL screenshotURL,
                                          std::optional<Foundation::URL> extensionMetadataURL,
                                          std::vector<Keyboard::Shortcut> shortcuts, Foundation::NSEdgeInsets padding,
                                          Defaults defaults);
  // Use `make`.
  Controller();
  ~Controller() override;

  void loadView() override;
  // Installs the wallpaper's frame and the placement once the view is in a
  // background panel with a screen and a parent (else a later pass tries).
  void viewWillLayout();
  void viewWillAppear() override;
  void viewDidDisappear() override;
  void mouseDown(const AppKit::NSEvent& event) override;

  // Returns the capture destination when a capture ends well; throws its
  // error or a cancellation error otherwise.
  Async<Foundation::URL> awaitCapture();
  // Ends a waiting capture with a cancellation error; cancels a running one.
  void finishCapture();
  // Starts the capture when a capture is awaited and none runs.
  void buttonPressed();
  void checkboxToggled();
  Foundation::URL captureDestination() const;

  // The body of the task "Screen capture" (the capture of
  // NSWindow+Capture unless a test replaces it).
  using CaptureTask = std::function<Async<void>(std::weak_ptr<ScreenCaptureHost>, Foundation::URL,
                                                Continuation<Foundation::URL>, Foundation::NSEdgeInsets)>;
  void setCaptureTaskForTesting(CaptureTask task) { captureTask_ = std::move(task); }

  // ScreenCaptureHost.
  bool controlsInsideCaptureArea() const override;
  void setCaptureControlsHidden(bool hidden) override;
  std::shared_ptr<AppKit::NSWindow> captureBackgroundWindow() const override;
  void captureDidFail(Foundation::AnyError error) override;

  void applyControlsPlacement(const ControlsPlacement& placement);
  void setButtonSize(Foundation::CGFloat size);

  const State& state() const { return state_; }
  const std::optional<ControlsPlacement>& controlsPlacement() const { return controlsPlacement_; }
  const std::shared_ptr<WallpaperImageView>& wallpaperView() const { return wallpaperView_; }
  const std::shared_ptr<AppKit::NSView>& buttonView() const { return buttonView_; }
  const std::shared_ptr<AppKit::NSButton>& captureButton() const { return captureButton_; }
  const std::shared_ptr<AppKit::NSView>& checkboxView() const { return checkboxView_; }
  const std::shared_ptr<AppKit::NSButton>& checkboxControl() const { return checkboxControl_; }
  const std::vector<Keyboard::Shortcut>& shortcuts() const { return shortcuts_; }
  bool isSubscribedToShortcuts() const { return keyboardShortcutSubscription_ != nullptr; }
  // Whether the wallpaper's frame and the placement are installed.
  bool hasWallpaperLayout() const { return wallpaperLayout_.has_value(); }

  // The checkbox control's size (the stand-in measures no text) and the
  // fitting height of its container.
  static constexpr Foundation::CGSize kCheckboxSize{128, 16};
  static constexpr Foundation::CGFloat kCheckboxInset = 8;
  static Foundation::CGFloat checkboxFittingHeight() { return kCheckboxSize.height + 2 * kCheckboxInset; }
  static constexpr std::uint16_t kEscapeKeyCode = 53;

 private:
  void layoutControls();
  bool handleShortcut(const Keyboard::ShortcutEvent& event);
  std::weak_ptr<Controller> weakController() const { return self_; }

  std::weak_ptr<Controller> self_;
  std::optional<Foundation::URL> wallpaperURL_;
  Foundation::NSEdgeInsets wallpaperPadding_{};
  Foundation::URL screenshotURL_ = Foundation::URL::fileURL("/");
  std::optional<Foundation::URL> extensionMetadataURL_;
  Defaults defaults_;
  State state_{Idle{}};
  std::shared_ptr<WallpaperImageView> wallpaperView_;
  // The wallpaper's frame in the root view, once installed.
  std::optional<Foundation::CGRect> wallpaperLayout_;
  std::shared_ptr<AppKit::NSView> buttonView_;
  std::shared_ptr<AppKit::NSButton> captureButton_;
  Foundation::CGFloat buttonSize_ = 64;
  std::shared_ptr<AppKit::NSView> checkboxView_;
  std::shared_ptr<AppKit::NSButton> checkboxControl_;
  std::vector<Keyboard::Shortcut> shortcuts_;
  std::shared_ptr<CancellableReference> keyboardShortcutSubscription_;
  std::optional<ControlsPlacement> controlsPlacement_;
  CaptureTask captureTask_;
};

// Shows the overlay under `window` and waits for one capture: returns the
// capture destination as it reads at the end, or throws (the checks' own
// `CommonError`s, the capture's failures, a cancellation error for every
// dismissal). Main actor.
Async<Foundation::URL> showCaptureOverlay(std::shared_ptr<AppKit::NSWindow> window, Foundation::URL destination,
                                          std::optional<Foundation::URL> extensionMetadataURL,
                                          std::optional<Foundation::URL> wallpaper, Foundation::NSEdgeInsets padding,
                                          std::vector<Keyboard::Shortcut> shortcuts, Defaults defaults = Defaults());

inline constexpr const char* kCaptureAlreadyInProgress = "A screenshot capture is already in progress";
inline constexpr const char* kWindowNotVisible = "Window wasn't visible when triggering capture";
inline constexpr const char* kWindowScreenNotFound = "Window screen couldn't be retrieved";

}  // namespace tolvane::PortalWindows
