/*
 * Composes a picture of a window on a padded canvas: wallpaper, the window as a card, overlapping
 * windows, then an optional toast or alert. captureWindowImage is the asynchronous entry; it
 * checks the window, recentres the launcher, picks a wallpaper and takes a web view snapshot where
 * there is one. captureProcessWindow then draws synchronously, using the view's cached display
 * when it gets no snapshot. Frames are in points and the canvas is in pixels, so lengths are
 * multiplied by the screen's backing scale. A missing canvas or window picture throws, while a
 * missing wallpaper or blur is skipped.
 */
#include "TolvaneDesktopApp/AppWindowHandlers/NSWindow+UiTestingCapture.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "AppKit/NSAppearance.hpp"
#include "AppKit/NSApplication.hpp"
#include "AppKit/NSImage.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSView.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "CoreGraphics/CGImageCoding.hpp"
#include "CoreImage/CIImage.hpp"
#include "Foundation/BoundedFileRead.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WebViewHost/NSWindow+WebHost.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "WebKit/WKWebView+Snapshot.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

using CoreGraphics::CGColor;
using CoreGraphics::CGContext;
using CoreGraphics::CGImage;
using Foundation::CGRect;

[[noreturn]] void captureFailure(const char* reason) { throw CommonError(Log::Domains::App{}, reason); }

// A wallpaper is a picture, not an archive: anything larger is refused
// before it is read.
constexpr std::size_t kMaximumWallpaperBytes = std::size_t{64} << 20;

constexpr CGColor grey(double white, double alpha) { return {white, white, white, alpha}; }
constexpr CGColor kSystemRed{1.0, 59.0 / 255.0, 48.0 / 255.0, 1};

// The launcher of the page windows, none without one.
std::shared_ptr<AppKit::NSWindow> launcherWindow() {
  auto registry = services().pageWindows;
  if (!registry) return nullptr;
  auto page = registry->window(FrontendIdentifier::main);
  return page ? page->window() : nullptr;
}

// The content view's cached display as an image: the stand-in platform
// draws no pixels, so the picture is a transparent bitmap of the cached
// representation's pixel size. None when something on the way is missing,
// with the failure the caller reports.
struct Picture {
  std::shared_ptr<const CGImage> image;
  // Points to a string literal, so nothing has to own it; cachedDisplay sets it exactly when the
  // image is null.
  const char* failure = nullptr;
};

Picture cachedDisplay(const AppKit::NSWindow& window) {
  auto view = window.contentView();
  if (!view) return {nullptr, "Failed to create a native window snapshot"};
  auto representation = view->bitmapImageRepForCachingDisplayInRect(view->bounds());
  if (!representation) return {nullptr, "Failed to create a native window snapshot"};
  view->cacheDisplayInRect(view->bounds(), *representation);
  auto wide = representation->pixelsWide;
  auto high = representation->pixelsHigh;
  // The sides are checked before they are multiplied, which bounds the buffer allocated below. It
  // takes four bytes per pixel, so 800 by 600 needs 1,920,000 bytes.
  if (wide < 1 || high < 1 || wide > CoreGraphics::kMaximumBitmapSide || high > CoreGraphics::kMaximumBitmapSide) {
    return {nullptr, "Native window snapshot did not return an image"};
  }
  auto image = CGImage::make(wide, high, std::vector<std::uint8_t>(static_cast<std::size_t>(wide * high * 4), 0));
  if (!image) return {nullptr, "Native window snapshot did not return an image"};
  return {std::move(image), nullptr};
}

