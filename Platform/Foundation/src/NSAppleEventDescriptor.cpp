/*
 * Builds typed values and events behind one descriptor type and converts them on reading. Each
 * factory fills one alternative of the variant value_, and the readers test for the alternatives
 * they can convert, giving false, zero, an empty optional or empty bytes for the rest instead of
 * an error. List items are counted from 1. Parameters and attributes sit beside value_ in keyed
 * tables, which put() writes and find() reads, so a descriptor that is no event can hold
 * parameters too.
 */
#include "Foundation/NSAppleEventDescriptor.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace Foundation {

namespace {

// Only the text is folded, so the word must be passed in lower case already. Bytes outside A to Z
// compare as they are.
bool equalsIgnoringASCIICase(const std::string& text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// A decimal integer, the whole text (one optional sign, then digits).
std::optional<std::int64_t> parseInteger(const std::string& text) {
  std::string_view digits = text;
  // from_chars reads a minus sign but no plus, so a plus is stripped by hand, and the check below
  // keeps "+-5" from passing as -5. "+12" gives 12, while "12a" and a value beyond 64 bits give
  // nothing.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.starts_with('+') || (text.starts_with('+') && digits.starts_with('-'))) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// A decimal number, the whole text.
std::optional<double> parseNumber(const std::string& text) {
  std::string_view digits = text;
  // Same sign handling as parseInteger(); here from_chars also reads fractions and exponents, so
  // "1e3" gives 1000.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.starts_with('+') || (text.starts_with('+') && digits.starts_with('-'))) {
    return std::nullopt;
  }
  double value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// A double that is a whole number within the 32-bit range, checked before
// the conversion.
std::optional<std::int32_t> wholeInt32(double value) {
  // An out-of-range cast from double is undefined behaviour. Both 32-bit limits are exact as
  // doubles: 3.0 gives 3, while 3.5 and 2147483648.0 give nothing.
  if (!std::isfinite(value) || value != std::trunc(value)) return std::nullopt;
  if (value < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
      value > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> inInt32(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::string shortestText(double value) {
  std::array<char, 64> buffer{};
  // Without a precision, to_chars writes the shortest text that reads back as the same double: 0.1
  // gives "0.1" and 3.0 gives "3".
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (error != std::errc()) return {};
  return std::string(buffer.data(), end);
}

}  // namespace

// Order counts: the same entries put in a different order compare unequal.
bool NSAppleEventDescriptor::Keyed::operator==(const Keyed& other) const {
  return keywords == other.keywords && descriptors == other.descriptors;
}

bool NSAppleEventDescriptor::List::operator==(const List& other) const { return items == other.items; }

bool NSAppleEventDescriptor::Bytes::operator==(const Bytes& other) const {
  return type == other.type && bytes == other.bytes;
}

NSAppleEventDescriptor NSAppleEventDescriptor::nullDescriptor() { return NSAppleEventDescriptor(); }

NSAppleEventDescriptor NSAppleEventDescriptor::descriptorWithBoolean(bool value) {
  // Naming the alternative keeps a boolean, an integer and a double apart, with no conversion
  // between them at construction.
  return NSAppleEventDescriptor(Value(std::in_place_type<bool>, value));
}

NSAppleEventDescriptor NSAppleEventDescriptor::descriptorWithInt32(std::int32_t value) {
  return NSAppleEventDescriptor(Value(std::in_place_type<std::int32_t>, value));
}

NSAppleEventDescriptor NSAppleEventDescriptor::descriptorWithDouble(double value) {
  return NSAppleEventDescriptor(Value(std::in_place_type<double>, value));
}

NSAppleEventDescriptor NSAppleEventDescriptor::descriptorWithString(std::string text) {
  return NSAppleEventDescriptor(Value(std::in_place_type<std::string>, std::move(text)));
}

NSAppleEventDescriptor NSAppleEventDescriptor::descriptorWithFileURL(const URL& url) {
  // Another kind of URL gives the null descriptor, so a caller has to check the type rather than
  // expect an error.
  if (!url.isFileURL()) return nullDescriptor();
  return NSAppleEventDescriptor(Value(std::in_place_type<URL>, url));
}

NSAppleEventDescriptor NSAppleEventDescriptor::descriptorWithDate(Date date) {
  return NSAppleEventDescriptor(Value(std::in_place_type<Date>, date));
}

NSAppleEventDescriptor NSAppleEventDescriptor::listDescriptor() { return NSAppleEventDescriptor(Value(List{})); }

NSAppleEventDescriptor NSAppleEventDescriptor::descriptorWithDescriptorType(std::uint32_t type,
                                                                            std::vector<std::uint8_t> bytes) {
  return NSAppleEventDescriptor(Value(Bytes{type, std::move(bytes)}));
}

NSAppleEventDescriptor NSAppleEventDescriptor::appleEventWithEventClass(std::uint32_t eventClass, std::uint32_t eventID,
                                                                        const NSAppleEventDescriptor& target,
                                                                        std::int16_t returnID,
                                                                        std::int32_t transactionID) {
  // The target becomes an ordinary attribute under keyAddressAttr, readable through
  // attributeDescriptorForKeyword(); parameters are added afterwards with setParamDescriptor().
  NSAppleEventDescriptor event{Value(Event{})};
  event.eventClass = eventClass;
  event.eventID = eventID;
  event.returnID_ = returnID;
  event.transactionID_ = transactionID;
  put(event.attributes_, keyAddressAttr, target);
  return event;
}

std::uint32_t NSAppleEventDescriptor::descriptorType() const {
  struct Visitor {
    std::uint32_t operator()(std::monostate) const { return typeNull; }
    std::uint32_t operator()(bool) const { return typeBoolean; }
    std::uint32_t operator()(std::int32_t) const { return typeSInt32; }
    std::uint32_t operator()(double) const { return typeIEEE64BitFloatingPoint; }
    std::uint32_t operator()(const std::string&) const { return typeUnicodeText; }
    std::uint32_t operator()(const URL&) const { return typeFileURL; }
    std::uint32_t operator()(const Date&) const { return typeLongDateTime; }
    std::uint32_t operator()(const List&) const { return typeAEList; }
    // Raw bytes report the type they were made with and are not decoded: bytes made with
    // typeBoolean report typeBoolean, yet booleanValue() gives false for them.
    std::uint32_t operator()(const Bytes& bytes) const { return bytes.type; }
    std::uint32_t operator()(const Event&) const { return typeAppleEvent; }
  };
  return std::visit(Visitor{}, value_);
}

// For raw bytes the reference points into this descriptor, so it must not outlive it or a change
// of its value. The other kinds share one empty vector.
const std::vector<std::uint8_t>& NSAppleEventDescriptor::data() const {
  // Never destroyed: read from any thread, also while the process exits.
  static const Foundation::NoDestructor<std::vector<std::uint8_t>> empty;
  if (const auto* bytes = std::get_if<Bytes>(&value_)) return bytes->bytes;
  return *empty;
}

// An integer is true only at exactly 1, so 2 gives false. Text is true only as "true" in any
// letter case, so "1" gives false, as does a double.
bool NSAppleEventDescriptor::booleanValue() const {
  if (const auto* value = std::get_if<bool>(&value_)) return *value;
  if (const auto* value = std::get_if<std::int32_t>(&value_)) return *value == 1;
  if (const auto* text = std::get_if<std::string>(&value_)) return equalsIgnoringASCIICase(*text, "true");
  return false;
}

// Nothing is rounded or clamped: a double of 3.5 gives 0, the text "3.0" gives 0 because it is no
// integer, and "3000000000" parses in 64 bits but fails the 32-bit check and gives 0 too.
std::int32_t NSAppleEventDescriptor::int32Value() const {
  if (const auto* value = std::get_if<std::int32_t>(&value_)) return *value;
  if (const auto* value = std::get_if<bool>(&value_)) return *value ? 1 : 0;
  if (const auto* value = std::get_if<double>(&value_)) return wholeInt32(*value).value_or(0);
  if (const auto* text = std::get_if<std::string>(&value_)) {
    auto parsed = parseInteger(*text);
    return parsed ? inInt32(*parsed).value_or(0) : 0;
  }
  return 0;
}

double NSAppleEventDescriptor::doubleValue() const {
  if (const auto* value = std::get_if<double>(&value_)) return *value;
  if (const auto* value = std::get_if<std::int32_t>(&value_)) return static_cast<double>(*value);
  if (const auto* text = std::get_if<std::string>(&value_)) return parseNumber(*text).value_or(0.0);
  return 0.0;
}

// Only text, integers and doubles have a text form; the other kinds give an empty optional rather
// than an empty string.
std::optional<std::string> NSAppleEventDescriptor::stringValue() const {
  if (const auto* text = std::get_if<std::string>(&value_)) return *text;
  if (const auto* value = std::get_if<std::int32_t>(&value_)) return std::to_string(*value);
  if (const auto* value = std::get_if<double>(&value_)) return shortestText(*value);
  return std::nullopt;
}

std::optional<URL> NSAppleEventDescriptor::fileURLValue() const {
  if (const auto* url = std::get_if<URL>(&value_)) return *url;
  return std::nullopt;
}

std::optional<Date> NSAppleEventDescriptor::dateValue() const {
  if (const auto* date = std::get_if<Date>(&value_)) return *date;
  return std::nullopt;
}

std::int64_t NSAppleEventDescriptor::numberOfItems() const {
  if (const auto* list = std::get_if<List>(&value_)) return static_cast<std::int64_t>(list->items.size());
  return 0;
}

void NSAppleEventDescriptor::insertDescriptor(const NSAppleEventDescriptor& descriptor, std::int64_t index) {
  auto* list = std::get_if<List>(&value_);
  if (!list) return;
  const auto count = static_cast<std::int64_t>(list->items.size());
  // Both 0 and count + 1 append. With two items, index 1 inserts at the front, 3 appends, and 4 or
  // -1 changes nothing.
  if (index == 0 || index == count + 1) {
    list->items.push_back(descriptor);
  } else if (index >= 1 && index <= count) {
    list->items.insert(list->items.begin() + (index - 1), descriptor);
  }
}

std::optional<NSAppleEventDescriptor> NSAppleEventDescriptor::descriptorAtIndex(std::int64_t index) const {
  const auto* list = std::get_if<List>(&value_);
  if (!list || index < 1 || index > static_cast<std::int64_t>(list->items.size())) return std::nullopt;
  return list->items[static_cast<std::size_t>(index - 1)];
}

void NSAppleEventDescriptor::setParamDescriptor(const NSAppleEventDescriptor& descriptor, std::uint32_t keyword) {
  put(parameters_, keyword, descriptor);
}

std::optional<NSAppleEventDescriptor> NSAppleEventDescriptor::paramDescriptorForKeyword(std::uint32_t keyword) const {
  return find(parameters_, keyword);
}

std::optional<NSAppleEventDescriptor> NSAppleEventDescriptor::attributeDescriptorForKeyword(
    std::uint32_t keyword) const {
  return find(attributes_, keyword);
}

// Entry i of keywords belongs to entry i of descriptors, so the lookup relies on both vectors
// being equally long.
std::optional<NSAppleEventDescriptor> NSAppleEventDescriptor::find(const Keyed& entries, std::uint32_t keyword) {
  for (std::size_t i = 0; i < entries.keywords.size(); ++i) {
    if (entries.keywords[i] == keyword) return entries.descriptors[i];
  }
  return std::nullopt;
}

void NSAppleEventDescriptor::put(Keyed& entries, std::uint32_t keyword, const NSAppleEventDescriptor& descriptor) {
  for (std::size_t i = 0; i < entries.keywords.size(); ++i) {
    if (entries.keywords[i] == keyword) {
      // Replacing in place keeps each keyword unique and holds its position, which matters to the
      // equality of Keyed.
      entries.descriptors[i] = descriptor;
      return;
    }
  }
  entries.keywords.push_back(keyword);
  entries.descriptors.push_back(descriptor);
}

// The alternative counts as well as the number: an integer 1 and a double 1.0 are unequal although
// int32Value() gives 1 for both. A double holding NaN makes a descriptor unequal even to itself.
bool NSAppleEventDescriptor::operator==(const NSAppleEventDescriptor& other) const {
  return eventID == other.eventID && enumParameters == other.enumParameters && eventClass == other.eventClass &&
         int32Attributes == other.int32Attributes && value_ == other.value_ && parameters_ == other.parameters_ &&
         attributes_ == other.attributes_ && returnID_ == other.returnID_ && transactionID_ == other.transactionID_;
}

}  // namespace Foundation
