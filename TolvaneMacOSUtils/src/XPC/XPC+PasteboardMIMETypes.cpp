#include "TolvaneMacOSUtils/XPC/XPC+PasteboardMIMETypes.hpp"

#include <algorithm>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneMacOSUtils/NSPasteboard+Additions.hpp"
#include "UniformTypeIdentifiers/UTType.hpp"

namespace tolvane::XPC {

namespace {

AppKit::NSPasteboardType pasteboardMIMEType(std::string_view text) {
  return AppKit::NSPasteboardType(std::string(text));
}

}  // namespace

const std::vector<PasteboardMIMERow>& pasteboardMIMETable() {
  using AppKit::NSPasteboardTypeFileURL;
  using AppKit::NSPasteboardTypeHTML;
  using AppKit::NSPasteboardTypePNG;
  using AppKit::NSPasteboardTypeRTF;
  using AppKit::NSPasteboardTypeString;
  using AppKit::NSPasteboardTypeTIFF;
  using AppKit::NSPasteboardTypeURL;
  using R = PasteboardReading;
  namespace P = PasteboardTypes;
  namespace N = NSPasteboardType;
  static const Foundation::NoDestructor<std::vector<PasteboardMIMERow>> table(std::vector<PasteboardMIMERow>{
      {{NSPasteboardTypeString}, R::textFirst, "text/plain", "public.utf8-plain-text"},
      {{P::utf16PlainText, P::utf16ExternalPlainText}, R::utf16Text, "text/plain", "public.utf8-plain-text"},
      {{NSPasteboardTypeRTF}, R::data, "text/rtf", "public.rtf"},
      {{P::rtfd}, R::data, "application/vnd.tolvane.rtfd", "com.apple.flat-rtfd"},
      {{NSPasteboardTypeHTML}, R::textFirst, "text/html", "public.html"},
      {{P::tabularText}, R::textFirst, "application/vnd.tolvane.tabular", "public.utf8-tab-separated-values-text"},
      {{P::pdf}, R::data, "application/pdf", "com.adobe.pdf"},
      {{NSPasteboardTypeTIFF}, R::data, "image/tiff", "public.tiff"},
      {{NSPasteboardTypePNG}, R::data, "image/png", "public.png"},
      {{N::jpeg}, R::data, "image/jpeg", "public.jpeg"},
      {{N::gif}, R::data, "image/gif", "com.compuserve.gif"},
      {{N::webp}, R::data, "image/webp", "org.webmproject.webp"},
      {{N::icon}, R::data, "image/icns", "com.apple.icns"},
      {{P::sound}, R::data, "audio", "com.apple.cocoa.pasteboard.sound"},
      {{NSPasteboardTypeURL}, R::textFirst, "text/uri-list", "public.url"},
      {{N::urlName}, R::textFirst, "application/vnd.tolvane.url.title", "public.url-name"},
      {{P::fileContents}, R::data, "application/vnd.tolvane.blob", "NSFileContentsPboardType"},
      {{P::font}, R::data, "application/vnd.tolvane.font", "com.apple.cocoa.pasteboard.character-formatting"},
      {{P::ruler}, R::data, "application/vnd.tolvane.ruler", "com.apple.cocoa.pasteboard.paragraph-formatting"},
      {{P::multipleTextSelection},
       R::data,
       "application/vnd.tolvane.multiple-selection",
       "com.apple.cocoa.pasteboard.multiple-text-selection"},
      {{NSPasteboardTypeFileURL}, R::fileURL, "text/uri-list", "public.url"},
      {{P::color}, R::color, "application/vnd.tolvane.color", "com.apple.cocoa.pasteboard.color"},
  });
  return *table;
}

const PasteboardMIMERow* pasteboardMIMERow(const AppKit::NSPasteboardType& type) {
  for (const auto& row : pasteboardMIMETable()) {
    if (std::find(row.captured.begin(), row.captured.end(), type) != row.captured.end()) return &row;
  }
  return nullptr;
}

std::string genericMIMEType(const AppKit::NSPasteboardType& type) {
  auto uniform = UniformTypeIdentifiers::UTType::withIdentifier(type.rawValue);
  if (uniform && !uniform->isDynamic()) {
    if (auto preferred = uniform->preferredMIMEType()) return *preferred;
  }
  return std::string(kDynamicMIMEPrefix) + type.rawValue;
}

std::optional<AppKit::NSPasteboardType> placedBackType(std::string_view mimeType, bool isExistingFilePath) {
  if (mimeType == "text/uri-list") {
    return isExistingFilePath ? AppKit::NSPasteboardTypeFileURL : AppKit::NSPasteboardTypeURL;
  }
  for (const auto& row : pasteboardMIMETable()) {
    if (row.mimeType == mimeType && !row.placedBackAs.empty()) return pasteboardMIMEType(row.placedBackAs);
  }
  if (mimeType.starts_with(kDynamicMIMEPrefix) && mimeType.size() > kDynamicMIMEPrefix.size()) {
    return pasteboardMIMEType(mimeType.substr(kDynamicMIMEPrefix.size()));
  }
  auto uniform = UniformTypeIdentifiers::UTType::withMIMEType(mimeType, UniformTypeIdentifiers::UTType::data());
  if (!uniform) return std::nullopt;
  if (*uniform == UniformTypeIdentifiers::UTType::plainText()) return AppKit::NSPasteboardTypeString;
  return pasteboardMIMEType(uniform->identifier());
}

}  // namespace tolvane::XPC
