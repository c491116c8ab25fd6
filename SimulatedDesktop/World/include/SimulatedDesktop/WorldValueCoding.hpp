#pragma once

// How the platform's values cross to a world in another process: property-
// list values (with the accessibility objects attribute values carry) and
// accessibility answers, in the project's JSON coder. Only the world's
// requests use these rules; nothing else codes these values.

#include <boost/describe/class.hpp>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationServices/AccessibilityService.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/Date.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

namespace SimulatedDesktop {

// One property-list value as a record tagged by `kind`: "null", "string",
// "number", "bool", "date", "data", "array", "dictionary" (`keys` beside
// `items`), "url", and the accessibility objects "element" (`pid`,
// `element`) and the AXValues "point", "size", "rect" (`geometry`: x, y,
// width, height as they apply), "range" (`location`, `length`) and
// "axError" (`integer`). A number keeps its storage type (`numberType`)
// and its value: `integer`, `unsignedInteger` (above the signed range) or
// `real`.
struct CodedValue {
  std::string kind;
  std::optional<std::string> text;
  std::optional<std::int64_t> integer;
  std::optional<std::uint64_t> unsignedInteger;
  std::optional<double> real;
  std::optional<int> numberType;
  std::optional<bool> flag;
  std::optional<Foundation::Date> date;
  std::optional<Foundation::Data> data;
  std::optional<std::vector<CodedValue>> items;
  std::optional<std::vector<std::string>> keys;
  std::optional<pid_t> pid;
  std::optional<std::uint64_t> element;
  std::optional<std::vector<double>> geometry;
  std::optional<std::int64_t> location;
  std::optional<std::int64_t> length;
};
BOOST_DESCRIBE_STRUCT(CodedValue, (),
                      (kind, text, integer, unsignedInteger, real, numberType, flag, date, data, items, keys, pid,
                       element, geometry, location, length))

// An input event as a record: every part of it (fields by number, in
// order; its extension records; a system-defined event's data).
struct CodedEventField {
  std::uint32_t field = 0;
  std::optional<std::int64_t> integer;
  std::optional<double> real;
};
BOOST_DESCRIBE_STRUCT(CodedEventField, (), (field, integer, real))

struct CodedEvent {
  std::uint32_t type = 0;
  std::uint64_t flags = 0;
  Foundation::CGPoint location;
  std::int32_t sourceState = 0;
  std::vector<CodedEventField> fields;
  std::vector<ApplicationServices::CGEventExtensionRecord> extensions;
  std::optional<ApplicationServices::CGSystemDefinedData> systemDefined;
};
BOOST_DESCRIBE_STRUCT(CodedEvent, (), (type, flags, location, sourceState, fields, extensions, systemDefined))

CodedEvent codedEvent(const ApplicationServices::CGEvent& event);
// Throws `tolvane::DecodingError` for a field given twice or with neither
// or both kinds of value.
ApplicationServices::CGEvent inputEvent(const CodedEvent& coded);

// Returns the record of `value`; throws `tolvane::EncodingError` for an
// object of a kind that cannot leave its process.
CodedValue codedValue(const CoreFoundation::PropertyList& value);
// Returns the value of `coded`; throws `tolvane::DecodingError` (data
// corrupted) for a record that names no value.
CoreFoundation::PropertyList propertyListValue(const CodedValue& coded);

}  // namespace SimulatedDesktop

// The coding rules, beside the types (found by argument-dependent lookup).
namespace SimulatedDesktop::detail {
void encodePropertyList(tolvane::Encoder& encoder, const CoreFoundation::PropertyList& value);
}  // namespace SimulatedDesktop::detail

namespace CoreFoundation {
// A template of exactly this type: an array or dictionary of values, which
// converts to a value, keeps the coder's own rule for sequences and maps.
template <class T>
requires std::same_as<T, PropertyList>
void encode(tolvane::Encoder& encoder, const T& value) { SimulatedDesktop::detail::encodePropertyList(encoder, value); }
PropertyList decode(tolvane::Decoder& decoder, tolvane::Tag<PropertyList>);
}  // namespace CoreFoundation

namespace ApplicationServices {

BOOST_DESCRIBE_STRUCT(CGEventExtensionRecord, (), (key, payload))
BOOST_DESCRIBE_STRUCT(CGSystemDefinedData, (), (subtype, data1, data2))

template <class T>
requires std::same_as<T, CGEvent>
void encode(tolvane::Encoder& encoder, const T& event) {
  encoder.singleValueContainer().encode(SimulatedDesktop::codedEvent(event));
}
CGEvent decode(tolvane::Decoder& decoder, tolvane::Tag<CGEvent>);

// An answer is {"error": <code>, "value": <value, when there is one>}.
template <class T>
void encode(tolvane::Encoder& encoder, const AXAnswer<T>& answer) {
  auto container = encoder.container();
  container.encode(static_cast<std::int32_t>(answer.error), "error");
  if (answer.value) container.encode(*answer.value, "value");
}

template <class T>
AXAnswer<T> decode(tolvane::Decoder& decoder, tolvane::Tag<AXAnswer<T>>) {
  auto container = decoder.container();
  AXAnswer<T> answer;
  answer.error = static_cast<AXError>(container.decode<std::int32_t>("error"));
  answer.value = container.decodeIfPresent<T>("value");
  return answer;
}

}  // namespace ApplicationServices
