#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AppKit/NSImage.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URL.hpp"

// The images a page's drag shows under the pointer. Each is drawn by a
// drawing handler when the system renders it (not flipped): labels in the
// system font at the system font size, in white, on a pill of the accent
// colour whose corner radius is half its height. Drawing records
// "fillRoundedRect" (rectangle, radius, colour), "drawText" (text, origin,
// font size, colour), "clipRoundedRect" (rectangle, radius) and
// "imageInterpolation" ("high") beside the images' own "drawImage". Main
// actor.
namespace tolvane::ClipboardAndFiles {

// The system font size, in points.
inline constexpr double kDragLabelFontSize = 13;

// The size of `label` set in the system font (its typographic width, and
// its ascent plus descent).
Foundation::CGSize dragLabelSize(const std::string& label);

// The image of a dragged text: its label (`textDragLabel`), 16 points wider
// and 8 taller than the label, the pill filling it, the label at (8, 4).
std::shared_ptr<AppKit::NSImage> textDragImage(std::string_view text);

// An icon with a label beside it: label width + icon width + 20 wide, the
// larger of the icon's height and the label's + 4 tall; the icon unscaled
// at x 6, the pill from icon width + 8 (label width + 12 wide, label height
// + 4 tall), the label at icon width + 14, each centred vertically.
std::shared_ptr<AppKit::NSImage> labeledIconImage(const std::shared_ptr<AppKit::NSImage>& icon,
                                                  const std::string& label);

// The image of a dragged URL: a preview of `contents` when they are an
// image of positive size, scaled to fit 220 × 160 (never enlarged, sides
// rounded to whole points), clipped to a rounded rectangle of radius 10;
// otherwise `labeledIconImage` of `name` (or "image") with the icon of
// `name`'s type, else the URL type for "http" and "https", else the image
// type. `contents` is nothing when the URL could not be read in time.
std::shared_ptr<AppKit::NSImage> urlDragImage(const std::optional<Foundation::Data>& contents,
                                              const Foundation::URL& url, const std::string& name);

// The workspace's icon of the item at `path`, or of a content type: 32 ×
// 32 points, its representations the workspace's icon files.
std::shared_ptr<AppKit::NSImage> workspaceIconForFile(const std::string& path);
std::shared_ptr<AppKit::NSImage> workspaceIconForContentType(const std::string& typeIdentifier);

}  // namespace tolvane::ClipboardAndFiles
