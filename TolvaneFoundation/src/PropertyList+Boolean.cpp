#include "TolvaneFoundation/PropertyList+Boolean.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <string>

#include "CoreFoundation/CFTypeID.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane {

namespace {

using CoreFoundation::PropertyList;

bool numberIsTrue(const CoreFoundation::Number& number) {
  struct Visitor {
    bool operator()(std::int64_t value) const { return value != 0; }
    bool operator()(std::uint64_t value) const { return value != 0; }
    // Truncated toward zero, as the integer value the number reports: only
    // a magnitude of at least one is true. NaN has no integer value.
    bool operator()(double value) const { return !std::isnan(value) && std::fabs(value) >= 1.0; }
  };
  return std::visit(Visitor{}, number.value);
}

bool textValue(const std::string& text, const CodingPath& codingPath) {
  auto parts = characters(text);
  std::string prefix;
  for (std::size_t i = 0; i < parts.size() && i < 5; ++i) prefix.append(parts[i]);
  std::string lowered;
  icu::UnicodeString::fromUTF8(prefix).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
  if (lowered == "true" || lowered == "yes" || lowered == "1") return true;
  if (lowered == "false" || lowered == "no" || lowered == "0") return false;
  throw DecodingError::dataCorrupted(
      {codingPath,
       "A CFString was received but its value is a non supported boolean literal. Value received: '" + text + "'",
       nullptr});
}

}  // namespace

TypeNameInfo propertyListTypeName(const PropertyList& object) {
  struct Visitor {
    TypeNameInfo operator()(const CoreFoundation::Null&) const { return typeNameInfo<CoreFoundation::Null>(); }
    TypeNameInfo operator()(const std::string&) const { return typeNameInfo<std::string>(); }
    TypeNameInfo operator()(const CoreFoundation::Number&) const { return {"NSNumber", "Foundation.NSNumber"}; }
    TypeNameInfo operator()(bool) const { return typeNameInfo<bool>(); }
    TypeNameInfo operator()(const Foundation::Date&) const { return typeNameInfo<Foundation::Date>(); }
    TypeNameInfo operator()(const Foundation::Data&) const { return typeNameInfo<Foundation::Data>(); }
    TypeNameInfo operator()(const PropertyList::Array&) const { return unkeyedContainerTypeName(); }
    TypeNameInfo operator()(const PropertyList::Dictionary&) const { return keyedContainerTypeName(); }
    TypeNameInfo operator()(const Foundation::URL&) const { return typeNameInfo<Foundation::URL>(); }
    TypeNameInfo operator()(const CoreFoundation::TypedObject& object) const {
      std::string name = CoreFoundation::CFCopyTypeIDDescription(object.typeID());
      return {name, name};
    }
  };
  return std::visit(Visitor{}, object.storage);
}

bool decodePropertyListBoolean(const PropertyList& object, const CodingPath& codingPath) {
  if (const auto* flag = object.get<bool>()) return *flag;
  if (const auto* number = object.get<CoreFoundation::Number>()) return numberIsTrue(*number);
  if (const auto* text = object.get<std::string>()) return textValue(*text, codingPath);
  throw DecodingError::typeMismatch(
      propertyListTypeName(object),
      {codingPath,
       fmt::format("A CFBoolean, CFNumber, or CFString was expected. CFTypeID received: {}",
                   CoreFoundation::CFGetTypeID(object)),
       nullptr});
}

}  // namespace tolvane
