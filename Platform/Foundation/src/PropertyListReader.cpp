#include "Foundation/PropertyListReader.hpp"

#include <expat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "Foundation/UTF8.hpp"

namespace Foundation {

namespace {

// What a list has produced so far, against the two bounds of expansion.
class Budget {
 public:
  explicit Budget(std::size_t listSize)
      : byteLimit_(listSize > SIZE_MAX - kMaximumPropertyListExpansionBytes
                       ? SIZE_MAX
                       : listSize + kMaximumPropertyListExpansionBytes) {}

  // Counts one more value of `bytes` bytes; false beyond either bound.
  bool take(std::size_t bytes = 0) {
    if (++values_ > kMaximumPropertyListValues) return false;
    if (bytes > byteLimit_ - bytes_) return false;
    bytes_ += bytes;
    return true;
  }

 private:
  std::size_t values_ = 0;
  std::size_t bytes_ = 0;
  std::size_t byteLimit_;
};

bool isValidUTF8(std::string_view text) {
  return forEachCodePoint(text, [](char32_t) {});
}

void appendUTF8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

// ---------------------------------------------------------------------------
// The binary form: "bplist00", the objects, a table of their offsets and a
// 32-byte trailer (6 unused bytes, the width of an offset, the width of a
// reference, the object count, the top object and the table's offset, the
// last three 8 bytes big-endian). Every offset, count and reference is
// checked against the bytes before it is followed.

std::uint64_t bigEndian(const std::uint8_t* bytes, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
  return value;
}

class BinaryReader {
 public:
  BinaryReader(const Data& data, PropertyListHandler& handler)
      : bytes_(data.data()), size_(data.size()), budget_(data.size()), handler_(handler) {}

  bool read() {
    constexpr std::size_t kTrailer = 32;
    if (size_ < 8 + 1 + kTrailer || std::memcmp(bytes_, "bplist00", 8) != 0) return false;
    const std::uint8_t* trailer = bytes_ + size_ - kTrailer;
    offsetWidth_ = trailer[6];
    referenceWidth_ = trailer[7];
    objectCount_ = bigEndian(trailer + 8, 8);
    std::uint64_t top = bigEndian(trailer + 16, 8);
    std::uint64_t table = bigEndian(trailer + 24, 8);
    if (offsetWidth_ < 1 || offsetWidth_ > 8 || referenceWidth_ < 1 || referenceWidth_ > 8) return false;
    // The objects lie between the header and the table, the table before
    // the trailer.
    std::size_t tableEnd = size_ - kTrailer;
    if (table < 9 || table > tableEnd) return false;
    if (objectCount_ == 0 || objectCount_ > (tableEnd - table) / offsetWidth_ || top >= objectCount_) return false;
    table_ = static_cast<std::size_t>(table);
    objectsEnd_ = table_;
    onPath_.assign(static_cast<std::size_t>(objectCount_), false);
    return readObject(top, 0);
  }

 private:
  // The offset of an object; nothing when it lies outside the objects.
  std::optional<std::size_t> offsetOf(std::uint64_t object) const {
    if (object >= objectCount_) return std::nullopt;
    std::uint64_t offset = bigEndian(bytes_ + table_ + object * offsetWidth_, offsetWidth_);
    if (offset < 8 || offset >= objectsEnd_) return std::nullopt;
    return static_cast<std::size_t>(offset);
  }

  // The count an object's marker gives (its low nibble, or when that is 0xF
  // an integer object that follows); `position` moves past it.
  std::optional<std::uint64_t> countOf(std::uint8_t marker, std::size_t& position) const {
    std::uint64_t count = marker & 0x0F;
    if (count != 0x0F) return count;
    if (position >= objectsEnd_) return std::nullopt;
    std::uint8_t countMarker = bytes_[position];
    if ((countMarker >> 4) != 0x1 || (countMarker & 0x0F) > 3) return std::nullopt;
    std::size_t width = std::size_t{1} << (countMarker & 0x0F);
    if (objectsEnd_ - position - 1 < width) return std::nullopt;
    count = bigEndian(bytes_ + position + 1, width);
    position += 1 + width;
    return count;
  }

  // The payload of `count` units of `unit` bytes at `position`; nothing when
  // it runs past the objects.
  bool fits(std::size_t position, std::uint64_t count, std::size_t unit) const {
    return position <= objectsEnd_ && count <= (objectsEnd_ - position) / unit;
  }

