/*
 * Toggles a capture overlay for the key window and passes the captured file on. An overlay that is
 * already there is dismissed; otherwise the file name, folder, wallpaper and padding are worked
 * out, the overlay is shown, and the code waits for it to yield a file. That file may then be put
 * on the pasteboard, revealed in the file viewer and handed to CleanShot X, in that order. The
 * handler starts all this on the main actor. Cancelling ends the request normally, while other
 * errors from the overlay are wrapped in a CommonError.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSPasteboardType.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Foundation/DateFormatStyle.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/NSWindow+UiTestingCapture.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WindowCaptureOverlayHandlers.hpp"
#include "TolvaneDesktopApp/PortalWindows/BackgroundWindow.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WebViewHost/FrontendIdentifier+Page.hpp"
#include "TolvaneDesktopApp/Windows/HostedPage.hpp"
#include "TolvaneFoundation/Date+Formats.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneFoundation/FileManager+Firmlink.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

// The page a page window of the registry hosts, if `window` is one.
std::optional<FrontendIdentifier> captureOverlayPageOf(const AppKit::NSWindow& window) {
  // Without a registry no window counts as a page window, and the callers fall back to their
  // defaults.
  auto registry = services().pageWindows;
  if (!registry) return std::nullopt;
  for (auto identifier : allCases<FrontendIdentifier>()) {
    auto page = registry->window(identifier);
    // Compared by address, so only the very window object the registry's page holds can match.
    if (page && page->window().get() == &window) return identifier;
  }
  return std::nullopt;
}

// The text of `key` in another application's defaults domain (read only).
std::optional<std::string> captureOverlayDefaultsText(std::string_view domain, std::string_view key) {
  auto storage = Foundation::NSUserDefaults::suite(domain, domain);
  if (!storage) return std::nullopt;
  return Defaults(storage).value(Defaults::Key<std::string>(std::string(key)));
}

// A file URL of an absolute path, a trailing "/" making it a directory.
std::optional<Foundation::URL> captureOverlayFileURL(const std::string& path) {
  // A relative or empty path gives nothing, so callers treat it like a setting that isn't there:
  // "shots" is refused, while "/tmp/shots/" becomes a directory URL.
  if (path.empty() || path.front() != '/') return std::nullopt;
  return Foundation::URL::fileURL(path, path.ends_with('/'));
}

// The window the overlay goes behind: the key window, a sheet's parent.
std::shared_ptr<AppKit::NSWindow> captureOverlayTarget() {
  auto application = AppKit::NSApplication::shared();
  auto key = application->keyWindow();
  if (!key) return nullptr;
  for (const auto& window : application->windows()) {
    auto sheets = window->sheets();
    if (std::find(sheets.begin(), sheets.end(), key) != sheets.end()) return window;
  }
  return key;
}

// The path of a file URL as the URL spells it (percent-encoded).
std::string captureOverlayEncodedPath(const Foundation::URL& url) {
  constexpr std::string_view kPrefix = "file://";
  const auto& text = url.absoluteString();
  return text.starts_with(kPrefix) ? text.substr(kPrefix.size()) : text;
}

// Opens `url` without bringing its application to the front and waits for
// the workspace's answer (it calls every completion once).
Async<Foundation::AnyError> captureOverlayOpen(Foundation::URL url) {
  // The completion may run after this body has returned, so it holds its own copy of the
  // continuation. The coroutine resumes with the error it is given, which the caller tests to tell
  // success from failure.
  auto body = [url = std::move(url)](Continuation<Foundation::AnyError> continuation) {
    auto configuration = AppKit::NSWorkspaceOpenConfiguration{};
    configuration.activates = false;
    AppKit::NSWorkspace::shared().open(
        url, configuration,
        [continuation](const std::optional<AppKit::NSRunningApplication>& /*taker*/, Foundation::AnyError error) {
          continuation.resume(std::move(error));
        });
  };
  co_return co_await withCheckedContinuation<Foundation::AnyError>("captureOverlayOpen", std::move(body));
}

}  // namespace

