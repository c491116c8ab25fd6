#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Foundation/URL.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane::URL {

// The application's caches folder: the user's caches folder
// (`$XDG_CACHE_HOME`, else "~/.cache") with the bundle identifier appended,
// as a directory URL.
Foundation::URL tolvaneCachesDirectory();

// Whether one of the URL's path components is exactly "AppTranslocation".
bool isAppTranslocated(const Foundation::URL& url);
// Whether the volume that holds the URL's path is read-only; nothing when
// that cannot be read (a path that does not exist, for one).
std::optional<bool> isOnReadOnlyVolume(const Foundation::URL& url);

// Named local paths; each raw value is the path text.
enum class File : std::uint8_t {
  systemApps,  // "/Applications"
  userApps,    // "~/Applications", the tilde not expanded
  hidutil,     // "/usr/bin/hdiutil" (the case name and the tool's name differ)
};
std::string_view rawValue(File file);
// The exact raw text; nothing for any other text.
std::optional<File> fromRawValue(Tag<File>, std::string_view text);
// The file URL of the raw value unchanged: a relative path (the tilde form)
// is taken from the current folder, as the platform does; directory-ness is
// read from the file system.
Foundation::URL url(File file);

// Named web pages of the product, on the secure web scheme.
enum class Web : std::uint8_t {
  tolvaneManual,           // the user manual's home page
  tolvaneTroubleshooting,  // "/troubleshooting"
  tolvaneNewsletter,       // "/newsletter"
  tolvaneX,                // the product's profile on X
  tolvaneYoutube,          // the product's YouTube channel
  tolvaneSlackCommunity,   // "/community"
  tolvaneFeaturebase,      // "/sso/featurebase", single sign-on into the feedback board
};
std::string_view rawValue(Web page);
std::optional<Web> fromRawValue(Tag<Web>, std::string_view text);
// The URL of the raw value (always valid).
Foundation::URL url(Web page);

}  // namespace tolvane::URL
