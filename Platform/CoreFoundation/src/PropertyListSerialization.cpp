/*
 * Converts property-list values to binary or XML bytes and back. Each of the two writers walks the
 * value tree recursively, charges every value and dictionary key to a tally, and returns nothing
 * at the first thing it cannot express. The binary writer works in two passes: it flattens the
 * tree into a numbered object list, then writes the objects, since the width of a reference
 * depends on how many there are. Reading hands the bytes to the Foundation reader, whose callbacks
 * assemble the tree on a stack of open containers.
 */
#include "CoreFoundation/PropertyListSerialization.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "Foundation/UTF8.hpp"

namespace CoreFoundation {

namespace {

// Builds the value model from the reader's values, with no tree in between.
class ValueBuilder final : public Foundation::PropertyListHandler {
 public:
  std::optional<PropertyList> root;

  void key(std::string name) override { key_ = std::move(name); }
  void text(std::string value) override { add(PropertyList(std::move(value))); }
  void boolean(bool value) override { add(PropertyList(value)); }
  void integer(std::int64_t value) override { add(PropertyList(Number::int64(value))); }
  void unsignedInteger(std::uint64_t value) override { add(PropertyList(Number::uint64(value))); }
  void real(double value) override { add(PropertyList(Number::float64(value))); }
  void date(double seconds) override {
    add(PropertyList(Foundation::Date::fromTimeIntervalSinceReferenceDate(seconds)));
  }
  void data(Foundation::Data value) override { add(PropertyList(std::move(value))); }
  // The container's own key is parked beside it, because keys read inside the container would
  // overwrite key_. For {"a": [1]} the "a" moves into the stack entry and comes back when the
  // array ends.
  void beginArray() override { open_.push_back({PropertyList(PropertyList::Array{}), std::move(key_)}); }
  void beginDictionary() override { open_.push_back({PropertyList(PropertyList::Dictionary{}), std::move(key_)}); }
  // Takes the finished container off the stack before adding it, so that add() sees the parent and
  // not the container itself. Needs an open container, as back() on an empty stack is undefined.
  void endContainer() override {
    Open done = std::move(open_.back());
    open_.pop_back();
    key_ = std::move(done.key);
    add(std::move(done.value));
  }

 private:
  // A container being filled and the key it goes under in its parent.
  struct Open {
    PropertyList value;
    std::string key;
  };

  // Puts a value into the innermost open container, or makes it the root when none is open. Open
  // containers come from beginArray and beginDictionary alone, so what is not an array here is a
  // dictionary.
  void add(PropertyList value) {
    if (open_.empty()) {
      root = std::move(value);
      return;
    }
    PropertyList& parent = open_.back().value;
    if (auto* array = parent.get<PropertyList::Array>()) {
      array->push_back(std::move(value));
    } else {
      // A key given twice keeps its last value.
      parent.get<PropertyList::Dictionary>()->insert_or_assign(std::move(key_), std::move(value));
    }
  }

  std::vector<Open> open_;
  std::string key_;
};

// What a value costs against the readers' bounds, counted as they count.
struct Tally {
  std::size_t values = 0;

  // Counts first and compares after, so the value that reaches the bound exactly still passes and
  // the next one fails.
  bool take() { return ++values <= Foundation::kMaximumPropertyListValues; }
};

// ---------------------------------------------------------------------------
// The binary form. Objects are written in order with no sharing (so a list
// we write expands to exactly its own values when read), then the offset
// table and the trailer, with the narrowest widths that hold them.

class BinaryWriter {
 public:
  // Meant for one call per writer, since the object list and the tally are not reset. The object
  // list points into the given value, which has to stay unchanged until the bytes are written.
  std::optional<Foundation::Data> write(const PropertyList& value) {
    if (!flatten(value, 0).has_value()) return std::nullopt;
    // flatten() has stored at least the root, so the subtraction cannot wrap. The width follows
    // the largest index, not the count: 256 objects end at index 255 and still get one-byte
    // references.
    std::size_t referenceWidth = widthOf(objects_.size() - 1);
    std::vector<std::uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const auto& object : objects_) {
      offsets.push_back(out.size());
      if (!writeObject(object, referenceWidth, out)) return std::nullopt;
    }
    std::uint64_t table = out.size();
    std::size_t offsetWidth = widthOf(offsets.empty() ? 0 : offsets.back());
    for (auto offset : offsets) appendBigEndian(out, offset, offsetWidth);
    // The trailer has a fixed 32 bytes: six zeros, two width bytes and three eight-byte numbers. A
    // reader finds it from the end of the data, so nothing may follow it.
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<std::uint8_t>(offsetWidth));
    out.push_back(static_cast<std::uint8_t>(referenceWidth));
    appendBigEndian(out, objects_.size(), 8);
    appendBigEndian(out, 0, 8);  // the top object comes first
    appendBigEndian(out, table, 8);
    return Foundation::Data(std::move(out));
  }