// Gives the first part of the file name: the page's title, or "Tolvane" for the launcher, the
// notes, a page without a title and a window that hosts no page.
std::string windowCaptureName(const AppKit::NSWindow& window) {
  auto page = captureOverlayPageOf(window);
  // The launcher and the notes are panels, not page windows of a title.
  if (page && *page != FrontendIdentifier::main && *page != FrontendIdentifier::notes) {
    if (auto found = title(*page)) return std::string(*found);
  }
  return "Tolvane";
}

// The given zone is used with the preset's format, locale and calendar. For the name "Settings"
// the result is "Settings", a space, the formatted date and ".png".
std::string windowCaptureFileName(std::string_view name, Foundation::Date date, const Foundation::TimeZone& zone) {
  auto preset = Foundation::tovDashedDateDottedTime();
  Foundation::DateVerbatimFormatStyle style(preset.format(), preset.locale(), zone, preset.calendar());
  return std::string(name) + " " + style.format(date) + ".png";
}

// Picks the folder in three steps: the export path of the CleanShot edition found, then the
// system's screenshot location, then the Desktop. The first two count only when they name an
// existing directory; the Desktop is returned unchecked.
Foundation::URL windowCaptureSaveFolder() {
  auto workspace = AppKit::NSWorkspace::shared();
  // Only the first installed edition is read, whatever it holds.
  for (auto domain : {kCleanShotSetappDomain, kCleanShotDomain}) {
    if (!workspace.urlForApplication(domain)) continue;
    if (auto path = captureOverlayDefaultsText(domain, "exportPath")) {
      if (auto url = captureOverlayFileURL(*path)) {
        auto folder = FileManager::firmlink(*url);
        if (FileManager::directoryExists(folder)) return folder;
      }
    }
    break;
  }
  if (auto path = captureOverlayDefaultsText(kScreenCaptureDomain, "location")) {
    if (auto url = captureOverlayFileURL(*path)) {
      auto folder = FileManager::firmlink(*url);
      if (FileManager::directoryExists(folder)) return folder;
    }
  }
  return Foundation::URL::fileURL(services().homeDirectory() + "/Desktop", true);
}

// A custom wallpaper that is no absolute path, or whose file doesn't exist, gives way to the
// desktop picture of the window's screen. A window on no screen then has no wallpaper.
std::optional<Foundation::URL> windowCaptureWallpaper(const std::optional<std::string>& customWallpaper,
                                                      const AppKit::NSWindow& window) {
  if (customWallpaper) {
    if (auto url = captureOverlayFileURL(*customWallpaper); url && FileManager::fileExists(*url)) return url;
  }
  auto screen = window.screen();
  if (!screen) return std::nullopt;
  return AppKit::NSWorkspace::shared().desktopImageURL(*screen);
}

// Only the launcher's padding follows its zoom: at 1.2 it is 90 and 150 in place of 75 and 125. A
// launcher whose controller is gone counts as zoom 1, and other windows get fixed values.
Foundation::NSEdgeInsets windowCapturePadding(const AppKit::NSWindow& window) {
  if (captureOverlayPageOf(window) == FrontendIdentifier::main) {
    double zoom = 1;
    if (auto controller = services().windows.lock(); controller && controller->main()) {
      zoom = controller->main()->uiZoom();
    }
    return {75 * zoom, 125 * zoom, 75 * zoom, 125 * zoom};
  }
  return {115, 125, 115, 125};
}

std::optional<Foundation::URL> cleanShotQuickAccessURL(const Foundation::URL& file) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string text = "cleanshot://add-quick-access-overlay?filepath=";
  // Encodes byte by byte, so a character of several UTF-8 bytes becomes several escapes: a space
  // gives "%20" and "é" gives "%C3%A9". An "&" in a file name is escaped too and can't end the
  // parameter early. The byte must be unsigned, since a negative char would index kHex out of
  // range.
  for (unsigned char c : file.path()) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~' || c == '/';
    if (unreserved) {
      text += static_cast<char>(c);
    } else {
      text += '%';
      text += kHex[c >> 4];
      text += kHex[c & 0xF];
    }
  }
  return Foundation::URL::fromString(text);
}

