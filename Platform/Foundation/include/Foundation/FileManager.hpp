#pragma once

#include <string>

#include "Foundation/URL.hpp"

// The file manager's moves that Linux has a standard for.
namespace Foundation::FileManager {

// The platform's `trashItem(at:resultingItemURL:)` on the freedesktop home
// Trash (`$XDG_DATA_HOME/Trash`, else "<home>/.local/share/Trash"): the item
// at the file URL is renamed into "files/" and described by
// "info/<name>.trashinfo" (its percent-encoded original path and the
// deletion date in local time). A name already in the Trash gets " 2", " 3",
// … before its extension. The item is only ever renamed, never copied or
// deleted: an item on another file system than the Trash fails with the
// cross-device error (`EXDEV`). Throws the platform's file error
// (`NSPOSIXErrorDomain`, the number, the path) of the step that fails;
// nothing is left behind then. Returns the item's URL in the Trash. Any
// thread.
URL trashItem(const URL& url);

// The resource value "is application" of a file URL: whether the item is
// an application bundle (a folder whose "Contents/Info.plist" gives the
// package type "APPL"). Throws the platform's file error when the item
// cannot be looked at (missing, not reachable).
bool isApplication(const URL& url);

// The percent-encoded form of a path in a ".trashinfo" file: every byte but
// the unreserved ones and "/" as "%XX".
std::string trashInfoEncodedPath(const std::string& path);

}  // namespace Foundation::FileManager
