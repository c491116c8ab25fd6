/*
 * Translates property lists, accessibility values and input events to plain coded records and
 * back, so that they can pass through an encoder or decoder. A coded value names its kind in a
 * string and fills just the optional fields that kind uses; containers nest by recursion. Encoding
 * trusts the typed value and fails only for objects that have no coded form. Decoding checks what
 * each kind needs and throws a data-corrupted error, so a malformed record yields no partial
 * value.
 */
#include "SimulatedDesktop/WorldValueCoding.hpp"

#include <cmath>
#include <memory>
#include <utility>

#include "ApplicationServices/AXUIElement.hpp"
#include "ApplicationServices/AXValue.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"

namespace SimulatedDesktop {

namespace {

using CoreFoundation::PropertyList;

// The text continues a sentence that begins with "The value", so callers pass a predicate such as
// "has no number type 7".
[[noreturn]] void corrupted(const std::string& what) {
  throw tolvane::DecodingError::dataCorrupted(tolvane::CodingErrorContext{{}, "The value " + what, {}});
}

CodedValue ofKind(std::string kind) {
  CodedValue coded;
  coded.kind = std::move(kind);
  return coded;
}

// The order of the numbers in geometry is part of the format, and propertyListValue reads them
// back by position: a rect is x, y, width, height.
CodedValue codedAXValue(const ApplicationServices::AXValueContent& content) {
  return std::visit(
      [](const auto& value) -> CodedValue {
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<V, Foundation::CGPoint>) {
          auto coded = ofKind("point");
          coded.geometry = std::vector<double>{value.x, value.y};
          return coded;
        } else if constexpr (std::is_same_v<V, Foundation::CGSize>) {
          auto coded = ofKind("size");
          coded.geometry = std::vector<double>{value.width, value.height};
          return coded;
        } else if constexpr (std::is_same_v<V, Foundation::CGRect>) {
          auto coded = ofKind("rect");
          coded.geometry = std::vector<double>{value.origin.x, value.origin.y, value.size.width, value.size.height};
          return coded;
        } else if constexpr (std::is_same_v<V, Foundation::CFRange>) {
          // A range goes into its own location and length fields instead of geometry, whose
          // numbers are doubles.
          auto coded = ofKind("range");
          coded.location = value.location;
          coded.length = value.length;
          return coded;
        } else {
          auto coded = ofKind("axError");
          // The last alternative is an error code. It shares the integer field with "number"; the
          // kind tells the two apart.
          coded.integer = static_cast<std::int64_t>(value);
          return coded;
        }
      },
      content);
}

// The geometry of a "point", "size" or "rect" with its count of numbers.
const std::vector<double>& geometry(const CodedValue& coded, std::size_t count) {
  // Checks presence and count before any indexing, so callers may read numbers[0] up to
  // numbers[count - 1]. A "rect" with three numbers fails with "needs 4 numbers".
  if (!coded.geometry || coded.geometry->size() != count) {
    corrupted("\"" + coded.kind + "\" needs " + std::to_string(count) + " numbers");
  }
  for (double number : *coded.geometry) {
    if (!std::isfinite(number)) corrupted("\"" + coded.kind + "\" holds a number that is not finite");
  }
  return *coded.geometry;
}

PropertyList axValue(ApplicationServices::AXValueContent content) {
  return PropertyList(CoreFoundation::TypedObject(std::make_shared<const ApplicationServices::AXValue>(content)));
}

}  // namespace