  // A text object (ASCII or UTF-16); nothing for another kind or a
  // malformed one. `encoded` receives its length in the list.
  std::optional<std::string> textAt(std::size_t offset, std::size_t& encoded) const {
    std::uint8_t marker = bytes_[offset];
    std::size_t position = offset + 1;
    auto count = countOf(marker, position);
    if (!count) return std::nullopt;
    if ((marker >> 4) == 0x5) {
      if (!fits(position, *count, 1)) return std::nullopt;
      std::string text(reinterpret_cast<const char*>(bytes_ + position), static_cast<std::size_t>(*count));
      // Writers put only ASCII here; UTF-8 beyond it is taken as it is.
      if (!isValidUTF8(text)) return std::nullopt;
      encoded = text.size();
      return text;
    }
    if ((marker >> 4) == 0x6) {
      if (!fits(position, *count, 2)) return std::nullopt;
      std::string text;
      std::size_t units = static_cast<std::size_t>(*count);
      text.reserve(units);
      for (std::size_t i = 0; i < units; ++i) {
        char32_t unit = static_cast<char32_t>(bigEndian(bytes_ + position + 2 * i, 2));
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;  // a low surrogate alone
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (i + 1 == units) return std::nullopt;
          char32_t low = static_cast<char32_t>(bigEndian(bytes_ + position + 2 * (i + 1), 2));
          if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
        // U+0000 is a character like any other: the text holds it.
        appendUTF8(text, unit);
      }
      encoded = units * 2;
      return text;
    }
    return std::nullopt;
  }

  bool readObject(std::uint64_t object, int depth) {
    auto offset = offsetOf(object);
    if (!offset) return false;
    std::uint8_t marker = bytes_[*offset];
    std::uint8_t low = marker & 0x0F;
    std::size_t position = *offset + 1;
    switch (marker >> 4) {
      case 0x0:
        // Null and fill bytes have no place in a property list.
        if (low != 0x8 && low != 0x9) return false;
        if (!budget_.take()) return false;
        handler_.boolean(low == 0x9);
        return true;
      case 0x1: {
        if (low > 4) return false;
        std::size_t width = std::size_t{1} << low;
        if (!fits(position, width, 1) || !budget_.take()) return false;
        if (width < 8) {
          // 1, 2 and 4 bytes hold unsigned values.
          handler_.integer(static_cast<std::int64_t>(bigEndian(bytes_ + position, width)));
        } else if (width == 8) {
          handler_.integer(static_cast<std::int64_t>(bigEndian(bytes_ + position, 8)));
        } else {
          // 16 bytes hold a signed 128-bit value; only the 64-bit ones
          // (and the unsigned ones above them) have a place in the model.
          std::uint64_t high = bigEndian(bytes_ + position, 8);
          std::uint64_t value = bigEndian(bytes_ + position + 8, 8);
          constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
          if (high == 0) {
            if (value < kSignBit) {
              handler_.integer(static_cast<std::int64_t>(value));
            } else {
              handler_.unsignedInteger(value);
            }
          } else if (high == UINT64_MAX && value >= kSignBit) {
            handler_.integer(static_cast<std::int64_t>(value));
          } else {
            return false;
          }
        }
        return true;
      }
      case 0x2: {
        if (low == 2) {
          if (!fits(position, 4, 1) || !budget_.take()) return false;
          auto bits = static_cast<std::uint32_t>(bigEndian(bytes_ + position, 4));
          handler_.real(static_cast<double>(std::bit_cast<float>(bits)));
          return true;
        }
        if (low != 3 || !fits(position, 8, 1) || !budget_.take()) return false;
        handler_.real(std::bit_cast<double>(bigEndian(bytes_ + position, 8)));
        return true;
      }
      case 0x3: {
        if (low != 3 || !fits(position, 8, 1)) return false;
        double seconds = std::bit_cast<double>(bigEndian(bytes_ + position, 8));
        if (!std::isfinite(seconds) || !budget_.take()) return false;
        handler_.date(seconds);
        return true;
      }
      case 0x4: {
        auto count = countOf(marker, position);
        if (!count || !fits(position, *count, 1)) return false;
        auto length = static_cast<std::size_t>(*count);
        if (!budget_.take(length)) return false;
        handler_.data(Data(bytes_ + position, length));
        return true;
      }
      case 0x5:
      case 0x6: {
        std::size_t encoded = 0;
        auto text = textAt(*offset, encoded);
        if (!text || !budget_.take(encoded)) return false;
        handler_.text(std::move(*text));
        return true;
      }
      case 0xA:
      case 0xD:
        return readContainer(object, marker, position, depth);
      default:
        // Keyed-archive identifiers (0x8), sets (0xC) and unknown kinds.
        return false;
    }
  }

