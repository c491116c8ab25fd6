#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSCache.hpp"
#include "TolvaneDesktopApp/WebViewImages/IPCImageTransform.hpp"
#include "UniformTypeIdentifiers/UTType.hpp"

namespace tolvane {

// The icon and glyph caches of the pages' images: two process-wide memory
// caches (type icons, 256 entries; application, settings-pane and extension
// icons, 1024 entries) and two folders in the user's caches folder (contact
// thumbnails; emoji glyphs, one folder per platform version). Any thread:
// the memory caches lock; the files are written whole (a temporary file in
// the folder, then renamed), so a reader sees one version whole. Cache
// failures are misses, never errors.

using ImageBytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kTypeIconCacheCountLimit = 256;
inline constexpr std::size_t kAppIconCacheCountLimit = 1024;

// The size part of a memory key: rounded half away from zero, at least 1,
// in decimal; "auto" when absent (or not finite).
std::string imageCacheSizePart(std::optional<double> size);

std::string typeIconCacheKey(const UniformTypeIdentifiers::UTType& type, std::optional<double> width,
                             std::optional<double> height, bool trim);
// Nothing unless the path's extension, lowercased, is "app", "prefpane" or
// "appex".
std::optional<std::string> appIconCacheKey(const std::string& path, std::optional<double> width,
                                           std::optional<double> height, bool trim);

Foundation::NSCache<std::string, ImageBytes>& typeIconCache();
Foundation::NSCache<std::string, ImageBytes>& appIconCache();

// The immediate lookups of an icon request (path and transform).
std::optional<ImageBytes> cachedAppIcon(const std::string& path, const IPCImageTransform& transform);
std::optional<ImageBytes> cachedTypeIcon(const std::string& path, const IPCImageTransform& transform);

// The contact thumbnail's file name: the identifier, then "__w…__h…" when
// the transform has a size (each the decimal's text or "auto").
std::string contactThumbnailCacheFileName(const std::string& identifier,
                                          const std::optional<IPCImageTransform>& transform);
// The emoji glyph's file name: its scalars in upper-case hexadecimal joined
// by "-", then "_<width>x<height>.png".
std::string emojiGlyphCacheFileName(const std::string& symbol, std::int64_t width, std::int64_t height);

// The folders, relative to the caches folder's bundle folder: "address-book"
// and "emoji-glyphs/<major.minor.patch>".
std::string contactThumbnailCacheFolder();
std::string emojiGlyphCacheFolder();
// The current platform version's folder name.
std::string emojiGlyphVersionFolderName();

// Reads a cache file of `folder` (one of the two above); nothing for a
// missing, unreadable or empty file.
std::optional<ImageBytes> readImageCacheFile(const std::string& folder, const std::string& name);
// Writes it whole, creating the folders (0700) and the file (0600); never
// through a link. Failures are ignored.
void writeImageCacheFile(const std::string& folder, const std::string& name, const ImageBytes& bytes);

// Removes every entry of "emoji-glyphs" but the current version's folder,
// once per process; later calls do nothing.
void purgeStaleEmojiGlyphCaches();
// Removes them now, ignoring the once-per-process guard (tests).
void purgeStaleEmojiGlyphCachesForTesting();

}  // namespace tolvane