 private:
  // One object: a value, or a dictionary's key; a container's members by
  // their index (a dictionary's keys, then its values).
  struct Object {
    const PropertyList* value = nullptr;
    const std::string* key = nullptr;
    std::vector<std::size_t> members;
  };

  static std::size_t widthOf(std::uint64_t largest) {
    if (largest <= 0xFF) return 1;
    if (largest <= 0xFFFF) return 2;
    if (largest <= 0xFFFFFFFF) return 4;
    return 8;
  }

  static void appendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  // A marker with its count: in the low nibble, or after it as an integer.
  static void appendMarker(std::vector<std::uint8_t>& out, std::uint8_t kind, std::uint64_t count) {
    // A low nibble of 15 says that the count follows, so 14 is the largest count held inline.
    // ASCII text of 14 characters starts with 0x5E, text of 15 with 0x5F 0x10 0x0F.
    if (count < 15) {
      out.push_back(static_cast<std::uint8_t>(kind | count));
      return;
    }
    out.push_back(static_cast<std::uint8_t>(kind | 0x0F));
    appendInteger(out, count);
  }

  // Non-negative values in the narrowest of 1, 2, 4 and 8 bytes (read as
  // unsigned below 8), others in 8 bytes as two's complement.
  static void appendInteger(std::vector<std::uint8_t>& out, std::uint64_t bits, bool negative = false) {
    std::size_t width = negative ? 8 : widthOf(bits);
    // The low nibble is the base-two logarithm of the width, which the trailing zero count of a
    // power of two gives: 1, 2, 4 and 8 become 0x10, 0x11, 0x12 and 0x13.
    out.push_back(static_cast<std::uint8_t>(0x10 | std::countr_zero(width)));
    appendBigEndian(out, bits, width);
  }

  // Appends the value and everything below it to objects_ depth first and returns the value's own
  // index. For {"a": [true]} the dictionary is 0, the key 1, the array 2 and true 3, so the
  // dictionary's members are 1 and 2 and the array's is 3.
  std::optional<std::size_t> flatten(const PropertyList& value, int depth) {
    if (!tally_.take()) return std::nullopt;
    std::size_t index = objects_.size();
    objects_.push_back({&value, nullptr, {}});
    if (const auto* array = value.get<PropertyList::Array>()) {
      // The limit applies to containers, empty ones too: one at depth 0 is already the first
      // level, while a plain value inside the deepest allowed container still passes.
      if (depth + 1 > Foundation::kMaximumPropertyListDepth) return std::nullopt;
      std::vector<std::size_t> members;
      members.reserve(array->size());
      for (const auto& element : *array) {
        auto member = flatten(element, depth + 1);
        if (!member) return std::nullopt;
        members.push_back(*member);
      }
      // Goes through the index, because the recursive calls may have grown objects_ and moved its
      // elements, which would leave an earlier reference dangling.
      objects_[index].members = std::move(members);
    } else if (const auto* dictionary = value.get<PropertyList::Dictionary>()) {
      if (depth + 1 > Foundation::kMaximumPropertyListDepth) return std::nullopt;
      std::vector<std::size_t> keys;
      std::vector<std::size_t> values;
      for (const auto& [name, element] : *dictionary) {
        // A key costs one value of its own, so a dictionary of two strings takes five from the
        // tally.
        if (!tally_.take()) return std::nullopt;
        keys.push_back(objects_.size());
        objects_.push_back({nullptr, &name, {}});
        auto member = flatten(element, depth + 1);
        if (!member) return std::nullopt;
        values.push_back(*member);
      }
      keys.insert(keys.end(), values.begin(), values.end());
      objects_[index].members = std::move(keys);
    }
    return index;
  }