  bool readContainer(std::uint64_t object, std::uint8_t marker, std::size_t position, int depth) {
    bool isDictionary = (marker >> 4) == 0xD;
    auto count = countOf(marker, position);
    if (!count) return false;
    // A dictionary holds its keys' references, then its values'.
    std::uint64_t references = *count;
    if (isDictionary && references > UINT64_MAX / 2) return false;
    if (isDictionary) references *= 2;
    if (!fits(position, references, referenceWidth_)) return false;
    if (depth + 1 > kMaximumPropertyListDepth) return false;
    // A container that holds itself is malformed (the depth bound would
    // stop it too, later).
    auto slot = static_cast<std::size_t>(object);
    if (onPath_[slot]) return false;
    if (!budget_.take()) return false;
    onPath_[slot] = true;
    auto reference = [&](std::uint64_t index) {
      return bigEndian(bytes_ + position + index * referenceWidth_, referenceWidth_);
    };
    if (isDictionary) {
      handler_.beginDictionary();
      for (std::uint64_t index = 0; index < *count; ++index) {
        auto keyOffset = offsetOf(reference(index));
        if (!keyOffset) return false;
        std::size_t encoded = 0;
        auto key = textAt(*keyOffset, encoded);
        if (!key || !budget_.take(encoded)) return false;
        handler_.key(std::move(*key));
        if (!readObject(reference(*count + index), depth + 1)) return false;
      }
    } else {
      handler_.beginArray();
      for (std::uint64_t index = 0; index < *count; ++index) {
        if (!readObject(reference(index), depth + 1)) return false;
      }
    }
    handler_.endContainer();
    onPath_[slot] = false;
    return true;
  }

  const std::uint8_t* bytes_;
  std::size_t size_;
  Budget budget_;
  PropertyListHandler& handler_;
  std::size_t offsetWidth_ = 0;
  std::size_t referenceWidth_ = 0;
  std::uint64_t objectCount_ = 0;
  std::size_t table_ = 0;
  std::size_t objectsEnd_ = 0;
  std::vector<bool> onPath_;
};

// ---------------------------------------------------------------------------
// Numbers and dates in their text forms.

bool isXMLSpace(char character) {
  return character == ' ' || character == '\t' || character == '\n' || character == '\r';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isXMLSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isXMLSpace(text.back())) text.remove_suffix(1);
  return text;
}

struct Integer {
  bool isUnsigned = false;
  std::int64_t value = 0;
  std::uint64_t unsignedValue = 0;
};

// A decimal integer with an optional sign, within the signed 64-bit range
// or, when positive, the unsigned one.
std::optional<Integer> parseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
  if (negative) {
    if (magnitude > kSignBit) return std::nullopt;
    return Integer{false, magnitude == kSignBit ? INT64_MIN : -static_cast<std::int64_t>(magnitude), 0};
  }
  if (magnitude < kSignBit) return Integer{false, static_cast<std::int64_t>(magnitude), 0};
  return Integer{true, 0, magnitude};
}

