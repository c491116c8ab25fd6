/*
 * Checks the mapping between MIME types and pasteboard types in both directions. A table of cases
 * runs through placedBackType, which turns a MIME type into the type to place on the pasteboard.
 * The second test goes the other way for types that have no row of their own, and looks rows up
 * directly. The dynamic MIME prefix links the two: one side adds it to a type's identifier and the
 * other strips it again.
 */
#include "TolvaneMacOSUtils/XPC/XPC+PasteboardMIMETypes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tolvane::XPC {
namespace {

// One row of the table: the two arguments of placedBackType and the raw pasteboard type expected
// from them.
struct PlacedBackCase {
  std::string mimeType;
  // Matters in the table for text/uri-list, which is listed with both values: false gives
  // public.url and true gives public.file-url.
  bool existingFile;
  // Empty when the MIME type must not be placed back at all, as for an unknown type.
  std::optional<std::string> type;
};

TEST(PasteboardMIMETypes, EachMIMETypeIsPlacedBackAsItsPasteboardType) {
  const PlacedBackCase cases[] = {
      {"text/plain", false, "public.utf8-plain-text"},
      {"text/rtf", false, "public.rtf"},
      {"application/vnd.tolvane.rtfd", false, "com.apple.flat-rtfd"},
      {"text/html", false, "public.html"},
      {"application/vnd.tolvane.tabular", false, "public.utf8-tab-separated-values-text"},
      {"application/pdf", false, "com.adobe.pdf"},
      {"image/tiff", false, "public.tiff"},
      {"image/png", false, "public.png"},
      {"image/jpeg", false, "public.jpeg"},
      {"image/gif", false, "com.compuserve.gif"},
      {"image/webp", false, "org.webmproject.webp"},
      {"image/icns", false, "com.apple.icns"},
      {"audio", false, "com.apple.cocoa.pasteboard.sound"},
      {"text/uri-list", false, "public.url"},
      {"text/uri-list", true, "public.file-url"},
      {"application/vnd.tolvane.url.title", false, "public.url-name"},
      {"application/vnd.tolvane.blob", false, "NSFileContentsPboardType"},
      {"application/vnd.tolvane.font", false, "com.apple.cocoa.pasteboard.character-formatting"},
      {"application/vnd.tolvane.ruler", false, "com.apple.cocoa.pasteboard.paragraph-formatting"},
      {"application/vnd.tolvane.multiple-selection", false, "com.apple.cocoa.pasteboard.multiple-text-selection"},
      {"application/vnd.tolvane.color", false, "com.apple.cocoa.pasteboard.color"},
      // The generic rows: the platform's type for the MIME type, the own
      // dynamic types' identifiers.
      {"application/json", false, "public.json"},
      {"text/plain;charset=utf-8", false, "public.utf8-plain-text"},
      {"application/vnd.tolvane.dynamic/com.example.private", false, "com.example.private"},
      {"application/vnd.tolvane.file-id", false, std::nullopt},
      {"application/x-unknown", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto type = placedBackType(c.mimeType, c.existingFile);
    // The result is reduced to an optional string, so a missing type and a wrong one are compared
    // alike. The MIME type is printed because the loop would otherwise not tell which row failed.
    EXPECT_EQ(type ? std::optional<std::string>(type->rawValue) : std::nullopt, c.type) << c.mimeType;
  }
}

TEST(PasteboardMIMETypes, ATypeWithoutARowGetsThePreferredOrADynamicMIMEType) {
  // A type with a preferred MIME type gets that one. The others keep their whole identifier behind
  // the dynamic prefix, so com.example.x can be recovered by cutting the prefix off.
  EXPECT_EQ(genericMIMEType(AppKit::NSPasteboardType("public.json")), "application/json");
  EXPECT_EQ(genericMIMEType(AppKit::NSPasteboardType("public.swift-source")),
            "application/vnd.tolvane.dynamic/public.swift-source");
  EXPECT_EQ(genericMIMEType(AppKit::NSPasteboardType("com.example.x")),
            "application/vnd.tolvane.dynamic/com.example.x");
  // A null row is the normal answer for a type outside the table, so callers have to test the
  // pointer before they read from it, as the next assertion does.
  EXPECT_EQ(pasteboardMIMERow(AppKit::NSPasteboardType("com.example.x")), nullptr);
  ASSERT_NE(pasteboardMIMERow(AppKit::NSPasteboardType("public.utf16-external-plain-text")), nullptr);
  EXPECT_EQ(pasteboardMIMERow(AppKit::NSPasteboardType("public.utf16-external-plain-text"))->reading,
            PasteboardReading::utf16Text);
}

}  // namespace
}  // namespace tolvane::XPC
