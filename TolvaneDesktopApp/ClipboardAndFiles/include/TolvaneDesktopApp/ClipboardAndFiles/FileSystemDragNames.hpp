#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/URL.hpp"

// The names and labels of what a page drags out: the name a promised file
// is written under, and the label of a text's drag image. Plain functions
// of their inputs; any thread.
namespace tolvane::ClipboardAndFiles {

// White space and line breaks trimmed off both ends (as Unicode counts
// them); an empty result stays empty, else every "/" and ":" becomes "-".
std::string sanitizedFileName(std::string_view name);

// The MIME type of a "data:" URL: the text before its first ",", its first
// ";"-separated piece when that is not empty; none without a "," or for
// another URL.
std::optional<std::string> dataURLMimeType(const Foundation::URL& url);

// The extension a promised file gets, first hit wins: `fileName`'s own, the
// URL's path extension, a data URL's type's preferred extension; none.
std::optional<std::string> preferredFileExtension(const Foundation::URL& url,
                                                  const std::optional<std::string>& fileName);

// The name of the file promised for `url`: the sanitized `fileName` when
// it is not empty, else "image" for a data URL, else the sanitized last
// path component (or "image"); then ".<extension>" when the name has no
// extension and one is found.
std::string promisedFileName(const Foundation::URL& url, const std::optional<std::string>& fileName);

// The label of a text's drag image: its first 50 characters (grapheme
// clusters), every line feed a space.
std::string textDragLabel(std::string_view text);

}  // namespace tolvane::ClipboardAndFiles