// A real as `std::from_chars` reads it (correctly rounded), with an optional
// "+" and the infinities and NaN spelled as words; out of range is no real.
std::optional<double> parseReal(std::string_view text) {
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Calendar arithmetic in 128 bits, so that no year a text spells overflows.
__extension__ typedef __int128 Wide;

constexpr std::int64_t kSecondsPerDay = 86400;
// 2001-01-01 counted in days from 1970-01-01.
constexpr std::int64_t kReferenceDay = 11323;

// Days from 1970-01-01 of a proleptic Gregorian date (the algorithm of
// days_from_civil), in 128 bits so that no year overflows it.
Wide daysFromCivil(Wide year, int month, int day) {
  year -= month <= 2;
  Wide era = (year >= 0 ? year : year - 399) / 400;
  auto yearOfEra = static_cast<int>(year - era * 400);
  int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

struct Civil {
  std::int64_t year;
  int month;
  int day;
};

Civil civilFromDays(std::int64_t days) {
  days += 719468;
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  auto dayOfEra = static_cast<int>(days - era * 146097);
  int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int shifted = (5 * dayOfYear + 2) / 153;
  int day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  int month = shifted < 10 ? shifted + 3 : shifted - 9;
  std::int64_t year = yearOfEra + era * 400 + (month <= 2);
  return {year, month, day};
}

bool isLeapYear(Wide year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int daysInMonth(Wide year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// 1 - 0.<digits> as the digits of a fraction (digits not all zero, no
// trailing zero): "25" gives "75", "001" gives "999".
std::string complementedFraction(std::string_view digits) {
  std::string result(digits);
  for (auto& digit : result) digit = static_cast<char>('9' - (digit - '0'));
  result.back() = static_cast<char>(result.back() + 1);
  return result;
}

std::string_view withoutTrailingZeros(std::string_view digits) {
  while (!digits.empty() && digits.back() == '0') digits.remove_suffix(1);
  return digits;
}

// A non-negative number with leading zeros up to `width` digits.
void appendPadded(std::string& out, std::int64_t value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

std::optional<int> twoDigits(std::string_view text, std::size_t at) {
  if (at + 2 > text.size()) return std::nullopt;
  char tens = text[at];
  char ones = text[at + 1];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return std::nullopt;
  return (tens - '0') * 10 + (ones - '0');
}

// ---------------------------------------------------------------------------
// The XML form, tokenised by expat. Depth and values are counted by the
// same walk that hands the values over.

class XMLReader {
 public:
  XMLReader(const Data& data, PropertyListHandler& handler) : data_(data), budget_(data.size()), handler_(handler) {}

  bool read() {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return false;
    parser_ = parser;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &XMLReader::onStart, &XMLReader::onEnd);
    XML_SetCharacterDataHandler(parser, &XMLReader::onText);
    // Entity declarations are refused, so no entity ever expands; one that
    // is used without a declaration (possible in an external subset, which
    // is never read) is refused too.
    XML_SetEntityDeclHandler(parser, &XMLReader::onEntityDeclaration);
    XML_SetSkippedEntityHandler(parser, &XMLReader::onSkippedEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    const auto* bytes = reinterpret_cast<const char*>(data_.data());
    std::size_t remaining = data_.size();
    bool parsed = true;
    constexpr std::size_t kChunk = std::size_t{1} << 30;
    do {
      std::size_t length = std::min(remaining, kChunk);
      remaining -= length;
      if (XML_Parse(parser, bytes, static_cast<int>(length), remaining == 0 ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
        parsed = false;
        break;
      }
      bytes += length;
    } while (remaining > 0);
    XML_ParserFree(parser);
    return parsed && !failed_ && finished_;
  }

 private:
  enum class Container { plist, array, dictionary };
  struct Frame {
    Container kind;
    // A dictionary after a key; a plist element once it holds its value.
    bool pending = false;
  };
  enum class Leaf { none, key, string, integer, real, date, data, yes, no };

  void fail() {
    if (failed_) return;
    failed_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  static void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** /*attributes*/) {
    static_cast<XMLReader*>(user)->start(name);
  }
  static void XMLCALL onEnd(void* user, const XML_Char* /*name*/) { static_cast<XMLReader*>(user)->end(); }
  static void XMLCALL onText(void* user, const XML_Char* text, int length) {
    static_cast<XMLReader*>(user)->characters(std::string_view(text, static_cast<std::size_t>(length)));
  }
  static void XMLCALL onEntityDeclaration(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                          const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<XMLReader*>(user)->fail();
  }
  static void XMLCALL onSkippedEntity(void* user, const XML_Char*, int) { static_cast<XMLReader*>(user)->fail(); }

  void start(std::string_view name) {
    if (failed_) return;
    if (leaf_ != Leaf::none) return fail();  // no element inside a leaf
    if (stack_.empty()) {
      if (started_ || name != "plist") return fail();
      started_ = true;
      stack_.push_back({Container::plist});
      return;
    }
    Frame& parent = stack_.back();
    if (name == "key") {
      if (parent.kind != Container::dictionary || parent.pending) return fail();
      leaf_ = Leaf::key;
      text_.clear();
      return;
    }
    switch (parent.kind) {
      case Container::plist:
        if (parent.pending) return fail();  // one value only
        parent.pending = true;
        break;
      case Container::dictionary:
        if (!parent.pending) return fail();  // a value without its key
        parent.pending = false;
        break;
      case Container::array:
        break;
    }
    if (name == "array" || name == "dict") {
      // The plist element is on the stack too: the containers are the rest.
      if (static_cast<int>(stack_.size()) > kMaximumPropertyListDepth || !budget_.take()) return fail();
      if (name == "array") {
        stack_.push_back({Container::array});
        handler_.beginArray();
      } else {
        stack_.push_back({Container::dictionary});
        handler_.beginDictionary();
      }
      return;
    }
    static constexpr std::array<std::pair<std::string_view, Leaf>, 7> kLeaves{{
        {"string", Leaf::string},
        {"integer", Leaf::integer},
        {"real", Leaf::real},
        {"date", Leaf::date},
        {"data", Leaf::data},
        {"true", Leaf::yes},
        {"false", Leaf::no},
    }};
    for (const auto& [leafName, leaf] : kLeaves) {
      if (leafName == name) {
        leaf_ = leaf;
        text_.clear();
        return;
      }
    }
    fail();
  }

  void end() {
    if (failed_) return;
    if (leaf_ != Leaf::none) {
      Leaf leaf = leaf_;
      leaf_ = Leaf::none;
      if (!finishLeaf(leaf)) fail();
      return;
    }
    if (stack_.empty()) return fail();
    Frame frame = stack_.back();
    stack_.pop_back();
    switch (frame.kind) {
      case Container::plist:
        if (!frame.pending) return fail();  // an empty plist element
        finished_ = true;
        return;
      case Container::dictionary:
        if (frame.pending) return fail();  // a key without its value
        [[fallthrough]];
      case Container::array:
        handler_.endContainer();
        return;
    }
  }

  void characters(std::string_view text) {
    if (failed_) return;
    if (leaf_ != Leaf::none) {
      text_.append(text);
      return;
    }
    // Between elements only white space.
    if (!std::all_of(text.begin(), text.end(), isXMLSpace)) fail();
  }

  bool finishLeaf(Leaf leaf) {
    switch (leaf) {
      case Leaf::key:
        if (!budget_.take(text_.size())) return false;
        stack_.back().pending = true;  // its value comes next
        handler_.key(std::move(text_));
        return true;
      case Leaf::string:
        if (!budget_.take(text_.size())) return false;
        handler_.text(std::move(text_));
        return true;
      case Leaf::integer: {
        auto number = parseInteger(trimmed(text_));
        if (!number || !budget_.take()) return false;
        if (number->isUnsigned) {
          handler_.unsignedInteger(number->unsignedValue);
        } else {
          handler_.integer(number->value);
        }
        return true;
      }
      case Leaf::real: {
        auto number = parseReal(trimmed(text_));
        if (!number || !budget_.take()) return false;
        handler_.real(*number);
        return true;
      }
      case Leaf::date: {
        auto seconds = propertyListDateFromText(trimmed(text_));
        if (!seconds || !budget_.take()) return false;
        handler_.date(*seconds);
        return true;
      }
      case Leaf::data: {
        std::string compact;
        compact.reserve(text_.size());
        for (char character : text_) {
          if (!isXMLSpace(character)) compact.push_back(character);
        }
        // Padding may be left out.
        while (compact.size() % 4 != 0) compact.push_back('=');
        auto bytes = compact.empty() ? std::optional<Data>(Data()) : Data::fromBase64(compact);
        if (!bytes || !budget_.take(bytes->size())) return false;
        handler_.data(std::move(*bytes));
        return true;
      }
      case Leaf::yes:
      case Leaf::no:
        if (!trimmed(text_).empty() || !budget_.take()) return false;
        handler_.boolean(leaf == Leaf::yes);
        return true;
      case Leaf::none:
        break;
    }
    return false;
  }

  const Data& data_;
  Budget budget_;
  PropertyListHandler& handler_;
  XML_Parser parser_ = nullptr;
  std::vector<Frame> stack_;
  Leaf leaf_ = Leaf::none;
  std::string text_;
  bool started_ = false;
  bool finished_ = false;
  bool failed_ = false;
};

}  // namespace

bool readPropertyList(const Data& bytes, PropertyListHandler& handler) {
  if (bytes.size() >= 6 && std::memcmp(bytes.data(), "bplist", 6) == 0) return BinaryReader(bytes, handler).read();
  if (bytes.empty()) return false;
  return XMLReader(bytes, handler).read();
}

std::optional<std::string> propertyListDateText(double seconds) {
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  if (!std::isfinite(seconds) || std::fabs(seconds) >= kLimit) return std::nullopt;
  // The shortest decimal that reads back as `seconds`, split into whole
  // seconds (rounded down) and the digits of what is left, so that the
  // reader can put the same decimal together again.
  std::array<char, 1200> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds, std::chars_format::fixed);
  if (error != std::errc()) return std::nullopt;
  std::string_view decimal(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  bool negative = !decimal.empty() && decimal.front() == '-';
  if (negative) decimal.remove_prefix(1);
  auto point = decimal.find('.');
  std::string_view wholeDigits = decimal.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : withoutTrailingZeros(decimal.substr(point + 1));
  std::int64_t whole = 0;
  auto parsed = std::from_chars(wholeDigits.data(), wholeDigits.data() + wholeDigits.size(), whole);
  if (parsed.ec != std::errc()) return std::nullopt;
  std::string fractionDigits(fraction);
  if (negative) {
    whole = -whole;
    if (!fraction.empty()) {
      whole -= 1;
      fractionDigits = complementedFraction(fraction);
    }
  }
  std::int64_t days = whole / kSecondsPerDay;
  std::int64_t rest = whole % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    days -= 1;
  }
  Civil civil = civilFromDays(days + kReferenceDay);
  std::string text;
  if (civil.year < 0 || civil.year > 9999) text.push_back(civil.year < 0 ? '-' : '+');
  appendPadded(text, civil.year < 0 ? -civil.year : civil.year, 4);
  text.push_back('-');
  appendPadded(text, civil.month, 2);
  text.push_back('-');
  appendPadded(text, civil.day, 2);
  text.push_back('T');
  appendPadded(text, rest / 3600, 2);
  text.push_back(':');
  appendPadded(text, rest / 60 % 60, 2);
  text.push_back(':');
  appendPadded(text, rest % 60, 2);
  if (!fractionDigits.empty()) text += "." + fractionDigits;
  text += "Z";
  return text;
}

std::optional<double> propertyListDateFromText(std::string_view text) {
  // The year: four digits, or a sign and at least four.
  std::size_t index = 0;
  bool negativeYear = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negativeYear = text.front() == '-';
    index = 1;
  }
  std::size_t yearStart = index;
  while (index < text.size() && text[index] >= '0' && text[index] <= '9') ++index;
  std::size_t yearDigits = index - yearStart;
  if (yearDigits < 4 || (yearStart == 0 && yearDigits != 4) || yearDigits > 15) return std::nullopt;
  std::int64_t yearMagnitude = 0;
  std::from_chars(text.data() + yearStart, text.data() + index, yearMagnitude);
  Wide year = negativeYear ? -static_cast<Wide>(yearMagnitude) : yearMagnitude;
  // "-MM-DDTHH:MM:SS"
  std::string_view rest = text.substr(index);
  if (rest.size() < 15 || rest[0] != '-' || rest[3] != '-' || rest[6] != 'T' || rest[9] != ':' || rest[12] != ':') {
    return std::nullopt;
  }
  auto month = twoDigits(rest, 1);
  auto day = twoDigits(rest, 4);
  auto hour = twoDigits(rest, 7);
  auto minute = twoDigits(rest, 10);
  auto second = twoDigits(rest, 13);
  if (!month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(year, *month) || *hour > 23 || *minute > 59 ||
      *second > 59) {
    return std::nullopt;
  }
  rest.remove_prefix(15);
  std::string_view fraction;
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0) return std::nullopt;
    fraction = withoutTrailingZeros(rest.substr(0, digits));
    rest.remove_prefix(digits);
  }
  if (rest != "Z") return std::nullopt;
  Wide whole = (daysFromCivil(year, *month, *day) - kReferenceDay) * kSecondsPerDay + Wide{*hour} * 3600 +
               Wide{*minute} * 60 + *second;
  if (whole > INT64_MAX || whole < INT64_MIN + 1) return std::nullopt;
  auto seconds = static_cast<std::int64_t>(whole);
  // The same decimal the writer split: whole seconds plus the fraction.
  std::string decimal;
  if (seconds >= 0 || fraction.empty()) {
    decimal = std::to_string(seconds);
    if (!fraction.empty()) decimal += "." + std::string(fraction);
  } else {
    decimal = "-" + std::to_string(-(seconds + 1)) + "." + complementedFraction(fraction);
  }
  double value = 0;
  auto [end, error] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
  if (error != std::errc() || end != decimal.data() + decimal.size()) return std::nullopt;
  return value;
}

}  // namespace Foundation
