#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Foundation/Date.hpp"
#include "Foundation/URL.hpp"

namespace Foundation {

// A four-character code ('oapp') as the 32-bit big-endian value of its four
// ASCII characters.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// The platform's descriptor types, event classes, event ids and keywords
// that the system uses, by their platform names.
// NOLINTBEGIN(readability-identifier-naming): the platform's names
inline constexpr std::uint32_t typeNull = fourCharCode("null");
inline constexpr std::uint32_t typeBoolean = fourCharCode("bool");
inline constexpr std::uint32_t typeSInt32 = fourCharCode("long");
inline constexpr std::uint32_t typeIEEE64BitFloatingPoint = fourCharCode("doub");
inline constexpr std::uint32_t typeUnicodeText = fourCharCode("utxt");
inline constexpr std::uint32_t typeFileURL = fourCharCode("furl");
inline constexpr std::uint32_t typeLongDateTime = fourCharCode("ldt ");
inline constexpr std::uint32_t typeAEList = fourCharCode("list");
inline constexpr std::uint32_t typeAppleEvent = fourCharCode("aevt");
inline constexpr std::uint32_t typeProcessSerialNumber = fourCharCode("psn ");

// The event class of the core events ('aevt'), the quit event's id and
// the attribute that carries the sender's process identifier.
inline constexpr std::uint32_t kCoreEventClass = fourCharCode("aevt");
inline constexpr std::uint32_t kAEQuitApplication = fourCharCode("quit");
inline constexpr std::uint32_t keySenderPIDAttr = fourCharCode("spid");
// The attribute that holds an event's target.
inline constexpr std::uint32_t keyAddressAttr = fourCharCode("addr");

// A script's handler call: the AppleScript suite's subroutine event, the
// parameter naming the handler and the direct parameter (its arguments).
inline constexpr std::uint32_t kASAppleScriptSuite = fourCharCode("ascr");
inline constexpr std::uint32_t kASSubroutineEvent = fourCharCode("psbr");
inline constexpr std::uint32_t keyASSubroutineName = fourCharCode("snam");
inline constexpr std::uint32_t keyDirectObject = fourCharCode("----");

// The return id that asks for a new one, any transaction, and the low word
// of the current process's serial number.
inline constexpr std::int16_t kAutoGenerateReturnID = -1;
inline constexpr std::int32_t kAnyTransactionID = 0;
inline constexpr std::uint32_t kCurrentProcess = 2;
// NOLINTEND(readability-identifier-naming)

// An Apple event descriptor: a typed value (null, Boolean, 32-bit integer,
// double, text, file URL, date, list of descriptors, an Apple event, or
// bytes of another type) with the platform's coercions on its accessors.
// A value; a default-made descriptor is the null descriptor.
//
// The public fields are the parts of an Apple event that the application's
// launch and quit handling reads (event class and id, enumerated parameters,
// 32-bit attributes); they are set on an event made by `appleEvent` or by
// hand, and are left alone by every other kind.
class NSAppleEventDescriptor {
 public:
  std::uint32_t eventID = 0;
  std::map<std::uint32_t, std::uint32_t> enumParameters;
  std::uint32_t eventClass = 0;
  std::map<std::uint32_t, std::int32_t> int32Attributes;

  NSAppleEventDescriptor() = default;

  // The platform's constructors.
  static NSAppleEventDescriptor nullDescriptor();
  static NSAppleEventDescriptor descriptorWithBoolean(bool value);
  static NSAppleEventDescriptor descriptorWithInt32(std::int32_t value);
  static NSAppleEventDescriptor descriptorWithDouble(double value);
  static NSAppleEventDescriptor descriptorWithString(std::string text);
  // A file URL; any other URL gives the null descriptor.
  static NSAppleEventDescriptor descriptorWithFileURL(const URL& url);
  static NSAppleEventDescriptor descriptorWithDate(Date date);
  static NSAppleEventDescriptor listDescriptor();
  // Bytes of any type (a process serial number's eight bytes, say); the
  // types above are made by their own constructors.
  static NSAppleEventDescriptor descriptorWithDescriptorType(std::uint32_t type, std::vector<std::uint8_t> bytes);
  // An Apple event sent to `target`.
  static NSAppleEventDescriptor appleEventWithEventClass(std::uint32_t eventClass, std::uint32_t eventID,
                                                         const NSAppleEventDescriptor& target, std::int16_t returnID,
                                                         std::int32_t transactionID);