// A canvas side in pixels: (padding + length) × scale rounded half away
// from zero, when it is finite and a bitmap can have it.
std::optional<std::int64_t> canvasSide(double pixels) {
  // NaN and infinity are refused before rounding, and the range is checked before the cast,
  // because converting a double that does not fit the integer type is undefined. A length of 0.4
  // rounds to 0 and is refused; 0.5 rounds to 1 and passes.
  if (!std::isfinite(pixels)) return std::nullopt;
  double rounded = std::round(pixels);
  if (rounded < 1 || rounded > static_cast<double>(CoreGraphics::kMaximumBitmapSide)) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

// The window's own appearance wins, and the application's effective one is used only without it.
// No appearance or no match counts as light.
bool isDark(const AppKit::NSWindow& window) {
  auto appearance = window.appearance();
  if (!appearance) appearance = AppKit::NSAppearance::named(AppKit::NSApplication::shared()->effectiveAppearance());
  if (!appearance) return false;
  auto match = appearance->bestMatchFromAppearancesWithNames(
      {std::string(AppKit::NSAppearanceNameDarkAqua), std::string(AppKit::NSAppearanceNameAqua)});
  return match && *match == AppKit::NSAppearanceNameDarkAqua;
}

struct ExtraWindow {
  std::shared_ptr<const CGImage> image;
  // In screen points, not canvas pixels; drawExtraWindow converts it.
  CGRect frame;
};

// The other windows drawn over the capture, in the application's window
// order.
std::vector<ExtraWindow> extraWindows(const AppKit::NSWindow& window, CGRect captureRect) {
  auto frame = window.frame();
  std::unordered_set<AppKit::NSWindowNumber> children;
  for (const auto& child : window.childWindows()) children.insert(child->windowNumber());
  auto sheets = window.sheets();
  auto attached = window.attachedSheet();
  std::vector<ExtraWindow> kept;
  for (const auto& other : AppKit::NSApplication::shared()->windows()) {
    // The captured window itself is skipped by address, because it is drawn separately as the
    // card.
    if (!other->isVisible() || other.get() == &window || other->className() == kBackgroundWindowClassName) continue;
    auto otherFrame = other->frame();
    // The capture rectangle includes the padding, so a window lying wholly beside the captured one
    // can still count.
    if (!Foundation::CGRectIntersectsRect(otherFrame, captureRect)) continue;
    // One of these is enough: a child, a sheet, a higher level, or a smaller size in both
    // dimensions. Beside an 800 by 600 window, an unrelated window of 400 by 300 on the same level
    // is kept, but one of 400 by 700 is not.
    bool belongs = children.contains(other->windowNumber()) ||
                   std::find(sheets.begin(), sheets.end(), other) != sheets.end() || other == attached ||
                   other->level() > window.level() ||
                   (otherFrame.size.width < frame.size.width && otherFrame.size.height < frame.size.height);
    if (!belongs) continue;
    auto picture = cachedDisplay(*other);
    // A window without a picture is left out and its failure text dropped, so it does not stop the
    // capture.
    if (picture.image) kept.push_back({std::move(picture.image), otherFrame});
  }
  return kept;
}

void drawWallpaper(CGContext& canvas, const std::optional<Foundation::URL>& wallpaperURL, double width, double height) {
  if (!wallpaperURL) return;
  auto image = loadCaptureWallpaper(*wallpaperURL);
  if (!image) return;
  auto imageWidth = static_cast<double>(image->width());
  auto imageHeight = static_cast<double>(image->height());
  // The larger ratio makes the image cover the whole canvas, with the excess hanging over evenly
  // on both sides. A 1000 by 500 image on an 800 by 800 canvas gets the factor 1.6, becomes 1600
  // by 800 and starts at x = -400.
  double factor = std::max(width / imageWidth, height / imageHeight);
  canvas.drawImage(*image, {{(width - imageWidth * factor) / 2, (height - imageHeight * factor) / 2},
                            {imageWidth * factor, imageHeight * factor}});
}

// The blurred copy of what the canvas holds under the slot; nothing when a
// step yields nothing.
void drawBlurredBackdrop(CGContext& canvas, CGRect slot, double scale) {
  // Copies the canvas as it is at this moment, so whatever should show through the blur has to be
  // drawn before this call.
  auto snapshot = canvas.makeImage();
  if (!snapshot) return;
  auto filter = CoreImage::CIFilter::named("CIGaussianBlur");
  if (!filter) return;
  // Clamping extends the edge pixels outwards, so the blur does not mix in transparency at the
  // borders. The clamped image has no finite extent, which is why the result is cropped to the
  // slot before rendering.
  filter->setInputImage(CoreImage::CIImage(snapshot).clampedToExtent());
  filter->setValue(18 * scale, "inputRadius");
  auto blurred = filter->outputImage();
  if (!blurred) return;
  auto rendered = CoreImage::CIContext().createCGImage(blurred->croppedTo(slot), slot);
  if (!rendered) return;
  canvas.drawImage(*rendered, slot);
}

// Works in three passes, each inside its own saved graphics state: the shadow, the clipped
// contents and the border. The shadow comes before the clip, which would otherwise cut it off at
// the card's edge.
void drawCard(CGContext& canvas, const AppKit::NSWindow& window, const CGImage& image, double width, double height,
              double scale) {
  auto imageWidth = static_cast<double>(image.width());
  auto imageHeight = static_cast<double>(image.height());
  // The slot has the picture's own pixel size, so the picture is not rescaled. A 1600 by 1200
  // picture on an 1800 by 1400 canvas starts at (100, 100).
  CGRect slot{{(width - imageWidth) / 2, (height - imageHeight) / 2}, {imageWidth, imageHeight}};
  double radius = 12 * scale;

  canvas.saveGState();
  canvas.setShadow(CoreGraphics::CGShadow{{0, -8 * scale}, 24 * scale, grey(0, 0.55)});
  canvas.addRoundedRect(slot, radius);
  canvas.setFillColor(grey(0, 0.2));
  canvas.fillPath();
  canvas.restoreGState();

  bool dark = isDark(window);
  canvas.saveGState();
  canvas.addRoundedRect(slot, radius);
  canvas.clip();
  // The order matters here: blurred backdrop, then a translucent tint, then the window picture, so
  // its transparent parts show the tinted blur.
  drawBlurredBackdrop(canvas, slot, scale);
  canvas.setFillColor(dark ? grey(0.06, 0.72) : grey(0.96, 0.72));
  canvas.fillRect(slot);
  canvas.drawImage(image, slot);
  canvas.restoreGState();

  canvas.saveGState();
  canvas.addRoundedRect(slot, radius);
  canvas.setStrokeColor(dark ? grey(1, 0.14) : grey(0, 0.14));
  // One point wide and centred on the card's edge. The clip has been restored by now, so the outer
  // half of the line is visible too.
  canvas.setLineWidth(scale);
  canvas.strokePath();
  canvas.restoreGState();
}

void drawExtraWindow(CGContext& canvas, const ExtraWindow& extra, CGRect captureRect, double scale) {
  // Takes the distance from the capture's origin and scales it to pixels. With the capture
  // starting at x = 100 and a scale of 2, a window at x = 300 lands at 400. Both systems count y
  // upwards, so nothing is flipped.
  CGRect rect{
      {(extra.frame.origin.x - captureRect.origin.x) * scale, (extra.frame.origin.y - captureRect.origin.y) * scale},
      {extra.frame.size.width * scale, extra.frame.size.height * scale}};
  double radius = 10 * scale;
  canvas.saveGState();
  canvas.setShadow(CoreGraphics::CGShadow{{0, -6 * scale}, 20 * scale, grey(0, 0.5)});
  canvas.addRoundedRect(rect, radius);
  canvas.setFillColor(grey(0, 0.25));
  canvas.fillPath();
  canvas.restoreGState();

  canvas.saveGState();
  canvas.addRoundedRect(rect, radius);
  canvas.clip();
  // Set inside the saved state, so the restore below ends it and the next window's shadow is not
  // dimmed.
  canvas.setAlpha(0.9);
  canvas.drawImage(*extra.image, rect);
  canvas.restoreGState();
}

CoreGraphics::CGTextStyle textStyle(double size, CoreGraphics::CGFontWeight weight, CGColor color, bool centred) {
  return {size, weight, color,
          centred ? CoreGraphics::CGTextAlignment::centred : CoreGraphics::CGTextAlignment::natural};
}

}  // namespace

