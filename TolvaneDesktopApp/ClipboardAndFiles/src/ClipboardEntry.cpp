/*
 * Translates clipboard targets and content types to their texts and back, with one constant table
 * for each enum serving both directions, so the two cannot drift apart.
 */
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardEntry.hpp"

#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane::ClipboardAndFiles {

namespace {

// A new target needs a row here and a higher count in the table's type.
constexpr RawTextTable<ClipboardTarget, 2> kClipboardTargets{{{
    {ClipboardTarget::pasteboard, "pasteboard"},
    {ClipboardTarget::frontmost, "frontmost"},
}}};

// The same holds for a new content type.
constexpr RawTextTable<ClipboardContentType, 3> kClipboardContentTypes{{{
    {ClipboardContentType::text, "text"},
    {ClipboardContentType::blob, "blob"},
    {ClipboardContentType::url, "url"},
}}};

}  // namespace

std::string_view rawValue(ClipboardTarget value) { return kClipboardTargets.text(value); }
std::optional<ClipboardTarget> fromRawValue(Tag<ClipboardTarget>, std::string_view text) {
  return kClipboardTargets.find(text);
}
std::string_view rawValue(ClipboardContentType value) { return kClipboardContentTypes.text(value); }
std::optional<ClipboardContentType> fromRawValue(Tag<ClipboardContentType>, std::string_view text) {
  return kClipboardContentTypes.find(text);
}

}  // namespace tolvane::ClipboardAndFiles