  // The descriptor's type code (`typeNull`, `typeBoolean`, …).
  std::uint32_t descriptorType() const;
  // The bytes of a descriptor made with `descriptorWithDescriptorType`;
  // empty for every other kind.
  const std::vector<std::uint8_t>& data() const;

  // The accessors coerce as the platform does and give its fallback (false,
  // 0, 0.0) when the value cannot be coerced:
  // - Boolean: a Boolean; the integers 0 and 1; the texts "true" and
  //   "false" in any case.
  // - 32-bit integer: an integer; a Boolean as 0 or 1; a double that is a
  //   whole number within the 32-bit range; a text that is a decimal
  //   integer within that range.
  // - double: a double; an integer; a text that is a decimal number.
  bool booleanValue() const;
  std::int32_t int32Value() const;
  double doubleValue() const;
  // The accessors with no fallback give nothing when the value cannot be
  // coerced. Text: a text; an integer or a double as its decimal text (the
  // shortest that reads back the same double). File URL and date: only a
  // descriptor of that kind.
  std::optional<std::string> stringValue() const;
  std::optional<URL> fileURLValue() const;
  std::optional<Date> dateValue() const;

  // A list's items, counted from 1. `insertDescriptor` puts the item before
  // position `index`; 0 or one past the end appends; any other index, or a
  // descriptor that is not a list, changes nothing.
  std::int64_t numberOfItems() const;
  void insertDescriptor(const NSAppleEventDescriptor& descriptor, std::int64_t index);
  std::optional<NSAppleEventDescriptor> descriptorAtIndex(std::int64_t index) const;

  // An event's descriptor parameters and attributes, by keyword; a later
  // set replaces the earlier one.
  void setParamDescriptor(const NSAppleEventDescriptor& descriptor, std::uint32_t keyword);
  std::optional<NSAppleEventDescriptor> paramDescriptorForKeyword(std::uint32_t keyword) const;
  std::optional<NSAppleEventDescriptor> attributeDescriptorForKeyword(std::uint32_t keyword) const;
  std::int16_t returnID() const { return returnID_; }
  std::int32_t transactionID() const { return transactionID_; }

  // Returns the enumeration code of the parameter under `keyword`, or
  // nothing when the event has no such parameter.
  std::optional<std::uint32_t> enumCodeValue(std::uint32_t keyword) const {
    auto found = enumParameters.find(keyword);
    if (found == enumParameters.end()) return std::nullopt;
    return found->second;
  }
  // Returns the 32-bit value of the attribute under `keyword`, or nothing
  // when the event has no such attribute.
  std::optional<std::int32_t> int32AttributeValue(std::uint32_t keyword) const {
    auto found = int32Attributes.find(keyword);
    if (found == int32Attributes.end()) return std::nullopt;
    return found->second;
  }

  bool operator==(const NSAppleEventDescriptor& other) const;

 private:
  // Keyed descriptors in the order first set: two lists of the same length.
  struct Keyed {
    std::vector<std::uint32_t> keywords;
    std::vector<NSAppleEventDescriptor> descriptors;
    bool operator==(const Keyed& other) const;
  };
  struct List {
    std::vector<NSAppleEventDescriptor> items;
    bool operator==(const List& other) const;
  };
  struct Bytes {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Bytes& other) const;
  };
  struct Event {
    bool operator==(const Event&) const { return true; }
  };
  using Value = std::variant<std::monostate, bool, std::int32_t, double, std::string, URL, Date, List, Bytes, Event>;

  explicit NSAppleEventDescriptor(Value value) : value_(std::move(value)) {}
  static std::optional<NSAppleEventDescriptor> find(const Keyed& entries, std::uint32_t keyword);
  static void put(Keyed& entries, std::uint32_t keyword, const NSAppleEventDescriptor& descriptor);

  Value value_;
  // An event's descriptor parameters and attributes.
  Keyed parameters_;
  Keyed attributes_;
  std::int16_t returnID_ = 0;
  std::int32_t transactionID_ = 0;
};

}  // namespace Foundation
