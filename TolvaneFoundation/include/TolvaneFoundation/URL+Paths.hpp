#pragma once

#include <initializer_list>
#include <string_view>

#include "Foundation/URL.hpp"

namespace tolvane {

// Appends several path components: each but the last as a directory, the
// last with `hint`. `appendPath(url, {"a", "b", "c.txt"}, notDirectory)`
// gives ".../a/b/c.txt".
void appendPath(Foundation::URL& url, std::initializer_list<std::string_view> components,
                Foundation::URL::DirectoryHint hint = Foundation::URL::DirectoryHint::inferFromPath);
Foundation::URL appendingPath(const Foundation::URL& url, std::initializer_list<std::string_view> components,
                              Foundation::URL::DirectoryHint hint = Foundation::URL::DirectoryHint::inferFromPath);

// The firmlinked (data-volume) form of a file URL's path, and back; other
// URLs are returned unchanged. See `FileManager::firmlink`.
Foundation::URL firmlink(const Foundation::URL& url);
Foundation::URL resolvingFirmlinkInPath(const Foundation::URL& url);

// A file URL unchanged; any other URL as the file URL of its path.
Foundation::URL asFileURL(const Foundation::URL& url);

// The platform's equality of URLs.
inline bool isEqual(const Foundation::URL& url, const Foundation::URL& other) { return url == other; }

}  // namespace tolvane