// Null for a URL that is not a file, a file that cannot be read within the size limit, or bytes
// that do not decode. The desktop picture is loaded once to choose it and again to draw it; if the
// second load fails, the capture goes on without it.
std::shared_ptr<const CGImage> loadCaptureWallpaper(const Foundation::URL& url) {
  if (!url.isFileURL()) return nullptr;
  auto read = Foundation::readBoundedFile(url.path(), kMaximumWallpaperBytes, Foundation::FileLinks::follow);
  if (!read) return nullptr;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(read.bytes.data());
  return CoreGraphics::CGImageCreateWithEncodedData(std::span<const std::uint8_t>(bytes, read.bytes.size()));
}

std::optional<Foundation::URL> captureWallpaperURL(const AppKit::NSScreen& screen) {
  auto url = AppKit::NSWorkspace::shared().desktopImageURL(screen);
  // The desktop picture is taken only when it really decodes. The bundled fallback is picked by
  // name alone and not decoded until it is drawn.
  if (url && loadCaptureWallpaper(*url)) return url;
  if (auto bundle = services().resourceBundle) return bundleCaptureWallpaperURL(*bundle);
  return std::nullopt;
}

std::optional<Foundation::URL> bundleCaptureWallpaperURL(const std::filesystem::path& resourceBundle) {
  constexpr std::string_view kPrefix = "wallpaper-dunes-dark-";
  std::vector<std::string> names;
  std::error_code error;
  // Only the folder's own entries; a listing that fails is no wallpaper.
  for (std::filesystem::directory_iterator entry(resourceBundle / "frontend", error), end; !error && entry != end;
       entry.increment(error)) {
    auto name = entry->path().filename().string();
    // Both tests are case-sensitive, so a file ending in ".JPG" is passed over.
    if (name.starts_with(kPrefix) && entry->path().extension() == ".jpg") names.push_back(std::move(name));
  }
  if (names.empty()) return std::nullopt;
  // The listing's order is the file system's; the names give a stable one.
  std::sort(names.begin(), names.end());
  auto path = resourceBundle / "frontend" / names.front();
  // A relative bundle path gives no wallpaper, even when a matching picture was found.
  if (!path.is_absolute()) return std::nullopt;
  return Foundation::URL::fileURL(path.string());
}

