#pragma once

// The MIME types of the clipboard's entries in both directions: the MIME
// type a captured pasteboard type gets (the pasteboard helper) and the
// pasteboard type a MIME type is placed back as (the application's
// clipboard handlers). Written once, here, beside the pasteboard messages.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSPasteboardType.hpp"

namespace tolvane::XPC {

// How a captured type's content is read.
enum class PasteboardReading {
  // The item's text for the type, else its data.
  textFirst,
  data,
  // The data decoded as UTF-16 (little-endian unless a byte-order mark says).
  utf16Text,
  // The file URL rule: a file's path and its URL, or the text as found.
  fileURL,
  // The colour rule: the colour's description text.
  color,
};

// One row of the table: the captured types, how they are read, the MIME
// type used when the platform knows none for the type, and the type it is
// placed back as (empty for the file URL row's second representation,
// which goes through the generic lookup).
struct PasteboardMIMERow {
  std::vector<AppKit::NSPasteboardType> captured;
  PasteboardReading reading;
  std::string_view mimeType;
  std::string_view placedBackAs;
};

// The pasteboard types the table names, under the table's short names: the
// two UTF-16 text types, which `AppKit` does not name, and `AppKit`'s own.
// NOLINTBEGIN(readability-identifier-naming)
namespace PasteboardTypes {
inline const AppKit::NSPasteboardType utf16PlainText{"public.utf16-plain-text"};
inline const AppKit::NSPasteboardType utf16ExternalPlainText{"public.utf16-external-plain-text"};
inline const AppKit::NSPasteboardType& rtfd = AppKit::NSPasteboardTypeRTFD;
inline const AppKit::NSPasteboardType& tabularText = AppKit::NSPasteboardTypeTabularText;
inline const AppKit::NSPasteboardType& pdf = AppKit::NSPasteboardTypePDF;
inline const AppKit::NSPasteboardType& sound = AppKit::NSPasteboardTypeSound;
inline const AppKit::NSPasteboardType& fileContents = AppKit::NSFileContentsPboardType;
inline const AppKit::NSPasteboardType& font = AppKit::NSPasteboardTypeFont;
inline const AppKit::NSPasteboardType& ruler = AppKit::NSPasteboardTypeRuler;
inline const AppKit::NSPasteboardType& multipleTextSelection = AppKit::NSPasteboardTypeMultipleTextSelection;
inline const AppKit::NSPasteboardType& color = AppKit::NSPasteboardTypeColor;
}  // namespace PasteboardTypes
// NOLINTEND(readability-identifier-naming)

// The prefixes of the system's own MIME types.
inline constexpr std::string_view kOwnMIMEPrefix = "application/vnd.tolvane.";
inline constexpr std::string_view kDynamicMIMEPrefix = "application/vnd.tolvane.dynamic/";
// The MIME type of a file URL's second representation (the URL text).
inline constexpr std::string_view kFileIdMIMEType = "application/vnd.tolvane.file-id";

// The rows, in the order they are tried (the first match wins). Made once.
const std::vector<PasteboardMIMERow>& pasteboardMIMETable();

// The row of a captured type, or nothing (the generic rows then apply).
const PasteboardMIMERow* pasteboardMIMERow(const AppKit::NSPasteboardType& type);

// The MIME type of a type that no row names: the platform's preferred one
// when its uniform type is known, not dynamic and has one; else the
// dynamic prefix followed by the identifier.
std::string genericMIMEType(const AppKit::NSPasteboardType& type);

// The pasteboard type a MIME type is placed back as: the rows' literals
// ("text/uri-list" as a file URL when `isExistingFilePath`), the own
// dynamic types' identifiers, else the platform's type for the MIME type
// that conforms to data ("public.plain-text" as the string type); nothing
// when none.
std::optional<AppKit::NSPasteboardType> placedBackType(std::string_view mimeType, bool isExistingFilePath = false);

}  // namespace tolvane::XPC
