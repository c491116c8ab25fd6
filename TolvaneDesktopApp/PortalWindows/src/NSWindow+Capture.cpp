/*
 * Captures a window with a margin around it and saves the picture as a PNG file. captureScreenshot
 * is the entry: it hides controls that would be in the picture, awaits writeCapture, passes the
 * outcome to the continuation and brings the controls back. writeCapture finds the window through
 * the host, computes the rectangle, takes the shot, scales it for the store if the UI is zoomed,
 * and then writes and marks the file. captureDestination and checkCaptureDestination choose and
 * prepare the path beforehand, as the capture itself creates no folders. The capture starts on the
 * main actor and continues there after the screenshot.
 */
#include "TolvaneDesktopApp/PortalWindows/NSWindow+Capture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ApplicationServices/PermissionService.hpp"
#include "CoreFoundation/PropertyListSerialization.hpp"
#include "CoreGraphics/CGContext.hpp"
#include "CoreGraphics/CGImageCoding.hpp"
#include "Foundation/POSIXError.hpp"
#include "NSWindow+Capture+Internal.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"
#include "TolvaneFoundation/CFEncoder.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/MessageEvent.hpp"

namespace tolvane::PortalWindows {

namespace {

constexpr const char* kCapturingScreenshot = "Capturing screenshot...";
constexpr const char* kScreenshotCreated = "Screenshot successfully created at: ";
constexpr const char* kMarkFailed = "Failed to set metadata attribute on screenshot file";
constexpr const char* kNormalizeFailed =
    "Failed to normalize window capture to Store dimensions; using native capture size";
// Bounds the search for a free temporary name beside the destination.
constexpr int kTemporaryNameAttempts = 16;

// Returns the stored function by reference, so the setter for tests can assign a new one in place.
ScreenCaptureMarkWriter& markWriter() {
  // Main actor only; leaked, so no pool thread meets it destroyed at exit.
  static auto* writer = new ScreenCaptureMarkWriter(
      [](const Foundation::URL& url, const URLExtendedAttribute& attribute,
         const std::optional<Foundation::Data>& data) { setExtendedAttribute(url, attribute, data); });
  return *writer;
}

CommonError<Log::Domains::App> captureError(const char* reason, std::optional<Log::Message> help = std::nullopt) {
  return CommonError(Log::Domains::App{}, reason, std::nullopt, std::move(help));
}

// A missing folder and its missing ancestors, made private, top down.
void createFolders(const std::filesystem::path& folder) {
  // Climbs from the folder to the first ancestor that exists, then creates in reverse. With only
  // /a present, /a/b/c collects c, then b, and makes /a/b before /a/b/c.
  std::vector<std::filesystem::path> missing;
  for (auto at = folder; !at.empty(); at = at.parent_path()) {
    std::error_code error;
    auto status = std::filesystem::status(at, error);
    // A missing entry is reported as an error too, but here it is the expected case; any other
    // error ends the search.
    if (error && error != std::errc::no_such_file_or_directory) Foundation::throwPOSIXError(error.value());
    if (std::filesystem::exists(status)) break;
    missing.push_back(at);
    // The root is its own parent, so without this check the climb could go on forever. A relative
    // path ends by becoming empty instead.
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Another process may create the folder between the check and this call, so an existing one is
    // accepted.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) Foundation::throwPOSIXError(errno);
  }
}

std::string temporaryName(const std::string& name) {
  // One generator per thread needs no lock.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  // For shot.png this gives a hidden name such as .shot.png.123.tmp, next to the final file.
  return "." + name + "." + std::to_string(generator()) + ".tmp";
}

// Takes the screenshot of `rect`; the completion, on a pool thread, only
// resumes the waiting task on its own executor.
Async<std::shared_ptr<const ScreenCaptureKit::SCScreenshotOutput>> takeScreenshot(
    Foundation::CGRect rect, ScreenCaptureKit::SCScreenshotConfiguration configuration) {
  using Output = std::shared_ptr<const ScreenCaptureKit::SCScreenshotOutput>;
  // Captures copies, since the completion runs later on another thread. An error wins over any
  // output. Without an error the output may still be null, which writeCapture checks.
  auto body = [rect, configuration](Continuation<Output> continuation) {
    ScreenCaptureKit::SCScreenshotManager::captureScreenshotWithRect(
        rect, configuration, [continuation](Output output, Foundation::AnyError error) {
          if (error) {
            continuation.resumeThrowing(*error);
          } else {
            continuation.resume(std::move(output));
          }
        });
  };
  auto waiting = withCheckedContinuation<Output>("SCScreenshotManager.captureScreenshot", std::move(body));
  co_return co_await std::move(waiting);
}

void markAsScreenCapture(const Foundation::URL& destination) {
  // The attribute holds a binary property list of the value true, not a plain text or byte.
  CoreFoundation::PropertyList encoded = CFEncoder().encode(true);
  auto data = CoreFoundation::propertyListData(encoded, CoreFoundation::PropertyListFormat::binary);
  if (!data) {
    CodingErrorContext context;
    context.debugDescription = "The value has no binary property-list form";
    throw EncodingError::invalidValue(true, "true", std::move(context));
  }
  // Only a platform error from the writer is swallowed. The encoding stands outside the try, so
  // its failure is reported as a failed capture.
  try {
    markWriter()(destination, screenCaptureAttribute(), data);
  } catch (const Foundation::Error& error) {
    // A missing mark is no failure: the file is written.
    const auto code = static_cast<std::int32_t>(error.nsError().code());
    Log::logger::debug(Log::Domains::App{}, kMarkFailed, nullptr, false,
                       [code](Log::MessageEvent& event) { event.metadata().set("Code", Log::MetadataValue(code)); });
  }
}

// Steps 2 to 13 of a capture; throws the failure.
Async<void> writeCapture(std::weak_ptr<ScreenCaptureHost> host, Foundation::URL destination,
                         Foundation::NSEdgeInsets padding) {
  // The host is locked only long enough to fetch the window. The background window is released
  // before the wait, while the target and its screen are held across it because normalising needs
  // them afterwards.
  std::shared_ptr<AppKit::NSWindow> background;
  if (auto controller = host.lock()) background = controller->captureBackgroundWindow();
  if (!background) throw captureError(kUnableToRetrieveBackgroundWindow);
  // The host supplies a background window; the window to capture is its parent.
  auto target = background->parentWindow();
  background.reset();
  if (!target) throw captureError(kUnableToRetrieveTargetWindow);
  auto screen = target->screen();
  if (!screen) throw captureError(kUnableToRetrieveTargetScreen);
  // Only tests the permission and does not prompt for it, so the error carries a help text for the
  // user.
  if (!ApplicationServices::CGPreflightScreenCaptureAccess()) {
    throw captureError(kScreenRecordingNotGranted, Log::Message(kScreenRecordingHelp));
  }
  // The rectangle is fixed before the wait, so it reflects the window's place at the request and
  // not at the moment the shot completes.
  const auto area = captureArea(target->frame(), padding);
  const auto rect = captureRect(area, screen->frame());
  Log::logger::info(Log::Domains::App{}, kCapturingScreenshot, nullptr, false,
                    [&destination, rect](Log::MessageEvent& event) {
                      event.metadata().set("URL", Log::MetadataValue(destination));
                      event.metadata().set("Frame", Log::MetadataValue(rect));
                    });
  auto capturing = takeScreenshot(rect, screenshotConfiguration(rect));
  auto output = co_await std::move(capturing);
  // The completion arrives on a pool thread; this confirms that the task is back on the main actor
  // before it touches windows again.
  MainActor::preconditionIsolated();
  auto image = output ? output->sdrImage : nullptr;
  if (!image) {
    throw captureError(kScreenshotFileNotCreated, Log::Message("File: " + percentEncodedPath(destination)));
  }
  image = normalizedForStore(std::move(image), target, *screen, padding);
  auto png = CoreGraphics::pngRepresentation(*image);
  if (!png || png->empty()) throw captureError(kCannotCreatePNG);
  // The file is written before it is marked, because the write puts a new file in place of the old
  // one: a mark set earlier would vanish with the replaced file.
  writeFileReplacing(destination, *png);
  markAsScreenCapture(destination);
  Log::logger::info(Log::Domains::App{}, Log::Message(kScreenshotCreated + destination.path()));
}

}  // namespace

const Defaults::Key<bool> kWindowCaptureSaveInExtensionMetadataFolder{
    "tolvane_windowCaptureSaveInExtensionMetadataFolder"};

bool windowCaptureSaveInExtensionMetadataFolder(const Defaults& defaults) {
  // A setting that was never stored counts as off.
  return defaults.value(kWindowCaptureSaveInExtensionMetadataFolder).value_or(false);
}

void setWindowCaptureSaveInExtensionMetadataFolder(const Defaults& defaults, bool save) {
  defaults.setValue(kWindowCaptureSaveInExtensionMetadataFolder, std::optional<bool>(save));
}

Foundation::URL captureDestination(const Foundation::URL& screenshotURL,
                                   const std::optional<Foundation::URL>& extensionMetadataURL,
                                   const Defaults& defaults) {
  // The metadata folder is used only when the URL is present and the setting is on; in the other
  // cases the ordinary screenshot URL is returned.
  if (extensionMetadataURL && windowCaptureSaveInExtensionMetadataFolder(defaults)) return *extensionMetadataURL;
  return screenshotURL;
}

// Grows the window's frame by the insets but keeps it centred, so uneven insets are shared out
// equally. A 750 wide window at x 100 with 10 left and 30 right becomes 790 wide at 475 - 395 =
// 80, which is 20 on each side.
Foundation::CGRect captureArea(Foundation::CGRect windowFrame, Foundation::NSEdgeInsets padding) {
  const double width = windowFrame.size.width + padding.left + padding.right;
  const double height = windowFrame.size.height + padding.top + padding.bottom;
  const double midX = windowFrame.origin.x + windowFrame.size.width / 2;
  const double midY = windowFrame.origin.y + windowFrame.size.height / 2;
  return {{midX - width / 2, midY - height / 2}, {width, height}};
}

// Turns a rectangle measured from the bottom into one measured from the top of the screen. On a
// 1080 high screen at the origin, an area 500 high at y 200 ends up at 1080 - 500 - 200 = 380.
Foundation::CGRect captureRect(Foundation::CGRect captureArea, Foundation::CGRect screenFrame) {
  const double screenTop = screenFrame.origin.y + screenFrame.size.height;
  return {{captureArea.origin.x, screenTop - captureArea.size.height - captureArea.origin.y}, captureArea.size};
}

// Returns quietly if a file can be written there and throws the reason if not. It also changes the
// disk: missing parent folders are created before any picture exists.
void checkCaptureDestination(const Foundation::URL& destination) {
  const std::filesystem::path path(destination.path());
  std::error_code error;
  auto status = std::filesystem::status(path, error);
  // A parent that is a file makes the path itself "not a directory": then
  // nothing is there and the parent's check below names the fault.
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
    Foundation::throwPOSIXError(error.value());
  }
  // Must precede the next test, as a directory exists too and would pass for a file to overwrite.
  if (std::filesystem::is_directory(status)) throw captureError(kDestinationIsDirectory);
  // An existing file stays until a new capture is written over it.
  if (std::filesystem::exists(status)) return;
  const auto parent = path.parent_path();
  auto parentStatus = std::filesystem::status(parent, error);
  // "Not a directory" is let through when a higher ancestor is a file; createFolders meets the
  // same error again and throws it.
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
    Foundation::throwPOSIXError(error.value());
  }
  if (std::filesystem::exists(parentStatus)) {
    if (!std::filesystem::is_directory(parentStatus)) throw captureError(kDestinationContainerIsNotDirectory);
    return;
  }
  // A bare file name has an empty parent, for which createFolders does nothing.
  createFolders(parent);
}

