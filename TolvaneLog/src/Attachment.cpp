/*
 * Turns a text, raw bytes or a file URL into a shared, immutable attachment with a shown name and
 * a content type. A text is first read into code points, which rejects malformed UTF-8, and is
 * then written out in the requested encoding. A failure at either step comes back as an empty
 * optional, and the text factory turns it into a thrown Error. One table serves both directions
 * between content types and their MIME texts.
 */
#include "TolvaneLog/Attachment.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "TolvaneLog/LogError.hpp"

namespace tolvane::Log {

namespace {

using Foundation::StringEncoding;

// Reads UTF-8 into code points; none when the bytes are not well-formed.
std::optional<std::vector<char32_t>> codePoints(std::string_view text) {
  std::vector<char32_t> points;
  // A code point takes at least one byte, so the text's size is an upper bound and the vector
  // never regrows.
  points.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the length of the sequence: 0xE2 shifted right by 4 is
    // 0xE, so 3 bytes. A stray continuation byte such as 0x80 matches no pattern and gives 0,
    // which is rejected below together with a sequence cut off by the end of the text.
    int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) return std::nullopt;
    char32_t point = length == 1 ? byte : length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
    for (int k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits. For E2 82 AC the point goes from 0x2 to 0x82 and
      // then to 0x20AC.
      point = (point << 6) | (next & 0x3F);
    }
    // The smallest point that needs each length, indexed by length. It rejects overlong forms: C0
    // 80 decodes to 0, below the 0x80 that two bytes require. Surrogates and values past 0x10FFFF
    // are refused as well, so the UTF-16 branch can split points without further checks.
    static constexpr std::array<char32_t, 5> kMinimum{0, 0, 0x80, 0x800, 0x10000};
    if (point < kMinimum[static_cast<std::size_t>(length)] || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF)) {
      return std::nullopt;
    }
    points.push_back(point);
    i += static_cast<std::size_t>(length);
  }
  return points;
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t unit, bool bigEndian) {
  if (bigEndian) {
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  } else {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t unit, bool bigEndian) {
  for (int k = 0; k < 4; ++k) {
    // The first byte pushed is the highest one for big-endian (shift 24) and the lowest one for
    // little-endian (shift 0).
    int shift = bigEndian ? (3 - k) * 8 : k * 8;
    out.push_back(static_cast<std::uint8_t>((unit >> shift) & 0xFF));
  }
}

// Encodes a text without loss; none when the encoding cannot represent it.
// The unmarked UTF-16 and UTF-32 forms start with a byte-order mark and are
// little-endian, as the platform writes them.
std::optional<Foundation::Data> encoded(std::string_view text, StringEncoding encoding) {
  auto points = codePoints(text);
  if (!points) return std::nullopt;
  std::vector<std::uint8_t> out;
  switch (encoding) {
    case StringEncoding::utf8:
      // The bytes are already known to be well-formed here, so they are kept as they are.
      return Foundation::Data::fromString(text);
    case StringEncoding::ascii:
    case StringEncoding::isoLatin1: {
      char32_t limit = encoding == StringEncoding::ascii ? 0x7F : 0xFF;
      for (char32_t point : *points) {
        // A single point over the limit fails the whole text; nothing is replaced or dropped.
        if (point > limit) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(point));
      }
      break;
    }
    case StringEncoding::utf16:
    case StringEncoding::utf16BigEndian:
    case StringEncoding::utf16LittleEndian: {
      bool big = encoding == StringEncoding::utf16BigEndian;
      if (encoding == StringEncoding::utf16) put16(out, 0xFEFF, false);
      for (char32_t point : *points) {
        if (point >= 0x10000) {
          // Points past the 16-bit range become a surrogate pair. For U+1F600 the value is 0xF600,
          // whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
          char32_t value = point - 0x10000;
          put16(out, static_cast<std::uint16_t>(0xD800 + (value >> 10)), big);
          put16(out, static_cast<std::uint16_t>(0xDC00 + (value & 0x3FF)), big);
        } else {
          put16(out, static_cast<std::uint16_t>(point), big);
        }
      }
      break;
    }
    case StringEncoding::utf32:
    case StringEncoding::utf32BigEndian:
    case StringEncoding::utf32LittleEndian: {
      bool big = encoding == StringEncoding::utf32BigEndian;
      if (encoding == StringEncoding::utf32) put32(out, 0xFEFF, false);
      for (char32_t point : *points) put32(out, static_cast<std::uint32_t>(point), big);
      break;
    }
    default:
      return std::nullopt;
  }
  return Foundation::Data(std::move(out));
}

constexpr std::array<std::pair<Attachment::ContentType, std::string_view>, 7> kContentTypes{{
    {Attachment::ContentType::appleScript, "text/x-applescript"},
    {Attachment::ContentType::arbitraryData, "application/octet-stream"},
    {Attachment::ContentType::plain, "text/plain"},
    {Attachment::ContentType::png, "image/png"},
    {Attachment::ContentType::json, "application/json"},
    {Attachment::ContentType::svg, "image/svg+xml"},
    {Attachment::ContentType::xml, "application/xml"},
}};

}  // namespace

std::string_view Attachment::rawValue(ContentType type) {
  for (const auto& [candidate, text] : kContentTypes) {
    if (candidate == type) return text;
  }
  // Reached for a value that the table does not list, which is then described as plain bytes.
  return "application/octet-stream";
}

// The match is exact, so different letter case or an added parameter such as a charset gives none.
std::optional<Attachment::ContentType> Attachment::contentTypeFromRawValue(std::string_view text) {
  for (const auto& [type, candidate] : kContentTypes) {
    if (candidate == text) return type;
  }
  return std::nullopt;
}

std::shared_ptr<const Attachment> Attachment::text(std::string_view name, std::string_view text,
                                                   Foundation::StringEncoding encoding, ContentType contentType) {
  if (name.empty()) throw Error("An attachment name cannot be empty");
  if (text.empty()) throw Error("The given text attachment cannot be empty");
  auto bytes = encoded(text, encoding);
  if (!bytes) throw Error("The text couldn't be converted into data");
  return std::make_shared<const Attachment>(std::move(*bytes), std::string(name), contentType);
}

std::shared_ptr<const Attachment> Attachment::data(std::string_view name, Foundation::Data data,
                                                   ContentType contentType) {
  // Unlike a text, the data may be empty; only the name is checked.
  if (name.empty()) throw Error("An attachment name cannot be empty");
  return std::make_shared<const Attachment>(std::move(data), std::string(name), contentType);
}

std::shared_ptr<const Attachment> Attachment::file(std::optional<std::string> name, Foundation::URL file,
                                                   ContentType contentType) {
  // An empty name counts as a missing one. The fallback must be read before the next line moves
  // the URL away.
  std::string shownName = name && !name->empty() ? std::move(*name) : file.lastPathComponent();
  return std::make_shared<const Attachment>(std::move(file), std::move(shownName), contentType);
}

}  // namespace tolvane::Log
