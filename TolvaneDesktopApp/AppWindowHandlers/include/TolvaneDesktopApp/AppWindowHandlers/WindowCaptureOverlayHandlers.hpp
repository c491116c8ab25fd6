#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Date.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/TimeZone.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace AppKit {
class NSWindow;
}  // namespace AppKit

// The store screenshots of our own windows: the capture overlay toggled
// behind the key window, what happens to the written file (the pasteboard,
// the file viewer, the screenshot tool's quick-access overlay), and the
// folders this machine keeps screenshots in. Stateless; the overlay owns
// its own state (`PortalWindows::showCaptureOverlay`).
namespace tolvane::AppWindowHandlers {

// "tolvane.showWindowCaptureOverlay": `toggleKeyWindowCaptureOverlay` with
// the input's fields. The three flags are required.
struct TolvaneShowWindowCaptureOverlayHandler {
  struct Input {
    bool copyToClipboard = false;
    bool reveal = false;
    bool cleanShotXOverlay = false;
    std::optional<std::string> customWallpaper;
    std::optional<std::string> nodeExtensionLocalSources;
  };
  static constexpr std::string_view method = "tolvane.showWindowCaptureOverlay";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// Main actor. Closes the overlay showing behind the key window (a sheet's
// parent) and ends; else opens one and waits for its capture, then puts the
// file on the general pasteboard, reveals it and hands it to the
// screenshot tool, as asked. No key window: nothing. A cancelled capture
// is logged and ends well; another failure is "Failed to perform window
// capture"; a refused pasteboard is "Failed to write file URL to
// clipboard" (nothing after it runs); a failed hand-off is only logged.
Async<void> toggleKeyWindowCaptureOverlay(bool copyToClipboard, bool revealInFinder, bool openCleanShotXOverlay,
                                          std::optional<std::string> customWallpaper,
                                          std::optional<std::string> nodeExtensionLocalSources);

// The window's name in a capture's file: the title of the page a page
// window hosts (not the launcher's or the notes', which are panels), else
// "Tolvane". Main actor.
std::string windowCaptureName(const AppKit::NSWindow& window);
// "<name> <yyyy-MM-dd HH.mm.ss>.png" in `zone`.
std::string windowCaptureFileName(std::string_view name, Foundation::Date date, const Foundation::TimeZone& zone);
// The first existing folder of: the screenshot tool's export path (its
// Setapp edition first, firmlinked, no tilde expanded), the system's
// screenshot location, the Desktop.
Foundation::URL windowCaptureSaveFolder();
// An existing file at `customWallpaper` (a non-empty absolute path), else
// the desktop picture of the window's screen; none without either.
std::optional<Foundation::URL> windowCaptureWallpaper(const std::optional<std::string>& customWallpaper,
                                                      const AppKit::NSWindow& window);
// 75, 125, 75, 125 points × the launcher's zoom for the launcher; 115, 125,
// 115, 125 for any other window. Main actor.
Foundation::NSEdgeInsets windowCapturePadding(const AppKit::NSWindow& window);
// "cleanshot://add-quick-access-overlay?filepath=<path>", the path encoded
// for a query value (only unreserved characters and "/" stay as they are).
std::optional<Foundation::URL> cleanShotQuickAccessURL(const Foundation::URL& file);

// "screenshots.getDefaultScreenshotLocations": the system's screenshot
// location (else "<home>/Desktop"), then the screenshot tool's standalone
// and Setapp locations, each a leading "~" expanded, exact duplicates
// dropped; only those at which something exists.
struct ScreenshotsGetDefaultScreenshotLocationsHandler {
  static constexpr std::string_view method = "screenshots.getDefaultScreenshotLocations";
  using Output = std::vector<std::string>;
  static Async<Output> handle(IPCComponent source);
  static Output locations();
};

// The defaults domains read (other applications' settings, read only).
inline constexpr std::string_view kScreenCaptureDomain = "com.apple.screencapture";
inline constexpr std::string_view kCleanShotDomain = "com.getcleanshot.app";
inline constexpr std::string_view kCleanShotSetappDomain = "com.getcleanshot.app-setapp";

BOOST_DESCRIBE_STRUCT(TolvaneShowWindowCaptureOverlayHandler::Input, (),
                      (copyToClipboard, reveal, cleanShotXOverlay, customWallpaper, nodeExtensionLocalSources))

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

// Puts the two handlers into their slots.
RequestHandlerSlots& replaceWindowCaptureOverlayHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