// Visits the stored alternative and picks the kind at compile time. One object without a coded
// form, however deep inside an array or dictionary, makes the whole call throw.
CodedValue codedValue(const PropertyList& value) {
  return std::visit(
      [](const auto& stored) -> CodedValue {
        using S = std::decay_t<decltype(stored)>;
        if constexpr (std::is_same_v<S, CoreFoundation::Null>) {
          return ofKind("null");
        } else if constexpr (std::is_same_v<S, std::string>) {
          auto coded = ofKind("string");
          coded.text = stored;
          return coded;
        } else if constexpr (std::is_same_v<S, CoreFoundation::Number>) {
          auto coded = ofKind("number");
          // The declared number type travels beside the value, because the three value fields only
          // tell signed, unsigned and floating point apart.
          coded.numberType = static_cast<int>(stored.type);
          // The variant holds one alternative, so one of these three fields is set; the reader
          // insists on exactly that.
          if (const auto* integer = std::get_if<std::int64_t>(&stored.value)) coded.integer = *integer;
          if (const auto* large = std::get_if<std::uint64_t>(&stored.value)) coded.unsignedInteger = *large;
          if (const auto* real = std::get_if<double>(&stored.value)) coded.real = *real;
          return coded;
        } else if constexpr (std::is_same_v<S, bool>) {
          auto coded = ofKind("bool");
          coded.flag = stored;
          return coded;
        } else if constexpr (std::is_same_v<S, Foundation::Date>) {
          auto coded = ofKind("date");
          coded.date = stored;
          return coded;
        } else if constexpr (std::is_same_v<S, Foundation::Data>) {
          auto coded = ofKind("data");
          coded.data = stored;
          return coded;
        } else if constexpr (std::is_same_v<S, PropertyList::Array>) {
          auto coded = ofKind("array");
          // Creates the list even for an empty array: absent items would be rejected on decoding,
          // while an empty list comes back as an empty array.
          coded.items.emplace();
          for (const auto& item : stored) coded.items->push_back(codedValue(item));
          return coded;
        } else if constexpr (std::is_same_v<S, PropertyList::Dictionary>) {
          auto coded = ofKind("dictionary");
          coded.items.emplace();
          coded.keys.emplace();
          // Keys and items are parallel lists: the item at an index belongs to the key at the same
          // index.
          for (const auto& [key, item] : stored) {
            coded.keys->push_back(key);
            coded.items->push_back(codedValue(item));
          }
          return coded;
        } else if constexpr (std::is_same_v<S, Foundation::URL>) {
          auto coded = ofKind("url");
          coded.text = stored.absoluteString();
          return coded;
        } else {
          // Other objects are told apart by trying their types in turn. An element is reduced to
          // its process id and element number, from which elementObject builds it again.
          if (const auto* element = stored.template as<ApplicationServices::AXUIElementObject>()) {
            auto coded = ofKind("element");
            coded.pid = element->value().pid;
            coded.element = element->value().element;
            return coded;
          }
          if (const auto* axValue = stored.template as<ApplicationServices::AXValue>()) {
            return codedAXValue(axValue->value());
          }
          // Anything else is refused here, and the error carries its type id.
          throw tolvane::EncodingError::invalidValue(
              {}, "object of kind " + std::to_string(stored.typeID()),
              tolvane::CodingErrorContext{{}, "An object of this kind cannot leave its process", {}});
        }
      },
      value.storage);
}

// The inverse of codedValue. Most branches test the kind together with the fields it needs, so a
// known kind with a missing field falls through to the error at the end. Fields that the kind does
// not use are ignored.
PropertyList propertyListValue(const CodedValue& coded) {
  const auto& kind = coded.kind;
  if (kind == "null") return PropertyList(CoreFoundation::Null{});
  if (kind == "string" && coded.text) return PropertyList(*coded.text);
  if (kind == "number" && coded.numberType) {
    // The range is checked before the cast, so no number outside 1 to 6 becomes a NumberType.
    if (*coded.numberType < 1 || *coded.numberType > 6)
      corrupted("has no number type " + std::to_string(*coded.numberType));
    auto type = static_cast<CoreFoundation::NumberType>(*coded.numberType);
    // Counting the fields catches both an empty number and an ambiguous one: integer and real
    // together give 2 and are rejected.
    int present = (coded.integer ? 1 : 0) + (coded.unsignedInteger ? 1 : 0) + (coded.real ? 1 : 0);
    if (present != 1) corrupted("\"number\" needs exactly one of integer, unsignedInteger and real");
    if (coded.integer) return PropertyList(CoreFoundation::Number{*coded.integer, type});
    if (coded.unsignedInteger) return PropertyList(CoreFoundation::Number{*coded.unsignedInteger, type});
    return PropertyList(CoreFoundation::Number{*coded.real, type});
  }
  if (kind == "bool" && coded.flag) return PropertyList(*coded.flag);
  if (kind == "date" && coded.date) return PropertyList(*coded.date);
  if (kind == "data" && coded.data) return PropertyList(*coded.data);
  if (kind == "array" && coded.items) {
    PropertyList::Array items;
    items.reserve(coded.items->size());
    for (const auto& item : *coded.items) items.push_back(propertyListValue(item));
    return PropertyList(std::move(items));
  }
  if (kind == "dictionary" && coded.items && coded.keys) {
    // Equal lengths are what make indexing both lists with one index valid in the loop below.
    if (coded.keys->size() != coded.items->size()) corrupted("\"dictionary\" has as many keys as items");
    PropertyList::Dictionary entries;
    for (std::size_t index = 0; index < coded.keys->size(); ++index) {
      // emplace does not overwrite, so a repeated key shows up as a failed insertion and is
      // reported instead of dropping the second item.
      if (!entries.emplace((*coded.keys)[index], propertyListValue((*coded.items)[index])).second) {
        corrupted("\"dictionary\" holds the key \"" + (*coded.keys)[index] + "\" twice");
      }
    }
    return PropertyList(std::move(entries));
  }
  if (kind == "url" && coded.text) {
    auto url = Foundation::URL::fromString(*coded.text);
    if (!url) corrupted("\"url\" is not a URL");
    return PropertyList(std::move(*url));
  }
  if (kind == "element" && coded.pid && coded.element) {
    return ApplicationServices::elementObject({*coded.pid, *coded.element});
  }
  // The three geometry kinds are tested by name alone, because geometry() itself reports missing
  // numbers, a wrong count and values that are not finite.
  if (kind == "point") {
    const auto& numbers = geometry(coded, 2);
    return axValue(Foundation::CGPoint{numbers[0], numbers[1]});
  }
  if (kind == "size") {
    const auto& numbers = geometry(coded, 2);
    return axValue(Foundation::CGSize{numbers[0], numbers[1]});
  }
  if (kind == "rect") {
    const auto& numbers = geometry(coded, 4);
    return axValue(Foundation::CGRect{{numbers[0], numbers[1]}, {numbers[2], numbers[3]}});
  }
  if (kind == "range" && coded.location && coded.length) {
    return axValue(Foundation::CFRange{*coded.location, *coded.length});
  }
  if (kind == "axError" && coded.integer) {
    // The coded integer has 64 bits, so it is held to the 32-bit range before the cast: 2147483648
    // is refused rather than turned into some other code.
    if (*coded.integer < INT32_MIN || *coded.integer > INT32_MAX) corrupted("\"axError\" is out of range");
    return axValue(static_cast<ApplicationServices::AXError>(*coded.integer));
  }
  // Reached both for an unknown kind and for a known one without its fields, such as "string"
  // without text.
  corrupted("of kind \"" + kind + "\" lacks what its kind needs, or names no kind");
}