std::optional<std::int64_t> storePixelSide(double scale, double padding, double zoom, double base) {
  // With scale 2, padding 100, zoom 1.25 and base 750 the side is 2 × (80 + 750) = 1660 pixels.
  const double side = std::round(scale * (padding / zoom + base));
  // NaN would slip through both comparisons, and converting a value outside the integer's range is
  // undefined, so all three tests come before the cast. A zoom of zero ends here as well, as
  // infinity or NaN.
  if (!std::isfinite(side) || side < 1 || side > static_cast<double>(CoreGraphics::kMaximumBitmapSide)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(side);
}

// Redraws the capture at the pixel size it would have without UI zoom. It never fails the capture:
// whenever scaling does not apply or does not work, the image comes back as it was given.
std::shared_ptr<const CoreGraphics::CGImage> normalizedForStore(std::shared_ptr<const CoreGraphics::CGImage> image,
                                                                const std::shared_ptr<AppKit::NSWindow>& targetWindow,
                                                                const AppKit::NSScreen& screen,
                                                                Foundation::NSEdgeInsets padding) {
  using WebViewWindows::MainWindow;
  auto main = std::dynamic_pointer_cast<MainWindow>(targetWindow);
  // Only the main window has a zoom to undo. A null image is returned as null.
  if (!main || !image) return image;
  const double zoom = main->uiZoom();
  if (zoom == 1) return image;
  const bool underWindows =
      main->environment().emulatedOS && main->environment().emulatedOS->kind == EmulatedOS::Kind::windows;
  // The emulated system matters only in compact mode; a regular window has one height everywhere.
  double baseHeight = MainWindow::kRegularHeight;
  if (main->displayMode() == MainWindow::DisplayMode::compact) {
    baseHeight = underWindows ? MainWindow::kCompactHeightUnderWindows : MainWindow::kCompactHeight;
  }
  const double scale = screen.backingScaleFactor();
  // The padding was measured around the zoomed window, so it is divided by the zoom, while the
  // window's own constants are unzoomed and go in as they are.
  auto width = storePixelSide(scale, padding.left + padding.right, zoom, std::round(MainWindow::kWidth));
  auto height = storePixelSide(scale, padding.top + padding.bottom, zoom, std::round(baseHeight));
  std::unique_ptr<CoreGraphics::CGContext> context;
  // Both sides must be in range before a bitmap is tried; a bad side and a failed allocation end
  // in the same fallback below.
  if (width && height) context = CoreGraphics::CGContext::createBitmap(*width, *height);
  if (!context) {
    Log::logger::error(Log::Domains::App{}, kNormalizeFailed, nullptr, std::nullopt,
                       [zoom](Log::MessageEvent& event) { event.metadata().set("UI Zoom", Log::MetadataValue(zoom)); });
    return image;
  }
  context->setInterpolationQuality(CoreGraphics::CGInterpolationQuality::high);
  // Stretches the whole picture to the computed size. Width and height are rounded separately, so
  // the proportions may shift slightly.
  context->drawImage(*image, {{0, 0}, {static_cast<double>(*width), static_cast<double>(*height)}});
  auto normalized = context->makeImage();
  return normalized ? normalized : image;
}

// Parameters are taken by value because they must outlive the suspension. The host is weak and
// locked anew at each use, so a capture does not keep it alive, and the continuation is still
// resumed when the host has gone.
Async<void> captureScreenshot(std::weak_ptr<ScreenCaptureHost> host, Foundation::URL destination,
                              Continuation<Foundation::URL> continuation, Foundation::NSEdgeInsets padding) {
  MainActor::preconditionIsolated();
  // Remembers whether this call hid the controls, so that controls it left alone are not touched
  // at the end.
  bool hidControls = false;
  if (auto controller = host.lock(); controller && controller->controlsInsideCaptureArea()) {
    controller->setCaptureControlsHidden(true);
    hidControls = true;
  }
  // The failure is carried out of the catch block so that both outcomes reach the step that
  // restores the controls.
  Foundation::AnyError failure;
  try {
    auto writing = writeCapture(host, destination, padding);
    co_await std::move(writing);
  } catch (...) {
    failure = Foundation::currentError();
  }
  // Exactly one branch resumes the continuation, once. On failure the host hears of it before the
  // waiting caller does.
  if (failure) {
    if (auto controller = host.lock()) controller->captureDidFail(failure);
    continuation.resumeThrowing(*failure);
  } else {
    continuation.resume(destination);
  }
  if (hidControls) {
    if (auto controller = host.lock()) controller->setCaptureControlsHidden(false);
  }
}

URLExtendedAttribute screenCaptureAttribute() {
  return URLExtendedAttribute("com.apple.metadata:kMDItemIsScreenCapture");
}

ScreenCaptureKit::SCScreenshotConfiguration screenshotConfiguration(Foundation::CGRect captureRect) {
  ScreenCaptureKit::SCScreenshotConfiguration configuration;
  configuration.displayIntent = ScreenCaptureKit::SCScreenshotDisplayIntent::local;
  configuration.dynamicRange = ScreenCaptureKit::SCScreenshotDynamicRange::sdr;
  configuration.sourceRect = captureRect;
  configuration.includeChildWindows = true;
  configuration.showsCursor = false;
  configuration.ignoreShadows = false;
  return configuration;
}

void writeFileReplacing(const Foundation::URL& destination, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path path(destination.path());
  const auto name = path.filename().string();
  // These names stand for a folder and cannot be replaced by a file.
  if (name.empty() || name == "." || name == "..") Foundation::throwPOSIXError(EISDIR);
  auto folderPath = path.parent_path();
  // A bare name means the current folder, and open does not accept an empty path.
  if (folderPath.empty()) folderPath = ".";
  // The later steps go through this descriptor, so the temporary file and the final name stay in
  // the same folder even if its path is renamed meanwhile. O_NOFOLLOW covers only the last
  // component of the path.
  const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) Foundation::throwPOSIXError(errno);
  std::string temporary;
  int file = -1;
  for (int attempt = 0; attempt < kTemporaryNameAttempts && file < 0; ++attempt) {
    temporary = temporaryName(name);
    // O_EXCL makes a taken name fail instead of reusing that file. The result is readable and
    // writable by its owner only, whatever mode the replaced file had.
    file = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name already in use is worth another attempt; errors such as a missing permission
    // would repeat.
    if (file < 0 && errno != EEXIST) break;
  }
  if (file < 0) {
    // Saved at once, because close may overwrite errno.
    const int error = errno;
    ::close(folder);
    Foundation::throwPOSIXError(error);
  }
  int error = 0;
  std::size_t written = 0;
  // write may store fewer bytes than asked, so each round continues where the last one stopped,
  // and an interrupted call is repeated. Empty input skips the loop and produces an empty file.
  while (error == 0 && written < bytes.size()) {
    const auto count = ::write(file, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno != EINTR) error = errno;
    } else {
      written += static_cast<std::size_t>(count);
    }
  }
  // The data has to reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  if (error == 0 && ::fsync(file) != 0) error = errno;
  // Closes the file in every case but keeps the first error, which tells more than a later one.
  if (::close(file) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) error = errno;
  // A failed removal is ignored, so the error thrown is that of the step that went wrong.
  if (error != 0) ::unlinkat(folder, temporary.c_str(), 0);
  ::close(folder);
  if (error != 0) Foundation::throwPOSIXError(error);
}

std::string percentEncodedPath(const Foundation::URL& url) {
  const auto& text = url.absoluteString();
  const auto scheme = text.find("://");
  if (scheme == std::string::npos) return text;
  const auto start = text.find('/', scheme + 3);
  if (start == std::string::npos) return "";
  // A query or fragment does not belong to the path, so the cut ends before it.
  const auto end = text.find_first_of("?#", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void setScreenCaptureMarkWriterForTesting(ScreenCaptureMarkWriter writer) { markWriter() = std::move(writer); }

}  // namespace tolvane::PortalWindows
