#pragma once

#include <memory>
#include <optional>

#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "CoreGraphics/CGImage.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The capture half of the store screenshot overlay: where the file goes,
// the rectangle around the captured window that is taken, the resampling to
// the store listing size and the screen capture task that writes the PNG
// file and marks it as a screen capture. Main actor throughout, except the
// platform's screenshot completion, which only resumes the task.
namespace tolvane::PortalWindows {

// The overlay's "Save to Metadata" setting: whether the file goes to the
// extension's metadata folder rather than the caller's location.
extern const Defaults::Key<bool> kWindowCaptureSaveInExtensionMetadataFolder;

// Returns the setting; an absent or undecodable value reads as false.
bool windowCaptureSaveInExtensionMetadataFolder(const Defaults& defaults);
// Stores the setting (the checkbox's toggle).
void setWindowCaptureSaveInExtensionMetadataFolder(const Defaults& defaults, bool save);

// Returns the file a capture writes: the extension metadata URL when the
// setting reads true and that URL is present, else the screenshot URL.
Foundation::URL captureDestination(const Foundation::URL& screenshotURL,
                                   const std::optional<Foundation::URL>& extensionMetadataURL,
                                   const Defaults& defaults);

// Returns the capture area in window coordinates of the screen (points,
// origin bottom left): the window's frame grown by the padding on each side,
// centred on the frame's centre.
Foundation::CGRect captureArea(Foundation::CGRect windowFrame, Foundation::NSEdgeInsets padding);

// Returns the rectangle the screenshot takes: the capture area turned to a
// top-left origin measured from the top edge of the captured window's
// screen (`screenFrame`): same x, width and height, y = screen's max y −
// area height − area min y.
Foundation::CGRect captureRect(Foundation::CGRect captureArea, Foundation::CGRect screenFrame);

// Checks the caller's destination before the overlay opens: a directory
// there fails with `kDestinationIsDirectory`; with nothing there, a file at
// the parent's path fails with `kDestinationContainerIsNotDirectory` and a
// missing parent is created (intermediate folders too, 0700). An existing
// file is left in place: the capture replaces it only once a new one is
// written. File-system errors are passed on.
void checkCaptureDestination(const Foundation::URL& destination);

// Returns `image` resampled to the store listing size when `targetWindow`
// is the launcher window at a zoom other than 1: scale × (sides / zoom +
// 750) by scale × (top and bottom / zoom + base height), where the base
// height is 475 (regular) or 64 (compact; 66 under an emulated Windows).
// Otherwise, or when the size cannot be made (logged), `image` itself.
std::shared_ptr<const CoreGraphics::CGImage> normalizedForStore(std::shared_ptr<const CoreGraphics::CGImage> image,
                                                                const std::shared_ptr<AppKit::NSWindow>& targetWindow,
                                                                const AppKit::NSScreen& screen,
                                                                Foundation::NSEdgeInsets padding);

// What the screen capture task needs of the overlay's controller. The task
// holds it weakly: a controller gone mid-capture is neither updated nor
// restored, and the task still answers its continuation. Main actor.
class ScreenCaptureHost {
 public:
  virtual ~ScreenCaptureHost() = default;

  // Whether the controls sit inside the capture area (and so would show in
  // the picture).
  virtual bool controlsInsideCaptureArea() const = 0;
  // Hides or shows the button and checkbox containers; hiding also makes
  // the root view display at once.
  virtual void setCaptureControlsHidden(bool hidden) = 0;
  // The window of the controller's view when it is the overlay's
  // background panel, else nothing. Its parent is the captured window.
  virtual std::shared_ptr<AppKit::NSWindow> captureBackgroundWindow() const = 0;
  // Records a failed capture: the state becomes finished with `error`.
  virtual void captureDidFail(Foundation::AnyError error) = 0;
};

// The screen capture task: hides the controls when they sit inside the
// area, takes the screenshot of the capture rectangle, resamples it for the
// store, writes the PNG to a temporary file beside `destination` and
// renames it over the old file, then marks it as a screen capture. Resumes
// `continuation` once: with `destination` on success, else with the error
// (after `captureDidFail`). The controls come back in every case. Start it
// on the main actor as the task "Screen capture".
Async<void> captureScreenshot(std::weak_ptr<ScreenCaptureHost> host, Foundation::URL destination,
                              Continuation<Foundation::URL> continuation, Foundation::NSEdgeInsets padding);

// The failure reasons of the capture (and of the destination check).
inline constexpr const char* kUnableToRetrieveBackgroundWindow = "Unable to retrieve background window";
inline constexpr const char* kUnableToRetrieveTargetWindow = "Unable to retrieve target window";
inline constexpr const char* kUnableToRetrieveTargetScreen = "Unable to retrieve target screen";
inline constexpr const char* kScreenRecordingNotGranted = "Screen recording permission not granted";
inline constexpr const char* kScreenRecordingHelp =
    "Please allow access to your screen in System Preferences -> Privacy -> Screen Recording";
inline constexpr const char* kScreenshotFileNotCreated = "Screenshot file was not created at expected path";
inline constexpr const char* kCannotCreatePNG = "Cannot create PNG representation of screenshot image";
inline constexpr const char* kDestinationIsDirectory = "Screenshot destination is a directory";
inline constexpr const char* kDestinationContainerIsNotDirectory =
    "Screenshot destination container is not a directory";

}  // namespace tolvane::PortalWindows
