#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CoreGraphics/CGContext.hpp"
#include "CoreGraphics/CGImage.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace AppKit {
class NSScreen;
class NSWindow;
}  // namespace AppKit

// One of the application's own windows as a presentation picture for the UI
// tests: the window as a rounded card with a soft shadow, centred on the
// screen's wallpaper over a blurred, tinted copy of it, with the windows
// that belong to it or float over it, and optionally a mock overlay (a
// failure toast, an alert). Main actor only; nothing is shown on screen and
// nothing is logged: each failure is a `CommonError` of the application's
// domain, the caller reports it.
namespace tolvane::AppWindowHandlers {

// The class names the capture tells apart without linking their modules:
// a HUD is the screenshot's preferred target, the store-capture backdrop is
// never drawn into a capture.
inline constexpr std::string_view kHUDWindowClassName = "HUDWindow";
inline constexpr std::string_view kBackgroundWindowClassName = "BackgroundWindow";

// The capture of `window` extended by `padding` (points) on each side. A
// hidden window or one without a screen fails; the launcher (the page
// windows' `main`) is first centred horizontally on its screen, waiting
// 100 ms on `Services::clock` only when it moved. A page window
// (`NSWindow::WebHost`) is pictured by its web view's snapshot (its error
// unchanged; no image: "Web view snapshot did not return an image"),
// another window by its content view's cached display.
Async<std::shared_ptr<const CoreGraphics::CGImage>> captureWindowImage(std::shared_ptr<AppKit::NSWindow> window,
                                                                       Foundation::NSEdgeInsets padding,
                                                                       std::optional<std::string> overlayName);

// The composition itself, on `screen`'s scale, over the wallpaper file at
// `wallpaperURL` (none, or one that does not load: black), with the
// window's picture `windowImage` when it was taken already (a page
// window's web view snapshot), else its content view's cached display.
std::shared_ptr<const CoreGraphics::CGImage> captureProcessWindow(
    const AppKit::NSWindow& window, const AppKit::NSScreen& screen, const std::optional<Foundation::URL>& wallpaperURL,
    Foundation::NSEdgeInsets padding, const std::optional<std::string>& overlayName,
    std::shared_ptr<const CoreGraphics::CGImage> windowImage = nullptr);

// The screen's desktop picture when an image loads from it; else the
// bundle's wallpaper (`Services::resourceBundle`); else none.
std::optional<Foundation::URL> captureWallpaperURL(const AppKit::NSScreen& screen);
// The first, by name, of the "frontend" folder's "wallpaper-dunes-dark-*.jpg"
// files in `resourceBundle` (an absolute path); none without one.
std::optional<Foundation::URL> bundleCaptureWallpaperURL(const std::filesystem::path& resourceBundle);

// The image of the wallpaper file at `url`: only a regular file of at most
// 64 MiB, opened without blocking, decoded as PNG or JPEG; else nothing.
std::shared_ptr<const CoreGraphics::CGImage> loadCaptureWallpaper(const Foundation::URL& url);

// The two mock overlays, centred on a canvas of width × height pixels,
// lengths × `scale`.
void drawFailureToast(CoreGraphics::CGContext& context, double width, double height, double scale);
void drawAlert(std::string_view overlayName, CoreGraphics::CGContext& context, double width, double height,
               double scale);

}  // namespace tolvane::AppWindowHandlers
