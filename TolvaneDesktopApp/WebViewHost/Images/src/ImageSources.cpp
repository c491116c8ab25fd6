/*
 * Turns icons, file previews, contact photos and emoji into encoded image bytes: JPEG for
 * contacts, PNG for the rest. Pictures come from the callbacks in services_, a bundle's own icon
 * file, or drawing done here, and then pass through trimming, sizing and encoding. An unset
 * callback counts as having no answer, so a later source is tried or the request fails. Type icons
 * are cached in memory under their type and transform, while contact and emoji images are cached
 * as files; only successful results are stored.
 */
#include "TolvaneDesktopApp/WebViewImages/ImageSources.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "CoreGraphics/CGContext.hpp"
#include "CoreGraphics/CGImageCoding.hpp"
#include "Foundation/BoundedFileRead.hpp"
#include "Foundation/Bundle.hpp"
#include "TolvaneDesktopApp/WebViewImages/ImageFileFacts.hpp"
#include "TolvaneDesktopApp/WebViewImages/ImageSourceErrors.hpp"

namespace tolvane {

namespace {

using CoreGraphics::CGColor;
using CoreGraphics::CGImage;

// The common failure for a step that yields no picture, whether loading, rendering, sizing or
// encoding came back empty.
Result<ImageBytes> sourcesAbsent() { return Result<ImageBytes>::failure(ImagePipelineError::absentRepresentation()); }
Result<ImageBytes> sourcesCancelled() { return Result<ImageBytes>::failure(Foundation::CancellationError()); }

std::optional<double> sourcesDouble(const std::optional<Foundation::Decimal>& decimal) {
  if (!decimal) return std::nullopt;
  return decimal->doubleValue();
}

Result<ImageBytes> sourcesPNG(const std::shared_ptr<const CGImage>& image) {
  // Accepting null here lets callers pass on the result of sizing or drawing without a check of
  // their own.
  if (!image) return sourcesAbsent();
  auto png = CoreGraphics::pngRepresentation(*image);
  if (!png) return sourcesAbsent();
  return Result<ImageBytes>::success(std::move(*png));
}

// Trims when asked, keeping the untrimmed image when nothing is trimmed.
std::shared_ptr<const CGImage> sourcesTrimmed(std::shared_ptr<const CGImage> image, bool trim) {
  if (!trim || !image) return image;
  if (auto trimmed = trimmingTransparentPadding(*image)) return trimmed;
  return image;
}

// Sizes with the icon rule and redraws.
std::shared_ptr<const CGImage> sourcesSizedIcon(const std::shared_ptr<const CGImage>& image,
                                                std::optional<double> width, std::optional<double> height) {
  if (!image) return nullptr;
  // The ratio comes from the pixels handed in, so after trimming it is the trimmed shape that is
  // fitted, not the original one.
  auto size = iconSize(width, height, image->width(), image->height());
  return resized(image, size.width, size.height);
}

struct SpecialExtensionIcon {
  std::string_view fileName;
  std::string_view symbol;
  CGColor top;
  CGColor bottom;
};

constexpr std::array<SpecialExtensionIcon, 2> kSpecialExtensionIcons{{
    {"PowerPreferences.appex", "battery.100percent", {0.514, 0.851, 0.545, 1}, {0.356, 0.765, 0.4, 1}},
    {"HeadphoneSettingsExtension.appex", "headphones", {0.953, 0.427, 0.488, 1}, {0.949, 0.278, 0.349, 1}},
}};

std::string sourcesLastComponent(const std::string& path) {
  // Trailing slashes are skipped first: "/x/PowerPreferences.appex/" gives
  // "PowerPreferences.appex". An empty path or one made only of slashes is returned unchanged.
  auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  auto slash = path.find_last_of('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1,
                     end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

// A bundle's icon file: any folder on disk may be the bundle, so only a
// regular file is read, up to a size no icon reaches.
std::optional<std::vector<std::uint8_t>> sourcesReadFile(const std::string& path) {
  // 64 shifted left by 20 bits is 67,108,864 bytes.
  constexpr std::size_t kLargestIconFile = std::size_t{64} << 20U;
  auto file = Foundation::readBoundedFile(path, kLargestIconFile, Foundation::FileLinks::follow);
  if (!file) return std::nullopt;
  return std::vector<std::uint8_t>(file.bytes.begin(), file.bytes.end());
}

// The rounded integer side of a glyph or thumbnail request, at least 1.
std::optional<std::int64_t> sourcesSide(std::optional<double> value, std::int64_t absent) {
  if (!value) return absent;
  auto rounded = roundedImageSide(*value);
  if (!rounded) return std::nullopt;
  return std::max<std::int64_t>(*rounded, 1);
}

}  // namespace

// Accepts only a name that stays a single path component. It guards contact identifiers before
// they become part of a cache file name, and also the icon name that prefPaneIconImage reads from
// a bundle.
bool isSafeContactIdentifier(const std::string& identifier) {
  if (identifier.empty() || identifier == "." || identifier == "..") return false;
  // The explicit length of 3 keeps the null character in the set; without it the view would end
  // before that character and names containing one would pass.
  return identifier.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

ImageSources::ImageSources(ImageSourceServices services) : services_(std::move(services)) {
  // The home folder is resolved once here because isInProtectedContainer compares against resolved
  // paths. If home were itself reached through a link, unresolved prefixes would never match.
  auto home = resolvingSymlinksInPath(services_.homeDirectory);
  if (!home.empty() && home.back() != '/') home += "/";
  for (const char* folder : {"Library/Containers", "Library/Group Containers", "Library/Application Scripts"}) {
    protectedFolders_.push_back(home + folder);
  }
}

bool ImageSources::isInProtectedContainer(const std::string& path) const {
  // Resolving first means that a link elsewhere which leads into one of these folders is
  // recognised too. A path whose last parts do not exist is still compared through its existing
  // prefix.
  auto resolved = resolvingSymlinksInPath(path);
  return std::any_of(protectedFolders_.begin(), protectedFolders_.end(),
                     [&resolved](const std::string& folder) { return resolved.starts_with(folder); });
}

Result<ImageBytes> ImageSources::processIconImage(const SourceImage& image, std::optional<double> width,
                                                  std::optional<double> height, bool trim) const {
  // Rendering close to the requested size comes first, so an image with several representations
  // can choose a fitting one. The result is null when neither side was requested or when that
  // rendering fails, and the image's default bitmap is used instead.
  auto bitmap = targetSizeImage(width, height, image);
  if (!bitmap) bitmap = image.cgImage(std::nullopt);
  if (!bitmap) return sourcesAbsent();
  // Trimming must come before sizing. If a 64 × 64 bitmap loses 8 pixels on each side, it becomes
  // 48 × 48 and is then scaled back to the requested 64 × 64, so the visible part fills the space.
  return sourcesPNG(sourcesSizedIcon(sourcesTrimmed(bitmap, trim), width, height));
}

Result<ImageBytes> ImageSources::loadIcon(const std::string& path, const IPCImageTransform& transform,
                                          const ImageSourceCancellation& cancelled) const {
  // The work is done in iconData; this method adds the app icon cache on top. Failures,
  // cancellation included, return before anything is stored.
  auto bytes = iconData(path, transform, cancelled);
  if (bytes.isFailure()) return bytes;
  // Some requests may have no key; their bytes are returned without being stored.
  if (auto key = appIconCacheKey(path, sourcesDouble(transform.width), sourcesDouble(transform.height),
                                 transform.trimTransparentPadding)) {
    appIconCache().setObject(bytes.get(), *key);
  }
  return bytes;
}

Result<ImageBytes> ImageSources::iconData(const std::string& path, const IPCImageTransform& transform,
                                          const ImageSourceCancellation& cancelled) const {
  auto width = sourcesDouble(transform.width);
  auto height = sourcesDouble(transform.height);
  bool trim = transform.trimTransparentPadding;
  // A regular file gets the icon of its content type, which lets files of the same type share one
  // cache entry. The extension checks below are thus reached only by directories, other
  // non-regular files and missing paths.
  if (auto type = regularFileContentType(path)) return typeIconData(*type, width, height, trim, cancelled);
  auto extension = imagePathExtension(path);
  if (extension == "prefPane") {
    // A pane without a usable icon of its own is no error: control falls through to fileIconData
    // at the end.
    if (auto image = prefPaneIconImage(path, width, height)) {
      if (cancelled()) return sourcesCancelled();
      return sourcesPNG(sourcesSizedIcon(sourcesTrimmed(image, trim), width, height));
    }
  } else if (extension == "appex") {
    // Only the extensions listed in kSpecialExtensionIcons get a drawn tile; others continue to
    // fileIconData.
    if (auto image = specialExtensionIcon(path, width, height)) {
      if (cancelled()) return sourcesCancelled();
      return processIconImage(*image, width, height, trim);
    }
  }
  return fileIconData(path, width, height, trim, cancelled);
}

Result<ImageBytes> ImageSources::typeIconData(const UniformTypeIdentifiers::UTType& type, std::optional<double> width,
                                              std::optional<double> height, bool trim,
                                              const ImageSourceCancellation& cancelled) const {
  // Both sides and the trim flag belong to the key, since the cached bytes are the finished PNG
  // rather than the source icon.
  auto key = typeIconCacheKey(type, width, height, trim);
  if (auto cached = typeIconCache().objectForKey(key)) {
    // Cancellation is checked on a hit as well, so a cancelled request reports the same failure
    // whether or not the icon was cached.
    if (cancelled()) return sourcesCancelled();
    return Result<ImageBytes>::success(std::move(*cached));
  }
  std::optional<SourceImage> icon;
  if (services_.iconForContentType) icon = services_.iconForContentType(type);
  // Checked after the callback returns and before rendering and encoding, so a cancelled request
  // skips that work and leaves the cache as it was.
  if (cancelled()) return sourcesCancelled();
  if (!icon) return sourcesAbsent();
  auto bytes = processIconImage(*icon, width, height, trim);
  if (bytes.isSuccess()) typeIconCache().setObject(bytes.get(), key);
  return bytes;
}

Result<ImageBytes> ImageSources::fileIconData(const std::string& path, std::optional<double> width,
                                              std::optional<double> height, bool trim,
                                              const ImageSourceCancellation& cancelled) const {
  // For paths in the protected folders iconForFile is not called; the icon is chosen from the
  // content type instead. iconContentType always names a type, falling back to the folder type.
  if (isInProtectedContainer(path)) return typeIconData(iconContentType(path), width, height, trim, cancelled);
  std::optional<SourceImage> icon;
  if (services_.iconForFile) icon = services_.iconForFile(path);
  if (cancelled()) return sourcesCancelled();
  if (!icon) return sourcesAbsent();
  return processIconImage(*icon, width, height, trim);
}

std::shared_ptr<const CGImage> ImageSources::prefPaneIconImage(const std::string& path, std::optional<double> width,
                                                               std::optional<double> height) const {
  auto bundle = Foundation::Bundle::at(path);
  if (!bundle) return nullptr;
  auto name = bundle->stringForInfoDictionaryKey("NSPrefPaneIconFile");
  // The name comes from the bundle's property list, so it must be a plain file name before it is
  // used to look up a resource.
  if (!name || !isSafeContactIdentifier(*name)) return nullptr;
  auto resource = bundle->pathForResource(*name, "");
  if (!resource) return nullptr;
  auto bytes = sourcesReadFile(*resource);
  if (!bytes) return nullptr;
  auto image = CoreGraphics::CGImageCreateWithEncodedData(*bytes);
  // With no requested side the icon keeps its full size, and sourcesSizedIcon later leaves its
  // dimensions alone.
  if (!image || (!width && !height)) return image;
  // A thumbnail whose larger side is at most the larger requested side,
  // rounded up.
  auto largest = std::max(width.value_or(0), height.value_or(0));
  // An infinite side would make the scale below meaningless. Returning null sends iconData on to
  // the ordinary file icon.
  if (!std::isfinite(largest)) return nullptr;
  auto limit = std::max(1.0, std::ceil(largest));
  auto side = static_cast<double>(std::max(image->width(), image->height()));
  // The icon is only ever shrunk here. For a 512 × 256 icon and a requested width of 128, the
  // limit is 128 and the scale 0.25, giving 128 × 64; a 64 × 64 icon would pass through untouched.
  // Enlarging is left to sourcesSizedIcon.
  if (side <= limit) return image;
  auto scale = limit / side;
  return resized(image, static_cast<double>(image->width()) * scale, static_cast<double>(image->height()) * scale);
}

std::optional<SourceImage> ImageSources::specialExtensionIcon(const std::string& path, std::optional<double> width,
                                                              std::optional<double> height) {
  auto name = sourcesLastComponent(path);
  const auto* entry = std::find_if(kSpecialExtensionIcons.begin(), kSpecialExtensionIcons.end(),
                                   [&name](const auto& row) { return row.fileName == name; });
  if (entry == kSpecialExtensionIcons.end()) return std::nullopt;
  // The tile is square and takes the larger side, with 64 standing in for a missing one: a width
  // of 32 alone still gives 64, a width of 100 alone gives 100. processIconImage then fits it to
  // the request.
  auto side = std::max(width.value_or(64), height.value_or(64));
  auto top = entry->top;
  auto bottom = entry->bottom;
  // The system symbols are not drawn here (this platform has none of them):
  // the tile is the gradient alone.
  return SourceImage::withDrawingHandler(
      {side, side}, [top, bottom](CoreGraphics::CGContext& context, Foundation::CGRect rect) {
        context.fillRoundedRectWithVerticalGradient(rect, 0.22 * rect.width(), top, bottom);
        return true;
      });
}

Result<ImageBytes> ImageSources::filePreviewData(const std::string& path, const IPCImageTransform& transform,
                                                 const ImageSourceCancellation& cancelled) const {
  // A missing side becomes 80, so from here on the box has both sides and the sizing functions
  // need no case for an absent one.
  ImageSize box{sourcesDouble(transform.width).value_or(80), sourcesDouble(transform.height).value_or(80)};
  std::optional<double> scale;
  if (services_.mainScreenBackingScale) scale = services_.mainScreenBackingScale();
  if (isInProtectedContainer(path)) {
    // Protected paths are answered with a type icon before the thumbnail callback could be given
    // the path. The defaults already filled into the box are used, so this icon is sized even when
    // the request named no side.
    return typeIconData(iconContentType(path), box.width, box.height, transform.trimTransparentPadding, cancelled);
  }
  std::optional<SourceImage> image;
  if (services_.quickLookThumbnail) {
    auto thumbnail = services_.quickLookThumbnail(path, box, scale.value_or(2));
    // A failed thumbnail is not reported; the file's icon takes its place, and only when both are
    // lacking does the request fail.
    if (thumbnail.isSuccess()) image = thumbnail.get();
  }
  if (!image && services_.iconForFile) image = services_.iconForFile(path);
  if (!image) return sourcesAbsent();
  auto proposed = previewProposedSize(box, aspectRatio(*image));
  auto bitmap = image->cgImage(Foundation::CGRect{{0, 0}, {proposed.width, proposed.height}});
  if (!bitmap) bitmap = image->cgImage(std::nullopt);
  if (!bitmap) return sourcesAbsent();
  bitmap = sourcesTrimmed(bitmap, transform.trimTransparentPadding);
  // The size is worked out again from the bitmap, because trimming can change its ratio after
  // previewProposedSize was applied. An 80 × 80 box and a 60 × 40 bitmap give 80 × 53.33, which
  // resized rounds to 80 × 53.
  auto fitted = previewFittedSize(box, bitmap->width(), bitmap->height());
  return sourcesPNG(resized(bitmap, fitted.width, fitted.height));
}

Result<ImageBytes> ImageSources::contactThumbnailData(const std::string& identifier,
                                                      const std::optional<IPCImageTransform>& transform) const {
  // An identifier names a cache file: one that is no safe component names
  // no contact, before any file is touched.
  if (!isSafeContactIdentifier(identifier)) return Result<ImageBytes>::failure(ContactsError::contactNotFound());
  auto doubled = transform;
  // Scaling by 2 happens before both the file name and the rendering, so that the cached file and
  // its name describe the same size. Without a transform the photo keeps the size of its square
  // crop.
  if (doubled) doubled = doubled->scaled(Foundation::Decimal::fromInteger(2));
  auto fileName = contactThumbnailCacheFileName(identifier, doubled);
  if (auto cached = readImageCacheFile(contactThumbnailCacheFolder(), fileName)) {
    return Result<ImageBytes>::success(std::move(*cached));
  }
  // An unset callback counts as permission denied, not as permission granted.
  if (!services_.contactsAuthorized || !services_.contactsAuthorized()) {
    return Result<ImageBytes>::failure(ContactsError::permissionDenied());
  }
  std::optional<ImageSourceContact> contact;
  if (services_.fetchContact) contact = services_.fetchContact(identifier);
  if (!contact) return Result<ImageBytes>::failure(ContactsError::contactNotFound());
  // A contact that exists but has no picture fails differently from an unknown contact, so callers
  // can tell the two apart.
  if (!contact->imageDataAvailable || !contact->thumbnailImageData) return sourcesAbsent();
  auto bytes = contactThumbnailJPEG(*contact->thumbnailImageData, doubled);
  if (bytes.isSuccess()) writeImageCacheFile(contactThumbnailCacheFolder(), fileName, bytes.get());
  return bytes;
}

// Decodes, crops to a centred square, then sizes and encodes, in that order: with one side or none
// requested, the size follows the square rather than the original photo. A 300 × 200 photo with a
// width of 100 is cropped to 200 × 200 and drawn at 100 × 100.
Result<ImageBytes> ImageSources::contactThumbnailJPEG(const std::vector<std::uint8_t>& data,
                                                      const std::optional<IPCImageTransform>& transform) {
  auto image = SourceImage::withData(data);
  if (!image) return sourcesAbsent();
  auto square = squareCropped(*image);
  if (!square) return sourcesAbsent();
  std::optional<double> width;
  std::optional<double> height;
  if (transform) {
    width = sourcesDouble(transform->width);
    height = sourcesDouble(transform->height);
  }
  auto size = thumbnailSize(width, height, *square);
  if (!size) return sourcesAbsent();
  auto drawn = drawThumbnail(*square, *size);
  if (!drawn) return sourcesAbsent();
  // 0.65 is the compression quality, trading some detail for smaller files.
  auto jpeg = CoreGraphics::jpegRepresentation(*drawn, 0.65);
  if (!jpeg) return sourcesAbsent();
  return Result<ImageBytes>::success(std::move(*jpeg));
}

Result<ImageBytes> ImageSources::emojiGlyphData(const std::string& symbol, const IPCImageTransform& transform) const {
  // Runs before the lookup below, so that stale glyph files are dealt with before a cached one is
  // read.
  purgeStaleEmojiGlyphCaches();
  auto width = sourcesSide(sourcesDouble(transform.width), 64);
  auto height = sourcesSide(sourcesDouble(transform.height), 64);
  // Sides beyond the largest bitmap are turned away before a cache name is built or a glyph is
  // measured.
  if (!width || !height || *width > CoreGraphics::kMaximumBitmapSide || *height > CoreGraphics::kMaximumBitmapSide) {
    return sourcesAbsent();
  }
  // The name uses the rounded sides, so requests for 63.8 and 64.2 share one file.
  auto fileName = emojiGlyphCacheFileName(symbol, *width, *height);
  if (auto cached = readImageCacheFile(emojiGlyphCacheFolder(), fileName)) {
    return Result<ImageBytes>::success(std::move(*cached));
  }
  auto bytes = renderEmojiGlyph(symbol, *width, *height);
  if (bytes.isSuccess()) writeImageCacheFile(emojiGlyphCacheFolder(), fileName, bytes.get());
  return bytes;
}

// Measures the symbol at a first font size, corrects that size once if needed, and centres the
// result. For a 64 × 64 tile the first size is 51.2.
Result<ImageBytes> ImageSources::renderEmojiGlyph(const std::string& symbol, std::int64_t width, std::int64_t height) {
  auto context = CoreGraphics::CGContext::createBitmap(width, height);
  if (!context) return sourcesAbsent();
  auto w = static_cast<double>(width);
  auto h = static_cast<double>(height);
  auto fontSize = std::min(w, h) * 0.8;
  auto bounds = [](const CoreGraphics::CTLine& line) {
    // The drawn extent is preferred since it can differ from the typographic box. When it is
    // empty, the box is built from the line's metrics and starts at minus the descent, because the
    // baseline lies at 0.
    auto image = line.imageBounds();
    if (image.size.width > 0 && image.size.height > 0) return image;
    return Foundation::CGRect{{0, -line.descent()}, {line.typographicWidth(), line.ascent() + line.descent()}};
  };
  auto line = std::make_unique<CoreGraphics::CTLine>(symbol, fontSize);
  auto box = bounds(*line);
  if (box.size.width > 0 && box.size.height > 0) {
    auto scale = std::min(h / box.size.height, w / box.size.width) * 0.94;
    // Within this range the first layout is close enough and is kept. On a 64 × 64 tile a 40 × 40
    // box gives 1.6 × 0.94 = 1.504, so the font grows to about 77; a 60 × 50 box gives about 1.003
    // and needs no second layout.
    if (scale < 1 || scale > 1.05) {
      line = std::make_unique<CoreGraphics::CTLine>(symbol, fontSize * scale);
      box = bounds(*line);
    }
  }
  // A symbol with no extent, such as an empty string, fails here instead of producing a blank
  // image that would be cached.
  if (!(box.size.width > 0 && box.size.height > 0)) return sourcesAbsent();
  // Subtracting the box's origin centres the glyph's box rather than its drawing origin. With a
  // box 60 wide starting at 3 on a 64 wide tile, x is 2 − 3 = −1, so the box begins at 2.
  line->draw(*context, {(w - box.size.width) * 0.5 - box.origin.x, (h - box.size.height) * 0.5 - box.origin.y});
  return sourcesPNG(context->makeImage());
}

}  // namespace tolvane