void drawFailureToast(CGContext& context, double width, double height, double scale) {
  // Measures are points times scale. At scale 2 the box is 360 by 110 pixels, and on a 1000 by 800
  // canvas it starts at (320, 345).
  CGRect box{{(width - 180 * scale) / 2, (height - 55 * scale) / 2}, {180 * scale, 55 * scale}};
  context.addRoundedRect(box, 25 * scale);
  context.setFillColor(grey(0.1, 1));
  context.fillPath();
  double midY = Foundation::CGRectGetMidY(box);
  context.setFillColor(kSystemRed);
  // Half the dot's height is taken off midY, which centres it on the box's middle line.
  context.fillEllipseInRect({{box.origin.x + 21 * scale, midY - 2.5 * scale}, {5 * scale, 5 * scale}});
  context.saveGState();
  // The text starts 34 points in and is 45 points narrower than the box, which leaves 11 points
  // free at the right end.
  context.drawText("An error occurred",
                   {{box.origin.x + 34 * scale, midY - 6.5 * scale}, {box.size.width - 45 * scale, 15 * scale}},
                   textStyle(9 * scale, CoreGraphics::CGFontWeight::medium, grey(1, 1), false));
  context.restoreGState();
}

void drawAlert(std::string_view overlayName, CGContext& context, double width, double height, double scale) {
  CGRect box{{(width - 360 * scale) / 2, (height - 142 * scale) / 2}, {360 * scale, 142 * scale}};
  double radius = 12 * scale;
  context.saveGState();
  context.setShadow(CoreGraphics::CGShadow{{0, -8 * scale}, 24 * scale, grey(0, 0.65)});
  context.addRoundedRect(box, radius);
  context.setFillColor(grey(0.12, 0.96));
  context.fillPath();
  context.restoreGState();

  // Two margins of 16 and a gap of 8 come off before halving. At scale 1 that is (360 - 32 - 8) /
  // 2 = 160, so the buttons span 16 to 176 and 184 to 344 within the box.
  double buttonWidth = (box.size.width - 2 * 16 * scale - 8 * scale) / 2;
  CGRect first{{box.origin.x + 16 * scale, box.origin.y + 14 * scale}, {buttonWidth, 34 * scale}};
  CGRect second{{Foundation::CGRectGetMaxX(first) + 8 * scale, first.origin.y}, first.size};
  // Both rectangles go into one path, so the single fill below paints both buttons.
  context.addRoundedRect(first, 6 * scale);
  context.addRoundedRect(second, 6 * scale);
  context.setFillColor(grey(0.22, 1));
  context.fillPath();

  // With y counted upwards, the title and message are measured down from the top edge, the buttons
  // up from the bottom.
  double top = Foundation::CGRectGetMaxY(box);
  context.saveGState();
  context.drawText("Delete the todo?", {{box.origin.x, top - 48 * scale}, {box.size.width, 24 * scale}},
                   textStyle(15 * scale, CoreGraphics::CGFontWeight::semibold, grey(1, 1), true));
  context.drawText("You will not be able to recover it",
                   {{box.origin.x, top - 70 * scale}, {box.size.width, 20 * scale}},
                   textStyle(11 * scale, CoreGraphics::CGFontWeight::regular, grey(1, 0.62), true));
  double labelY = Foundation::CGRectGetMidY(first) - 8 * scale;
  context.drawText("Cancel", {{first.origin.x, labelY}, {buttonWidth, 20 * scale}},
                   textStyle(12 * scale, CoreGraphics::CGFontWeight::medium, grey(1, 1), true));
  // The word may stand anywhere in the name: "alert-default" gives a white "Default", while a name
  // without it gives a red "Delete".
  bool isDefault = overlayName.find("default") != std::string_view::npos;
  context.drawText(
      isDefault ? "Default" : "Delete", {{second.origin.x, labelY}, {buttonWidth, 20 * scale}},
      textStyle(12 * scale, CoreGraphics::CGFontWeight::medium, isDefault ? grey(1, 1) : kSystemRed, true));
  context.restoreGState();
}

