#pragma once

#include <optional>
#include <string>

#include "UniformTypeIdentifiers/UTType.hpp"

namespace tolvane {

// The resource values the image sources read of a path (the platform's
// regular-file, content-type and modification-date keys), from `stat`
// (links followed) and the path's extension. Any thread.
struct ImageFileFacts {
  bool isRegularFile = false;
  bool isDirectory = false;
  // Seconds since 1970.
  std::optional<double> contentModificationDate;
};

// Returns the facts of the item at `path`, or nothing when it cannot be read.
std::optional<ImageFileFacts> imageFileFacts(const std::string& path);

// The path's extension as a file path reads it (after the last "." of the
// last component, not a leading one); empty when it has none.
std::string imagePathExtension(const std::string& path);

// The content type of a regular file: the type of its extension among data
// types, else `UTType::data()`; nothing when the item is missing or is no
// regular file.
std::optional<UniformTypeIdentifiers::UTType> regularFileContentType(const std::string& path);

// The type whose icon stands for the path: its regular-file content type,
// else the type of its extension among data types, else `UTType::folder()`.
UniformTypeIdentifiers::UTType iconContentType(const std::string& path);

// The path with its symbolic links resolved (as a text operation: the
// longest existing prefix resolved, the rest kept); the path itself when
// nothing resolves.
std::string resolvingSymlinksInPath(const std::string& path);

}  // namespace tolvane