  // Writes all-ASCII text as one byte per character, other text as big-endian UTF-16. Empty text
  // counts as ASCII and becomes the lone marker 0x50. The cast matters where char is signed, as
  // bytes from 0x80 up would compare as negative.
  static bool appendText(std::vector<std::uint8_t>& out, const std::string& text) {
    bool ascii = true;
    for (char character : text) ascii = ascii && static_cast<unsigned char>(character) < 0x80;
    if (ascii) {
      appendMarker(out, 0x50, text.size());
      out.insert(out.end(), text.begin(), text.end());
      return true;
    }
    std::vector<std::uint16_t> units;
    bool valid = Foundation::forEachCodePoint(text, [&](char32_t point) {
      // Points above U+FFFF need a surrogate pair. U+1F600 leaves 0xF600 after the subtraction,
      // whose upper bits 0x3D give 0xD83D and whose lower ten, 0x200, give 0xDE00.
      if (point >= 0x10000) {
        point -= 0x10000;
        units.push_back(static_cast<std::uint16_t>(0xD800 + (point >> 10)));
        units.push_back(static_cast<std::uint16_t>(0xDC00 + (point & 0x3FF)));
      } else {
        units.push_back(static_cast<std::uint16_t>(point));
      }
    });
    if (!valid) return false;
    // The count is in 16-bit units, neither bytes nor characters, which is why the units are
    // gathered before the marker is written.
    appendMarker(out, 0x60, units.size());
    for (auto unit : units) appendBigEndian(out, unit, 2);
    return true;
  }

  bool writeObject(const Object& object, std::size_t referenceWidth, std::vector<std::uint8_t>& out) const {
    if (object.key) return appendText(out, *object.key);
    const PropertyList& value = *object.value;
    if (const auto* text = value.get<std::string>()) return appendText(out, *text);
    if (const auto* flag = value.get<bool>()) {
      out.push_back(*flag ? 0x09 : 0x08);
      return true;
    }
    if (const auto* number = value.get<Number>()) {
      if (const auto* real = std::get_if<double>(&number->value)) {
        out.push_back(0x23);
        appendBigEndian(out, std::bit_cast<std::uint64_t>(*real), 8);
      } else if (const auto* whole = std::get_if<std::int64_t>(&number->value)) {
        appendInteger(out, static_cast<std::uint64_t>(*whole), *whole < 0);
      } else {
        auto unsignedValue = std::get<std::uint64_t>(number->value);
        // An eight-byte integer reads back as signed, so 2^63 written that way would return as a
        // negative number. Up to 2^63 - 1 the signed and unsigned forms agree.
        if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          appendInteger(out, unsignedValue);
        } else {
          // Above the signed range: 16 bytes, the upper 8 zero.
          out.push_back(0x14);
          appendBigEndian(out, 0, 8);
          appendBigEndian(out, unsignedValue, 8);
        }
      }
      return true;
    }
    if (const auto* date = value.get<Foundation::Date>()) {
      double seconds = date->timeIntervalSinceReferenceDate();
      if (!std::isfinite(seconds)) return false;
      out.push_back(0x33);
      appendBigEndian(out, std::bit_cast<std::uint64_t>(seconds), 8);
      return true;
    }
    if (const auto* data = value.get<Foundation::Data>()) {
      appendMarker(out, 0x40, data->size());
      out.insert(out.end(), data->begin(), data->end());
      return true;
    }
    if (value.get<PropertyList::Array>() || value.get<PropertyList::Dictionary>()) {
      bool isDictionary = value.get<PropertyList::Dictionary>() != nullptr;
      std::size_t count = isDictionary ? object.members.size() / 2 : object.members.size();
      appendMarker(out, isDictionary ? 0xD0 : 0xA0, count);
      for (auto member : object.members) appendBigEndian(out, member, referenceWidth);
      return true;
    }
    // Null, URLs and typed objects have no property-list form.
    return false;
  }

  std::vector<Object> objects_;
  Tally tally_;
};

// ---------------------------------------------------------------------------
// The XML form, laid out as it always was: one element a line, indented
// with tabs, under the usual declaration and document type.

class XMLWriter {
 public:
  // A failure at any depth drops the whole text, so no partial list is returned. An instance
  // serves one call, because the tally keeps counting.
  std::optional<Foundation::Data> write(const PropertyList& value) {
    out_ =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    if (!writeValue(value, 0)) return std::nullopt;
    out_ += "</plist>\n";
    return Foundation::Data::fromString(out_);
  }

 private:
  void indent(int depth) { out_.append(static_cast<std::size_t>(depth), '\t'); }

