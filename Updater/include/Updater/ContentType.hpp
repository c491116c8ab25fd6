#pragma once

#include <optional>
#include <string>

#include "Foundation/URL.hpp"
#include "UniformTypeIdentifiers/UTType.hpp"

namespace tolvane::Updater {

// The content-type resource value of a file URL: an application bundle
// (`Foundation::FileManager::isApplication`) is `applicationBundle`, a
// folder otherwise `folder`, a file the type of its extension, nothing when
// the extension names no known type. Throws the platform's file error when
// the item cannot be looked at, and for a URL that is no absolute file path
// (or whose path holds a NUL).
std::optional<UniformTypeIdentifiers::UTType> contentType(const Foundation::URL& url);

// How a bundle is named in help messages: a file URL's decoded path, any
// other URL's absolute text.
std::string bundleLocation(const Foundation::URL& url);

}  // namespace tolvane::Updater
