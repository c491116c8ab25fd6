#pragma once

// The texts of the values that messages embed. Included by Message.hpp.

#include <array>
#include <concepts>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Foundation/Date.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URL.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneKit/Values/OrderedDictionary.hpp"
#include "TolvaneLog/Message.hpp"

namespace tolvane::Log {

// The number texts of messages: digits grouped by threes with a space.
std::string messageText(std::int64_t value);
std::string messageText(std::uint64_t value);
std::string messageText(double value);
// "{1440, 900}": numbers in `doubleFormatter`, separated by ", ", in braces.
std::string messageText(const Foundation::CGPoint& point);
std::string messageText(const Foundation::CGSize& size);
std::string messageText(const Foundation::CGRect& rect);
std::string messageText(const Foundation::NSEdgeInsets& insets);
// The time of day in `timeFormatter`.
std::string messageText(Foundation::Date date);
// A file URL's decoded path, or any other URL's absolute text.
std::string messageText(const Foundation::URL& url);
// Bytes read as UTF-8, ill-formed sequences replaced by U+FFFD.
std::string repairedUTF8(std::string_view bytes);

namespace detail {
inline Fragments single(std::string text, std::optional<Mask> mask) {
  Fragments fragments;
  if (auto fragment = Fragment::make(text, mask)) {
    fragments.reserve(1);
    fragments.push_back(std::move(*fragment));
  }
  return fragments;
}

// Joins the elements' fragments with an unmasked ", "; elements that give
// nothing get no separator either.
template <class Range>
Fragments serializeElements(const Range& elements, std::optional<Mask> mask) {
  Fragments result;
  bool wroteElement = false;
  for (const auto& element : elements) {
    Fragments added = serializeForLogMessage(element, mask);
    if (added.empty()) continue;
    if (wroteElement) result.push_back(*Fragment::make(", "));
    result.insert(result.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    wroteElement = true;
  }
  return result;
}
}  // namespace detail

template <>
struct Interpolation<bool> {
  static Fragments serialize(bool value, std::optional<Mask> mask) {
    return detail::single(value ? "true" : "false", mask);
  }
};

// A `char` is one character.
template <>
struct Interpolation<char> {
  static Fragments serialize(char value, std::optional<Mask> mask) {
    return detail::single(std::string(1, value), mask);
  }
};

template <>
struct Interpolation<std::string> {
  static Fragments serialize(const std::string& value, std::optional<Mask> mask) { return detail::single(value, mask); }
};
template <>
struct Interpolation<std::string_view> {
  static Fragments serialize(std::string_view value, std::optional<Mask> mask) {
    return detail::single(std::string(value), mask);
  }
};
// Constant text: its bytes read as UTF-8, repaired.
template <>
struct Interpolation<const char*> {
  static Fragments serialize(const char* value, std::optional<Mask> mask) {
    return detail::single(value == nullptr ? std::string() : repairedUTF8(value), mask);
  }
};

template <class T>
requires(std::signed_integral<T> && !std::same_as<T, char>) struct Interpolation<T> {
  static Fragments serialize(T value, std::optional<Mask> mask) {
    return detail::single(messageText(static_cast<std::int64_t>(value)), mask);
  }
};
template <class T>
requires(std::unsigned_integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
         !std::same_as<T, char16_t> && !std::same_as<T, char32_t>) struct Interpolation<T> {
  static Fragments serialize(T value, std::optional<Mask> mask) {
    return detail::single(messageText(static_cast<std::uint64_t>(value)), mask);
  }
};
template <std::floating_point T>
struct Interpolation<T> {
  static Fragments serialize(T value, std::optional<Mask> mask) {
    return detail::single(messageText(static_cast<double>(value)), mask);
  }
};

template <class T>
requires(std::same_as<T, Foundation::CGPoint> || std::same_as<T, Foundation::CGSize> ||
         std::same_as<T, Foundation::CGRect> || std::same_as<T, Foundation::NSEdgeInsets> ||
         std::same_as<T, Foundation::Date> || std::same_as<T, Foundation::URL>) struct Interpolation<T> {
  static Fragments serialize(const T& value, std::optional<Mask> mask) {
    return detail::single(messageText(value), mask);
  }
};

template <>
struct Interpolation<Foundation::UUID> {
  static Fragments serialize(const Foundation::UUID& value, std::optional<Mask> mask) {
    return detail::single(value.uuidString(), mask);
  }
};

// Arrays and sets: the elements' texts joined with ", ", no brackets; nested
// collections flatten into one list.
template <Interpolable T, class Allocator>
struct Interpolation<std::vector<T, Allocator>> {
  static Fragments serialize(const std::vector<T, Allocator>& value, std::optional<Mask> mask) {
    return detail::serializeElements(value, mask);
  }
};
template <Interpolable T, std::size_t N>
struct Interpolation<std::array<T, N>> {
  static Fragments serialize(const std::array<T, N>& value, std::optional<Mask> mask) {
    return detail::serializeElements(value, mask);
  }
};
template <Interpolable T, class Compare, class Allocator>
struct Interpolation<std::set<T, Compare, Allocator>> {
  static Fragments serialize(const std::set<T, Compare, Allocator>& value, std::optional<Mask> mask) {
    return detail::serializeElements(value, mask);
  }
};
template <Interpolable T, class Hash, class Equal, class Allocator>
struct Interpolation<std::unordered_set<T, Hash, Equal, Allocator>> {
  static Fragments serialize(const std::unordered_set<T, Hash, Equal, Allocator>& value, std::optional<Mask> mask) {
    return detail::serializeElements(value, mask);
  }
};

// The fragments of a dictionary whose keys and values are interpolable, in its
// iteration order: "a: 1,b: 2". Keys are never masked; the mask goes on the
// values. An entry whose key or value gives nothing is skipped. Dictionaries
// are not embedded directly; a call site uses this and appends the result.
template <class Dictionary>
Fragments serializeDictionaryForLogMessage(const Dictionary& dictionary, std::optional<Mask> mask = std::nullopt) {
  Fragments result;
  bool wroteEntry = false;
  for (const auto& [key, value] : dictionary) {
    Fragments keyFragments = serializeForLogMessage(key, std::nullopt);
    Fragments valueFragments = serializeForLogMessage(value, mask);
    if (keyFragments.empty() || valueFragments.empty()) continue;
    if (wroteEntry) result.push_back(*Fragment::make(","));
    result.insert(result.end(), keyFragments.begin(), keyFragments.end());
    result.push_back(*Fragment::make(": "));
    result.insert(result.end(), valueFragments.begin(), valueFragments.end());
    wroteEntry = true;
  }
  return result;
}

}  // namespace tolvane::Log