namespace {

// The web view's snapshot as the capture's window picture.
Async<std::shared_ptr<const CGImage>> webViewSnapshot(std::shared_ptr<WebKit::WKWebView> webView) {
  // The web view calls every completion once, on the main thread.
  auto body = [webView](Continuation<std::shared_ptr<AppKit::NSImage>> continuation) {
    // Either branch resumes the continuation once. An error takes precedence over an image
    // delivered with it and surfaces at the co_await below.
    WebKit::takeSnapshot(
        *webView, [continuation](std::shared_ptr<AppKit::NSImage> image, std::optional<Foundation::NSError> error) {
          if (error) {
            continuation.resumeThrowing(*error);
          } else {
            continuation.resume(std::move(image));
          }
        });
  };
  auto image = co_await withCheckedContinuation<std::shared_ptr<AppKit::NSImage>>("webViewSnapshot", std::move(body));
  // The stand-in engine draws no pixels: the picture is a transparent
  // bitmap of the snapshot's pixel size.
  const AppKit::NSImageRep* bitmap = nullptr;
  // The pointer refers into the image's own list, so image has to stay alive while bitmap is used.
  // A null image or an empty list leaves it null, which fails in the check below.
  if (image && !image->representations().empty()) bitmap = &image->representations().front();
  if (!bitmap || bitmap->pixelsWide < 1 || bitmap->pixelsHigh < 1 ||
      bitmap->pixelsWide > CoreGraphics::kMaximumBitmapSide || bitmap->pixelsHigh > CoreGraphics::kMaximumBitmapSide) {
    captureFailure("Web view snapshot did not return an image");
  }
  auto picture = CGImage::make(
      bitmap->pixelsWide, bitmap->pixelsHigh,
      std::vector<std::uint8_t>(static_cast<std::size_t>(bitmap->pixelsWide * bitmap->pixelsHigh * 4), 0));
  if (!picture) captureFailure("Web view snapshot did not return an image");
  co_return picture;
}

}  // namespace