CodedEvent codedEvent(const ApplicationServices::CGEvent& event) {
  CodedEvent coded;
  coded.type = static_cast<std::uint32_t>(event.type());
  coded.flags = event.flags().rawValue;
  coded.location = event.location();
  coded.sourceState = static_cast<std::int32_t>(event.sourceStateID());
  // Both tables are flattened into one list. Each item fills either the integer or the real and
  // leaves the other empty, which tells inputEvent the table it came from.
  for (const auto& [field, value] : event.integerFields()) coded.fields.push_back({field, value, std::nullopt});
  for (const auto& [field, value] : event.doubleFields()) coded.fields.push_back({field, std::nullopt, value});
  coded.extensions = event.extensionRecords();
  coded.systemDefined = event.systemDefinedData();
  return coded;
}

// Starts from a default event and copies the coded parts into it, throwing at the first bad one.
// The type, flags and source state are cast without a range check; the location and the fields are
// checked.
ApplicationServices::CGEvent inputEvent(const CodedEvent& coded) {
  ApplicationServices::CGEvent event;
  event.setType(static_cast<ApplicationServices::CGEventType>(coded.type));
  event.setFlags(ApplicationServices::CGEventFlags{coded.flags});
  if (!std::isfinite(coded.location.x) || !std::isfinite(coded.location.y)) {
    corrupted("of an event's location is not finite");
  }
  event.setLocation(coded.location);
  event.setSourceStateID(static_cast<ApplicationServices::CGEventSourceStateID>(coded.sourceState));
  // The integer and the floating-point fields are two tables: a number may
  // be in each once.
  for (const auto& field : coded.fields) {
    // Equal answers mean that both or neither are present, so this one comparison rejects both
    // cases.
    if (field.integer.has_value() == field.real.has_value()) {
      corrupted("of an event's field " + std::to_string(field.field) + " needs one integer or one real");
    }
    auto name = static_cast<ApplicationServices::CGEventField>(field.field);
    // Asks the event built so far, and only the table this field belongs to. Field 11 may come
    // once as an integer and once as a real, but a second integer for 11 is an error.
    bool taken =
        field.integer ? event.integerFields().contains(field.field) : event.doubleFields().contains(field.field);
    if (taken) corrupted("of an event gives field " + std::to_string(field.field) + " twice");
    if (field.integer) {
      event.setIntegerValueField(name, *field.integer);
    } else {
      event.setDoubleValueField(name, *field.real);
    }
  }
  event.setExtensionRecords(coded.extensions);
  event.setSystemDefinedData(coded.systemDefined);
  return event;
}

}  // namespace SimulatedDesktop

namespace SimulatedDesktop::detail {

void encodePropertyList(tolvane::Encoder& encoder, const CoreFoundation::PropertyList& value) {
  encoder.singleValueContainer().encode(codedValue(value));
}

}  // namespace SimulatedDesktop::detail

namespace CoreFoundation {

// Stands in PropertyList's own namespace, where argument-dependent lookup through the tag can find
// it. The checks of propertyListValue therefore apply to each property list decoded this way.
PropertyList decode(tolvane::Decoder& decoder, tolvane::Tag<PropertyList>) {
  return SimulatedDesktop::propertyListValue(decoder.singleValueContainer().decode<SimulatedDesktop::CodedValue>());
}

}  // namespace CoreFoundation

namespace ApplicationServices {

// Decodes the plain record first and then builds the event from it, so errors in the record's
// shape surface before those in its values.
CGEvent decode(tolvane::Decoder& decoder, tolvane::Tag<CGEvent>) {
  return SimulatedDesktop::inputEvent(decoder.singleValueContainer().decode<SimulatedDesktop::CodedEvent>());
}

}  // namespace ApplicationServices
