#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneKit/Coding/Codable.hpp"

// The clipboard entry that "clipboard.placeInClipboard" receives: its target
// and its items, each a list of representations in the form the pasteboard
// helper captures them. Records only.
namespace tolvane::ClipboardAndFiles {

// "pasteboard": the entry replaces the clipboard; "frontmost": it is pasted
// into the application the user was working in.
enum class ClipboardTarget : std::uint8_t { pasteboard, frontmost };
// "text", "blob" (standard Base64), "url" (the path of a file holding it).
enum class ClipboardContentType : std::uint8_t { text, blob, url };

struct ClipboardRepresentation {
  std::string content;
  ClipboardContentType contentType = ClipboardContentType::text;
  std::string mimeType;
  bool operator==(const ClipboardRepresentation&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClipboardRepresentation, (), (content, contentType, mimeType))

struct ClipboardItem {
  std::vector<ClipboardRepresentation> representations;
  bool operator==(const ClipboardItem&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClipboardItem, (), (representations))

struct PasteableEntry {
  ClipboardTarget target = ClipboardTarget::pasteboard;
  std::vector<ClipboardItem> items;
  bool operator==(const PasteableEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(PasteableEntry, (), (target, items))

std::string_view rawValue(ClipboardTarget value);
std::optional<ClipboardTarget> fromRawValue(Tag<ClipboardTarget>, std::string_view text);
std::string_view rawValue(ClipboardContentType value);
std::optional<ClipboardContentType> fromRawValue(Tag<ClipboardContentType>, std::string_view text);

}  // namespace tolvane::ClipboardAndFiles