std::shared_ptr<const CGImage> captureProcessWindow(const AppKit::NSWindow& window, const AppKit::NSScreen& screen,
                                                    const std::optional<Foundation::URL>& wallpaperURL,
                                                    Foundation::NSEdgeInsets padding,
                                                    const std::optional<std::string>& overlayName,
                                                    std::shared_ptr<const CGImage> windowImage) {
  // A scale of zero or less is taken as 1, since the canvas would otherwise have no usable size.
  double scale = screen.backingScaleFactor() > 0 ? screen.backingScaleFactor() : 1;
  auto frame = window.frame();
  double width = (padding.left + padding.right + frame.size.width) * scale;
  double height = (padding.top + padding.bottom + frame.size.height) * scale;
  // The canvas is checked first: a size no bitmap can have fails here,
  // before the window's picture is asked for at that size.
  auto pixelsWide = canvasSide(width);
  auto pixelsHigh = canvasSide(height);
  std::unique_ptr<CGContext> canvas;
  // A refused side on either axis leaves the canvas null, so an impossible size and a failed
  // creation end in the same error.
  if (pixelsWide && pixelsHigh) canvas = CGContext::createBitmap(*pixelsWide, *pixelsHigh);
  if (!canvas) captureFailure("Failed to create the window capture canvas");

  Picture picture{std::move(windowImage), nullptr};
  // Only a capture without a supplied picture uses the cached display, and its failure text then
  // becomes the error thrown below.
  if (!picture.image) picture = cachedDisplay(window);
  if (!picture.image) captureFailure(picture.failure);

  double captureWidth = padding.left + padding.right + frame.size.width;
  double captureHeight = padding.top + padding.bottom + frame.size.height;
  // Centred on the window, just as the card is centred on the canvas; this keeps the extra windows
  // in line with the card. Only the sum of opposite paddings matters: 10 left and 30 right put 20
  // on each side.
  CGRect captureRect{
      {Foundation::CGRectGetMidX(frame) - captureWidth / 2, Foundation::CGRectGetMidY(frame) - captureHeight / 2},
      {captureWidth, captureHeight}};
  auto extras = extraWindows(window, captureRect);

  // Opaque black goes down first, so no part of the canvas stays transparent when there is no
  // wallpaper.
  canvas->setFillColor(grey(0, 1));
  canvas->fillRect({{0, 0}, {width, height}});
  drawWallpaper(*canvas, wallpaperURL, width, height);
  drawCard(*canvas, window, *picture.image, width, height, scale);
  for (const auto& extra : extras) drawExtraWindow(*canvas, extra, captureRect, scale);
  // Drawn last, on top of everything else. Names are matched by prefix, and a name with neither
  // prefix adds nothing and is no error.
  if (overlayName) {
    if (overlayName->starts_with("toast-failure")) drawFailureToast(*canvas, width, height, scale);
    if (overlayName->starts_with("alert")) drawAlert(*overlayName, *canvas, width, height, scale);
  }
  auto image = canvas->makeImage();
  if (!image) captureFailure("Failed to compose the window capture");
  return image;
}

Async<std::shared_ptr<const CGImage>> captureWindowImage(std::shared_ptr<AppKit::NSWindow> window,
                                                         Foundation::NSEdgeInsets padding,
                                                         std::optional<std::string> overlayName) {
  if (!window->isVisible()) captureFailure("Window wasn't visible when triggering capture");
  auto screen = window->screen();
  if (!screen) captureFailure("Window screen couldn't be retrieved");
  // Without a launcher the helper returns null, which cannot equal the window already used above.
  if (window == launcherWindow()) {
    auto frame = window->frame();
    // Only x is corrected, and floor keeps it on a whole point: a screen centre of 720 and a width
    // of 801 give 319.5, which becomes 319.
    double x = std::floor(Foundation::CGRectGetMidX(screen->frame()) - frame.size.width / 2);
    // A launcher already in place is neither moved nor waited for.
    if (x != frame.origin.x) {
      window->setFrame({{x, frame.origin.y}, frame.size}, true);
      auto clock = services().clock ? services().clock : continuousClock();
      // Gives the moved window 100 ms before any picture is taken; the continuous clock stands in
      // when the services have none.
      auto settle = clock->sleep(clock->now() + std::chrono::milliseconds(100));
      co_await std::move(settle);
    }
  }
  auto wallpaper = captureWallpaperURL(*screen);
  std::shared_ptr<const CGImage> snapshot;
  // A window that is not a web host, or has no web view, leaves the snapshot null, and
  // captureProcessWindow then uses the cached display.
  if (const auto* host = dynamic_cast<const NSWindow::WebHost*>(window.get())) {
    if (auto webView = host->webView()) {
      // No snapshot is asked for at a size no canvas can have.
      double scale = screen->backingScaleFactor() > 0 ? screen->backingScaleFactor() : 1;
      auto frame = window->frame();
      // The same formula as in captureProcessWindow, so the two have to change together. A width
      // of 1200 with 40 of padding on each side at scale 2 gives 2560 pixels.
      if (!canvasSide((padding.left + padding.right + frame.size.width) * scale) ||
          !canvasSide((padding.top + padding.bottom + frame.size.height) * scale)) {
        captureFailure("Failed to create the window capture canvas");
      }
      auto taking = webViewSnapshot(webView);
      snapshot = co_await std::move(taking);
    }
  }
  co_return captureProcessWindow(*window, *screen, wallpaper, padding, overlayName, std::move(snapshot));
}

}  // namespace tolvane::AppWindowHandlers
