#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/WebViewImages/ImageCaches.hpp"
#include "TolvaneKit/Values/Result.hpp"

namespace tolvane {

// The front end's SVG icon sprite cut into one standalone document per
// symbol: symbol id → the UTF-8 bytes of
// "<svg xmlns=\"http://www.w3.org/2000/svg\"><symbol id=\"s\"…>…</symbol></svg>".
using IconSpriteTable = std::map<std::string, ImageBytes>;

// The platform's URL error domain and its "file does not exist" code, the
// failure of a name the sprites do not hold.
inline constexpr const char* kNSURLErrorDomain = "NSURLErrorDomain";
inline constexpr std::int64_t kNSURLErrorFileDoesNotExist = -1100;

// Parses a sprite file with expat (no namespace processing; nesting deeper
// than 256 elements ends the parse as a syntax error does). Symbols
// completed before a syntax error are kept; a later symbol of an id
// replaces an earlier one.
IconSpriteTable parseIconSprite(const std::vector<std::uint8_t>& data);

// Reads the sprite of a resource bundle: the first (by name) "*.svg" file
// of its "frontend" folder whose name begins with "icons"; an empty table
// when there is none or it cannot be read.
IconSpriteTable readIconSpriteTable(const std::filesystem::path& resourceBundle);

// The process's table: read from `resourceBundle` at the first call, under
// a once-only guard, and then kept (later bundles are not read). Any thread.
const IconSpriteTable& iconSpriteTable(const std::filesystem::path& resourceBundle);

// The document of the sprite `name`, or the URL error `fileDoesNotExist`.
Result<ImageBytes> iconSpriteData(const IconSpriteTable& table, const std::string& name);

}  // namespace tolvane
