/*
 * Wraps a type identifier's text in a type of its own, so that it is compared, ordered and hashed
 * by that text alone. The constants are plain values of it: one built elsewhere from the same text
 * equals them. Comparison and hash read the same string, so a type can key ordered and unordered
 * containers alike.
 */
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace AppKit {

// A pasteboard type: a uniform type identifier such as
// "public.utf8-plain-text". A plain value; any thread.
struct NSPasteboardType {
  std::string rawValue;

  NSPasteboardType() = default;
  // Explicit, so a bare string never converts to a type silently.
  explicit NSPasteboardType(std::string value) : rawValue(std::move(value)) {}

  bool operator==(const NSPasteboardType&) const = default;
  // Compares the text case-sensitively: "com.adobe.pdf" sorts before "public.html", and
  // "public.PNG" is not "public.png".
  auto operator<=>(const NSPasteboardType&) const = default;
};

// The platform's own types that the system uses.
// NOLINTBEGIN(readability-identifier-naming)
inline const NSPasteboardType NSPasteboardTypeString{"public.utf8-plain-text"};
// Being inline, each constant is one object shared by all translation units that include the
// header.
inline const NSPasteboardType NSPasteboardTypeHTML{"public.html"};
inline const NSPasteboardType NSPasteboardTypeRTF{"public.rtf"};
inline const NSPasteboardType NSPasteboardTypePNG{"public.png"};
inline const NSPasteboardType NSPasteboardTypeTIFF{"public.tiff"};
inline const NSPasteboardType NSPasteboardTypeURL{"public.url"};
inline const NSPasteboardType NSPasteboardTypeFileURL{"public.file-url"};
inline const NSPasteboardType NSPasteboardTypeColor{"com.apple.cocoa.pasteboard.color"};
inline const NSPasteboardType NSPasteboardTypeRTFD{"com.apple.flat-rtfd"};
inline const NSPasteboardType NSPasteboardTypeTabularText{"public.utf8-tab-separated-values-text"};
inline const NSPasteboardType NSPasteboardTypePDF{"com.adobe.pdf"};
inline const NSPasteboardType NSPasteboardTypeSound{"com.apple.cocoa.pasteboard.sound"};
inline const NSPasteboardType NSPasteboardTypeFont{"com.apple.cocoa.pasteboard.character-formatting"};
inline const NSPasteboardType NSPasteboardTypeRuler{"com.apple.cocoa.pasteboard.paragraph-formatting"};
inline const NSPasteboardType NSPasteboardTypeMultipleTextSelection{
    "com.apple.cocoa.pasteboard.multiple-text-selection"};
// A file's contents (the platform's legacy name).
inline const NSPasteboardType NSFileContentsPboardType{"NSFileContentsPboardType"};
// NOLINTEND(readability-identifier-naming)

}  // namespace AppKit

template <>
struct std::hash<AppKit::NSPasteboardType> {
  std::size_t operator()(const AppKit::NSPasteboardType& type) const noexcept {
    // Equal types must hash alike, so only fields that equality reads may enter here.
    return std::hash<std::string>{}(type.rawValue);
  }
};
