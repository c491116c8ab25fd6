/*
 * Builds the images shown during a drag: a text pill, an icon with a labelled pill, or a scaled
 * picture preview. Sizes are worked out when the image is made, while the drawing waits in a
 * handler that holds copies of what it needs and records its calls in the current graphics
 * context. URL drags prefer the preview and fall back to the labelled icon when the contents are
 * absent or unusable.
 */
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemDragImages.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AppKit/NSColor.hpp"
#include "AppKit/NSGraphicsContext.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "CoreGraphics/CGContext.hpp"
#include "ImageIO/NSBitmapImageRep.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemDragNames.hpp"
#include "UniformTypeIdentifiers/UTType.hpp"

namespace tolvane::ClipboardAndFiles {

namespace {

constexpr double kWorkspaceIconSide = 32;
constexpr double kPreviewMaximumWidth = 220;
constexpr double kPreviewMaximumHeight = 160;
constexpr double kPreviewCornerRadius = 10;

// Records one drawing call in the current context (none: nothing drawn).
void recordDrawing(std::string operation, std::vector<std::any> arguments) {
  if (auto* context = AppKit::NSGraphicsContext::current()) context->record(std::move(operation), std::move(arguments));
}

// A pill of the accent colour, its corner radius half its height.
void drawPill(Foundation::CGRect rect) {
  recordDrawing("fillRoundedRect", {rect, rect.size.height / 2, AppKit::NSColor::controlAccentColor()});
}

void drawLabel(const std::string& label, Foundation::CGPoint origin) {
  recordDrawing("drawText", {label, origin, kDragLabelFontSize, AppKit::NSColor::whiteColor()});
}

// Gathers the files as representations of one icon. With no files the icon is blank but keeps its
// 32 by 32 size, so a layout around it does not shift.
std::shared_ptr<AppKit::NSImage> iconOfFiles(const std::vector<std::string>& files) {
  auto icon = std::make_shared<AppKit::NSImage>(Foundation::CGSize{kWorkspaceIconSide, kWorkspaceIconSide});
  for (const auto& file : files) {
    AppKit::NSImageRep representation;
    representation.kind = AppKit::NSImageRep::Kind::bitmap;
    representation.size = icon->size();
    representation.path = file;
    icon->addRepresentation(std::move(representation));
  }
  return icon;
}

// The icon a URL's labelled image shows: the type of the name's extension
// when it names a data type, else the URL type for web addresses, else
// the image type.
std::string urlIconType(const Foundation::URL& url, const std::string& name) {
  auto dot = name.rfind('.');
  // The dot may be neither first nor last: "a.tar.gz" gives "gz", while ".png" and "photo." go on
  // to the scheme check.
  if (dot != std::string::npos && dot != 0 && dot + 1 < name.size()) {
    auto type = UniformTypeIdentifiers::UTType::withFilenameExtension(std::string_view(name).substr(dot + 1),
                                                                      UniformTypeIdentifiers::UTType::data());
    if (type) return type->identifier();
  }
  auto scheme = url.scheme();
  if (scheme == "http" || scheme == "https") return UniformTypeIdentifiers::UTType::url().identifier();
  return UniformTypeIdentifiers::UTType::image().identifier();
}

// A preview of an image's bytes within the preview's bounds, or nothing
// when they make no image of positive size.
std::shared_ptr<AppKit::NSImage> previewImage(const Foundation::Data& contents) {
  auto bitmap = ImageIO::NSBitmapImageRep::make(contents.bytes());
  if (!bitmap || bitmap->width() == 0 || bitmap->height() == 0) return nullptr;
  auto width = static_cast<double>(bitmap->width());
  auto height = static_cast<double>(bitmap->height());
  // The tighter bound wins, and the 1.0 keeps small images from being enlarged. For 1000 by 400
  // the ratios are 0.4 and 0.22, so the preview is 220 by 88.
  auto scale = std::min({kPreviewMaximumHeight / height, kPreviewMaximumWidth / width, 1.0});
  Foundation::CGSize size{std::round(width * scale), std::round(height * scale)};
  // Rounding can flatten a very thin image: 1000 by 2 scales by 0.22 to a height of 0.44, which
  // rounds to 0, and the caller then shows the labelled icon.
  if (!(size.width > 0 && size.height > 0)) return nullptr;
  auto source = std::make_shared<AppKit::NSImage>(Foundation::CGSize{width, height});
  AppKit::NSImageRep representation;
  representation.kind = AppKit::NSImageRep::Kind::bitmap;
  representation.size = source->size();
  representation.pixelsWide = static_cast<std::int64_t>(bitmap->width());
  representation.pixelsHigh = static_cast<std::int64_t>(bitmap->height());
  source->addRepresentation(std::move(representation));
  // The handler shares ownership of the source, which therefore outlives this function for as long
  // as the handler does.
  return AppKit::NSImage::withDrawingHandler(size, false, [source, size](Foundation::CGRect /*destination*/) {
    Foundation::CGRect bounds{{0, 0}, size};
    // The clip has to come before the picture is drawn, or the corners would stay square.
    recordDrawing("clipRoundedRect", {bounds, kPreviewCornerRadius});
    recordDrawing("imageInterpolation", {std::string("high")});
    source->drawInRect(bounds, {}, AppKit::NSCompositingOperation::sourceOver, 1);
    return true;
  });
}

}  // namespace

// Measures with the same font size that drawLabel uses; the two must agree or the text would not
// fit its pill.
Foundation::CGSize dragLabelSize(const std::string& label) {
  CoreGraphics::CTLine line(label, kDragLabelFontSize);
  return {line.typographicWidth(), line.ascent() + line.descent()};
}

std::shared_ptr<AppKit::NSImage> textDragImage(std::string_view text) {
  auto label = textDragLabel(text);
  auto labelSize = dragLabelSize(label);
  // Leaves 8 on each side and 4 above and below, which is why the label is drawn at (8, 4). A
  // change to one needs the other.
  Foundation::CGSize size{labelSize.width + 16, labelSize.height + 8};
  return AppKit::NSImage::withDrawingHandler(size, false, [label, size](Foundation::CGRect /*destination*/) {
    drawPill({{0, 0}, size});
    drawLabel(label, {8, 4});
    return true;
  });
}

std::shared_ptr<AppKit::NSImage> labeledIconImage(const std::shared_ptr<AppKit::NSImage>& icon,
                                                  const std::string& label) {
  auto labelSize = dragLabelSize(label);
  auto iconSize = icon ? icon->size() : Foundation::CGSize{};
  // With a 32 by 32 icon and a 60 by 15 label this is 112 by 32. The icon spans 6 to 38, the pill
  // starts at 40 and is 72 wide, so it ends exactly at the right edge, and the text starts at 46.
  // The taller of icon and pill sets the height, and the other is centred.
  Foundation::CGSize size{labelSize.width + iconSize.width + 8 + 12, std::max(iconSize.height, labelSize.height + 4)};
  return AppKit::NSImage::withDrawingHandler(
      size, false, [icon, iconSize, label, labelSize, size](Foundation::CGRect /*destination*/) {
        // A null icon is allowed: its size counts as zero and only the pill and label are drawn.
        if (icon) {
          icon->drawInRect({{6, (size.height - iconSize.height) / 2}, iconSize}, {},
                           AppKit::NSCompositingOperation::copy, 1);
        }
        double pillHeight = labelSize.height + 4;
        drawPill({{iconSize.width + 8, (size.height - pillHeight) / 2}, {labelSize.width + 12, pillHeight}});
        drawLabel(label, {iconSize.width + 14, (size.height - labelSize.height) / 2});
        return true;
      });
}

std::shared_ptr<AppKit::NSImage> urlDragImage(const std::optional<Foundation::Data>& contents,
                                              const Foundation::URL& url, const std::string& name) {
  if (contents) {
    if (auto preview = previewImage(*contents)) return preview;
  }
  auto label = name.empty() ? std::string("image") : name;
  return labeledIconImage(workspaceIconForContentType(urlIconType(url, name)), label);
}

std::shared_ptr<AppKit::NSImage> workspaceIconForFile(const std::string& path) {
  return iconOfFiles(AppKit::NSWorkspace::shared().iconFilesForFile(path));
}

std::shared_ptr<AppKit::NSImage> workspaceIconForContentType(const std::string& typeIdentifier) {
  return iconOfFiles(AppKit::NSWorkspace::shared().iconFilesForContentType(typeIdentifier));
}

}  // namespace tolvane::ClipboardAndFiles