Async<void> toggleKeyWindowCaptureOverlay(bool copyToClipboard, bool revealInFinder, bool openCleanShotXOverlay,
                                          std::optional<std::string> customWallpaper,
                                          std::optional<std::string> nodeExtensionLocalSources) {
  MainActor::preconditionIsolated();
  auto window = captureOverlayTarget();
  // Without a key window there is nothing to capture, and the request ends without an error.
  if (!window) co_return;
  // An overlay that is showing is found among the target's child windows. Finding one makes this
  // call the closing half of the toggle: the dismissal is awaited and no capture is made.
  for (const auto& child : window->childWindows()) {
    if (auto overlay = std::dynamic_pointer_cast<PortalWindows::BackgroundWindow>(child)) {
      auto dismissal = overlay->dismiss(true);
      co_await std::move(dismissal);
      co_return;
    }
  }
  auto environment = services();
  // The name is fixed before the overlay appears, so its time is that of the request and not of
  // the capture. The metadata path and the destination end in this same name.
  auto fileName = windowCaptureFileName(windowCaptureName(*window), environment.now(), environment.timeZone());
  std::optional<Foundation::URL> metadata;
  if (nodeExtensionLocalSources) {
    if (auto sources = captureOverlayFileURL(*nodeExtensionLocalSources)) {
      metadata = sources->appendingPathComponent("metadata", true).appendingPathComponent(fileName);
    }
  }
  auto destination = windowCaptureSaveFolder().appendingPathComponent(fileName);
  auto wallpaper = windowCaptureWallpaper(customWallpaper, *window);
  auto padding = windowCapturePadding(*window);
  std::vector<Keyboard::Shortcut> shortcuts;
  // A shortcut that can't be built doesn't fail the request; the overlay is then shown without
  // one.
  try {
    shortcuts.push_back(Keyboard::Shortcut::keyEquivalent(Keyboard::Modifiers::control(), "\r"));
  } catch (...) {
    shortcuts.clear();
  }

  std::optional<Foundation::URL> file;
  try {
    auto showing = PortalWindows::showCaptureOverlay(window, destination, metadata, wallpaper, padding, shortcuts);
    file = co_await std::move(showing);
  } catch (const Foundation::CancellationError&) {
    Log::logger::info(Log::Domains::App{}, "Window Capture was cancelled by user");
    co_return;
  } catch (...) {
    throw CommonError(Log::Domains::App{}, "Failed to perform window capture", std::nullopt, std::nullopt, std::nullopt,
                      Foundation::currentError());
  }

  if (copyToClipboard) {
    auto pasteboard = AppKit::NSPasteboard::general();
    pasteboard->clearContents();
    auto item = AppKit::NSPasteboardItem::makeWithURL(*file);
    // The file's name goes with its URL, as plain text.
    if (auto name = file->lastPathComponent(); !name.empty()) item->setString(name, AppKit::NSPasteboardTypeString);
    if (!pasteboard->writeObjects({item})) {
      // Ends the request here, so neither the reveal nor the CleanShot step below runs after a
      // failed clipboard write.
      throw CommonError(Log::Domains::App{}, "Failed to write file URL to clipboard");
    }
  }
  if (revealInFinder) environment.revealInFileViewer({*file}, true);
  if (openCleanShotXOverlay) {
    if (auto handOff = cleanShotQuickAccessURL(*file)) {
      auto opening = captureOverlayOpen(*handOff);
      auto error = co_await std::move(opening);
      // A failed hand-off is only logged: the file has already been captured, so the request still
      // succeeds.
      if (error) {
        auto path = captureOverlayEncodedPath(*file);
        Log::logger::warning(Log::Domains::App{}, "Failed to open CleanShot X overlay", error, false,
                             [&path](Log::MessageEvent& event) { event.metadata().set("File URL", path); });
      }
    }
  }
}

Async<void> TolvaneShowWindowCaptureOverlayHandler::handle(Input input, IPCComponent /*source*/) {
  auto toggling = MainActor::startTask([input = std::move(input)]() -> Async<void> {
    auto toggle = toggleKeyWindowCaptureOverlay(input.copyToClipboard, input.reveal, input.cleanShotXOverlay,
                                                input.customWallpaper, input.nodeExtensionLocalSources);
    co_await std::move(toggle);
  });
  co_await toggling.value();
}

}  // namespace tolvane::AppWindowHandlers
