#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::FileManager {

// The path component that the operating system puts into the path of an
// application it runs from a randomised read-only copy.
inline constexpr std::string_view kAppTranslocationComponent = "AppTranslocation";

// Whether one of the path's components is exactly "AppTranslocation" (a
// component that merely contains those letters does not count).
bool isTranslocatedPath(std::string_view path);

// Whether the file system that holds `path` is mounted read-only
// (`statvfs`'s ST_RDONLY); nothing when that cannot be read (a path that
// does not exist, for one).
std::optional<bool> volumeIsReadOnly(const std::string& path);
// The same, false when it cannot be read.
bool isOnReadOnlyVolume(const std::string& path);

}  // namespace tolvane::FileManager
