#pragma once

// The typed element operations (templates of `AXUIElement`): reads and
// writes through the value codec, with the platform's result codes mapped to
// `AXUIElement::Error`.

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ApplicationServices/AXUIElement.hpp"
#include "CoreFoundation/CFTypeID.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Notification.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXValueCodec.hpp"

namespace tolvane {

namespace ax_operations {

// Whether an object is absent for a typed read: the null object.
inline bool isNullObject(const CoreFoundation::PropertyList& object) {
  return CoreFoundation::CFGetTypeID(object) == CoreFoundation::CFNullGetTypeID();
}

// Converts a read value, wrapping a conversion failure.
template <class T>
std::optional<T> decodeValue(const std::optional<CoreFoundation::PropertyList>& object, const AXCodingPath& path) {
  if (!object || isNullObject(*object)) return std::nullopt;
  try {
    return deserializeForAX<T>(*object, path);
  } catch (const DecodingError& error) {
    throw AXUIElement::Error::decoding(error);
  }
}

template <class T>
CoreFoundation::PropertyList encodeValue(const std::optional<T>& value) {
  if (!value) return CoreFoundation::PropertyList();
  try {
    return serializeForAX<T>(*value, emptyAXCodingPath());
  } catch (const EncodingError& error) {
    throw AXUIElement::Error::encoding(error);
  }
}

// Reads the copied value, giving nothing for "no value" and throwing the
// other failures.
std::optional<CoreFoundation::PropertyList> copyValue(const AXUIElement& element, const std::string& name);
std::optional<CoreFoundation::PropertyList> copyParameterizedValue(const AXUIElement& element, const std::string& name,
                                                                   const CoreFoundation::PropertyList& parameter);
// The multi-attribute read's platform call: the values, one per name, or
// the error ("Resulted array has unexpected length" for a wrong count).
CoreFoundation::PropertyList::Array copyMultiple(const AXUIElement& element, const std::vector<std::string>& names,
                                                 bool ignoreErrors);

// A place of the multi-attribute read as the single read gives it: a
// failed place throws its error, "no value" gives nothing.
std::optional<CoreFoundation::PropertyList> placeValue(const CoreFoundation::PropertyList& place);

// A value of the multi-attribute read, nothing when it does not convert.
template <class T>
std::optional<T> lenientValue(const CoreFoundation::PropertyList& object, const AXCodingPath& path) {
  if (isNullObject(object)) return std::nullopt;
  try {
    return deserializeForAX<T>(object, path);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

}  // namespace ax_operations

template <class T>
std::optional<T> AXUIElement::attribute(const Attribute<T>& attribute) const {
  return ax_operations::decodeValue<T>(ax_operations::copyValue(*this, attribute.name), emptyAXCodingPath());
}

template <class P, class T>
std::optional<T> AXUIElement::attribute(const ParameterizedAttribute<P, T>& attribute,
                                        const std::type_identity_t<std::optional<P>>& parameter) const {
  auto object = ax_operations::encodeValue<P>(parameter);
  return ax_operations::decodeValue<T>(ax_operations::copyParameterizedValue(*this, attribute.name, object),
                                       emptyAXCodingPath());
}

template <class T>
void AXUIElement::setAttribute(const Attribute<T>& attribute,
                               const std::type_identity_t<std::optional<T>>& value) const {
  setAttribute(std::string_view(attribute.name), ax_operations::encodeValue<T>(value));
}

template <class T>
std::optional<T> AXUIElement::operator[](const Attribute<T>& attribute) const {
  try {
    return this->attribute(attribute);
  } catch (const Error&) {
    return std::nullopt;
  }
}

template <class T>
void AXUIElement::set(const Attribute<T>& attribute, const std::type_identity_t<std::optional<T>>& value) const {
  CoreFoundation::PropertyList object;
  try {
    object = ax_operations::encodeValue<T>(value);
  } catch (const Error&) {
    return;  // The subscript's write never fails.
  }
  ApplicationServices::AXUIElementSetAttributeValueOneWay(reference_, attribute.name, object);
}

template <class T>
std::optional<T> AXUIElement::attributeValue(const Attribute<T>& /*attribute*/,
                                             const CoreFoundation::PropertyList& place) {
  return ax_operations::decodeValue<T>(ax_operations::placeValue(place), emptyAXCodingPath());
}

template <class T, class F>
void AXUIElement::modify(const Attribute<T>& attribute, F&& change) const {
  std::optional<T> value = (*this)[attribute];
  std::forward<F>(change)(value);
  set(attribute, value);
}

template <class A, class B, class... Rest>
std::tuple<std::optional<A>, std::optional<B>, std::optional<Rest>...> AXUIElement::attributes(
    bool ignoreErrors, const Attribute<A>& first, const Attribute<B>& second, const Attribute<Rest>&... rest) const {
  std::vector<std::string> names{first.name, second.name, rest.name...};
  auto values = ax_operations::copyMultiple(*this, names, ignoreErrors);
  // The first two are read with the empty path, each further one with its
  // position.
  auto read = [&values]<class T>(std::size_t index, std::optional<T>* /*type*/) {
    if (index < 2) return ax_operations::lenientValue<T>(values[index], emptyAXCodingPath());
    auto position = static_cast<std::int64_t>(index);
    AXCodingPath path = [position] { return std::vector<CodingKey>{CodingIndex(position).codingKey()}; };
    return ax_operations::lenientValue<T>(values[index], path);
  };
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple<std::optional<A>, std::optional<B>, std::optional<Rest>...>{read(
        I,
        static_cast<std::tuple_element_t<I, std::tuple<std::optional<A>, std::optional<B>, std::optional<Rest>...>>*>(
            nullptr))...};
  }
  (std::make_index_sequence<2 + sizeof...(Rest)>());
}

}  // namespace tolvane