  // Text content that reads back the same: markup characters escaped, a
  // carriage return as a reference (a reader turns a raw one into a line
  // feed); nothing XML cannot hold (NUL and other control characters, U+FFFE
  // and U+FFFF, bytes that are not UTF-8).
  bool appendEscaped(std::string_view text) {
    bool representable = true;
    bool valid = Foundation::forEachCodePoint(text, [&](char32_t point) {
      if ((point < 0x20 && point != '\t' && point != '\n' && point != '\r') || point == 0xFFFE || point == 0xFFFF) {
        representable = false;
      }
    });
    if (!valid || !representable) return false;
    // Going byte by byte is enough: in UTF-8 the bytes of a multi-byte character are all 0x80 or
    // above and cannot match a markup character.
    for (char character : text) {
      switch (character) {
        case '&':
          out_ += "&amp;";
          break;
        case '<':
          out_ += "&lt;";
          break;
        case '>':
          out_ += "&gt;";
          break;
        case '\r':
          out_ += "&#13;";
          break;
        default:
          out_.push_back(character);
      }
    }
    return true;
  }

  // Writes the content without escaping, which suits the numbers, dates and Base64 passed here.
  // Text goes through appendEscaped instead.
  void element(int depth, std::string_view name, std::string_view content) {
    indent(depth);
    out_ += "<";
    out_ += name;
    out_ += ">";
    out_ += content;
    out_ += "</";
    out_ += name;
    out_ += ">\n";
  }

  bool writeValue(const PropertyList& value, int depth) {
    if (!tally_.take()) return false;
    if (const auto* text = value.get<std::string>()) {
      indent(depth);
      out_ += "<string>";
      if (!appendEscaped(*text)) return false;
      out_ += "</string>\n";
      return true;
    }
    if (const auto* flag = value.get<bool>()) {
      indent(depth);
      out_ += *flag ? "<true/>\n" : "<false/>\n";
      return true;
    }
    if (const auto* number = value.get<Number>()) {
      if (const auto* real = std::get_if<double>(&number->value)) {
        element(depth, "real", realText(*real));
      } else if (const auto* whole = std::get_if<std::int64_t>(&number->value)) {
        element(depth, "integer", std::to_string(*whole));
      } else {
        element(depth, "integer", std::to_string(std::get<std::uint64_t>(number->value)));
      }
      return true;
    }
    if (const auto* date = value.get<Foundation::Date>()) {
      auto text = Foundation::propertyListDateText(date->timeIntervalSinceReferenceDate());
      if (!text) return false;
      element(depth, "date", *text);
      return true;
    }
    if (const auto* data = value.get<Foundation::Data>()) {
      element(depth, "data", data->base64EncodedString());
      return true;
    }
    if (const auto* array = value.get<PropertyList::Array>()) {
      if (depth + 1 > Foundation::kMaximumPropertyListDepth) return false;
      indent(depth);
      if (array->empty()) {
        out_ += "<array/>\n";
        return true;
      }
      out_ += "<array>\n";
      for (const auto& element : *array) {
        if (!writeValue(element, depth + 1)) return false;
      }
      indent(depth);
      out_ += "</array>\n";
      return true;
    }
    if (const auto* dictionary = value.get<PropertyList::Dictionary>()) {
      if (depth + 1 > Foundation::kMaximumPropertyListDepth) return false;
      indent(depth);
      if (dictionary->empty()) {
        out_ += "<dict/>\n";
        return true;
      }
      out_ += "<dict>\n";
      for (const auto& [name, element] : *dictionary) {
        if (!tally_.take()) return false;
        indent(depth + 1);
        out_ += "<key>";
        if (!appendEscaped(name)) return false;
        out_ += "</key>\n";
        if (!writeValue(element, depth + 1)) return false;
      }
      indent(depth);
      out_ += "</dict>\n";
      return true;
    }
    return false;
  }

  // The shortest text that reads back as the same double.
  static std::string realText(double value) {
    // These are spelled out because std::to_chars would write forms such as "inf" for them.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "+infinity" : "-infinity";
    std::array<char, 64> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
  }

  std::string out_;
  Tally tally_;
};

}  // namespace

// Makes a new writer for each call, so that no count or object carries over. A format other than
// binary falls through to XML.
std::optional<Foundation::Data> propertyListData(const PropertyList& value, PropertyListFormat format) {
  if (format == PropertyListFormat::binary) return BinaryWriter().write(value);
  return XMLWriter().write(value);
}

// A failed read returns nothing even if the builder already holds some values. The root is moved
// explicitly, because returning a member of a local would otherwise copy the whole tree.
std::optional<PropertyList> propertyListFromData(const Foundation::Data& data) {
  ValueBuilder builder;
  if (!Foundation::readPropertyList(data, builder)) return std::nullopt;
  return std::move(builder.root);
}

}  // namespace CoreFoundation
