/*
 * Derives the file names, extensions and short labels that drags use, purely from their arguments
 * and with no shared state. A promised name comes from the requested name, then the URL, then a
 * fixed word, and gains an extension only if it has none. Extensions are sought in the requested
 * name, the URL's path and a data URL's MIME type, in that order.
 */
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemDragNames.hpp"

#include <string>

#include "TolvaneFoundation/String+Helpers.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "UniformTypeIdentifiers/UTType.hpp"

namespace tolvane::ClipboardAndFiles {

namespace {

constexpr std::string_view kDataScheme = "data:";
constexpr std::size_t kTextDragLabelLength = 50;

// The extension of a name read as a file path: after its last ".", unless
// that dot starts the name; none when empty.
std::optional<std::string> dragNameExtension(std::string_view name) {
  auto slash = name.rfind('/');
  // Only the last path component counts, so the dot in "a.b/c" is not taken for an extension.
  auto last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) return std::nullopt;
  return std::string(last.substr(dot + 1));
}

}  // namespace

// Keeps the name to a single path component: " a/b:c " becomes "a-b-c". The result can be empty,
// which promisedFileName checks for.
std::string sanitizedFileName(std::string_view name) {
  std::string trimmed(trimmingWhitespacesAndNewlines(name));
  for (auto& character : trimmed) {
    if (character == '/' || character == ':') character = '-';
  }
  return trimmed;
}

std::optional<std::string> dataURLMimeType(const Foundation::URL& url) {
  std::string_view text = url.absoluteString();
  if (!text.starts_with(kDataScheme)) return std::nullopt;
  text.remove_prefix(kDataScheme.size());
  auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto header = text.substr(0, comma);
  // At most one split at ";", empty pieces dropped: the first non-empty
  // piece of the two.
  auto semicolon = header.find(';');
  auto first = header.substr(0, semicolon);
  // "image/png;base64" has already given "image/png"; this covers a header that starts with the
  // semicolon.
  if (first.empty() && semicolon != std::string_view::npos) first = header.substr(semicolon + 1);
  if (first.empty()) return std::nullopt;
  return std::string(first);
}

std::optional<std::string> preferredFileExtension(const Foundation::URL& url,
                                                  const std::optional<std::string>& fileName) {
  if (fileName && !fileName->empty()) {
    if (auto extension = dragNameExtension(*fileName)) return extension;
  }
  if (auto extension = url.pathExtension(); !extension.empty()) return extension;
  if (auto mimeType = dataURLMimeType(url)) {
    auto type = UniformTypeIdentifiers::UTType::withMIMEType(*mimeType, UniformTypeIdentifiers::UTType::data());
    if (type) return type->preferredFilenameExtension();
  }
  return std::nullopt;
}

std::string promisedFileName(const Foundation::URL& url, const std::optional<std::string>& fileName) {
  std::string name;
  if (fileName) name = sanitizedFileName(*fileName);
  if (name.empty()) {
    // What follows a data URL's prefix is a header and payload, not a path, so no name is taken
    // from it.
    if (url.absoluteString().starts_with(kDataScheme)) {
      name = "image";
    } else {
      name = sanitizedFileName(url.lastPathComponent());
      if (name.empty()) name = "image";
    }
  }
  if (!dragNameExtension(name)) {
    // A requested "photo" with a URL path ending in "a.png" becomes "photo.png"; if no extension
    // is found the name stays bare.
    if (auto extension = preferredFileExtension(url, fileName)) name += "." + *extension;
  }
  return name;
}

std::string textDragLabel(std::string_view text) {
  std::string label;
  std::size_t count = 0;
  for (auto character : characters(text)) {
    // The 51st character ends the loop, so a text of exactly 50 is kept whole. Counting
    // characters() pieces instead of bytes avoids cutting inside one.
    if (count++ == kTextDragLabelLength) break;
    label += character;
  }
  // Each newline becomes one space, so the length holds and the label stays on a single line.
  for (auto& byte : label) {
    if (byte == '\n') byte = ' ';
  }
  return label;
}

}  // namespace tolvane::ClipboardAndFiles
