#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/Date.hpp"
#include "Foundation/NSAppleEventDescriptor.hpp"
#include "Foundation/URL.hpp"

namespace tolvane::AppleScript {

using Descriptor = Foundation::NSAppleEventDescriptor;

// How a type travels as an Apple event descriptor: a specialisation gives
// `serializeForAppleScript` (a value in, a new descriptor out: the type is
// an `Input`) and `deserializeFromAppleScript` (a descriptor in, a value or
// nothing out: the type is an `Output`). Open to other types: specialise
// it. All are synchronous and have no side effects.
template <class T>
struct Codec;

// A type usable as a handler argument.
template <class T>
concept Input = requires(const T& value) {
  { Codec<T>::serializeForAppleScript(value) } -> std::same_as<Descriptor>;
};

// A type usable as a run's result.
template <class T>
concept Output = requires(const Descriptor& descriptor) {
  { Codec<T>::deserializeFromAppleScript(descriptor) } -> std::same_as<std::optional<T>>;
};

// Bool: a Boolean descriptor; read with the Boolean coercion (never
// nothing: a descriptor that is no Boolean gives the coercion's value).
template <>
struct Codec<bool> {
  static Descriptor serializeForAppleScript(bool value);
  static std::optional<bool> deserializeFromAppleScript(const Descriptor& descriptor);
};

// Int (64 bits): a 32-bit integer descriptor. A value outside the 32-bit
// range is refused with `AppleScript::Error::invalidArgument`, never
// narrowed. Read as the 32-bit value, sign-extended; never nothing.
template <>
struct Codec<std::int64_t> {
  static Descriptor serializeForAppleScript(std::int64_t value);
  static std::optional<std::int64_t> deserializeFromAppleScript(const Descriptor& descriptor);
};

// Int32: a 32-bit integer descriptor; never nothing.
template <>
struct Codec<std::int32_t> {
  static Descriptor serializeForAppleScript(std::int32_t value);
  static std::optional<std::int32_t> deserializeFromAppleScript(const Descriptor& descriptor);
};

// Float (32 bits): carried as a double, widened exactly on the way out and
// rounded to the nearest float on the way in. A finite double beyond the
// float range gives nothing (a decoding error, never infinity or a clamp);
// infinities and NaN pass as they are.
template <>
struct Codec<float> {
  static Descriptor serializeForAppleScript(float value);
  static std::optional<float> deserializeFromAppleScript(const Descriptor& descriptor);
};

// Double: a double descriptor; never nothing.
template <>
struct Codec<double> {
  static Descriptor serializeForAppleScript(double value);
  static std::optional<double> deserializeFromAppleScript(const Descriptor& descriptor);
};

// String: a text descriptor; nothing when the descriptor has no text value.
template <>
struct Codec<std::string> {
  static Descriptor serializeForAppleScript(const std::string& value);
  static std::optional<std::string> deserializeFromAppleScript(const Descriptor& descriptor);
};

// URL (a file URL): a file URL descriptor; nothing when the descriptor has
// no file URL value.
template <>
struct Codec<Foundation::URL> {
  static Descriptor serializeForAppleScript(const Foundation::URL& value);
  static std::optional<Foundation::URL> deserializeFromAppleScript(const Descriptor& descriptor);
};

// Date: a date descriptor; nothing when the descriptor has no date value.
template <>
struct Codec<Foundation::Date> {
  static Descriptor serializeForAppleScript(const Foundation::Date& value);
  static std::optional<Foundation::Date> deserializeFromAppleScript(const Descriptor& descriptor);
};

// The result type of a run whose caller wants no result ("Resut" is the
// system's spelling): an output only, which ignores the descriptor and so
// never fails.
struct EmptyResut {
  bool operator==(const EmptyResut&) const = default;
};

template <>
struct Codec<EmptyResut> {
  static std::optional<EmptyResut> deserializeFromAppleScript(const Descriptor&) { return EmptyResut{}; }
};

}  // namespace tolvane::AppleScript
