#pragma once

#include <cmath>
#include <cstddef>
#include <iterator>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>
#include <vector>

#include "Foundation/FatalError.hpp"

namespace tolvane {

// Returns nothing when `collection` is empty, the collection itself otherwise.
template <class Collection>
std::optional<std::remove_cvref_t<Collection>> nilOnEmpty(Collection&& collection) {
  if (std::ranges::empty(collection)) return std::nullopt;
  return std::forward<Collection>(collection);
}

// Returns the last `count` elements as a view into `collection`: all of them
// when `count` is larger than the size, none when it is zero or below.
template <std::ranges::forward_range Collection>
auto last(Collection& collection, std::ptrdiff_t count) {
  auto size = static_cast<std::ptrdiff_t>(std::ranges::distance(collection));
  std::ptrdiff_t drop = count <= 0 ? size : (count >= size ? 0 : size - count);
  return std::ranges::subrange(std::ranges::next(std::ranges::begin(collection), drop), std::ranges::end(collection));
}
// A view into a temporary would dangle.
template <std::ranges::forward_range Collection>
void last(const Collection&& collection, std::ptrdiff_t count) = delete;

// Returns the element at `index` when the index is within the collection
// (at or after the start, before the end), nothing otherwise.
template <std::ranges::random_access_range Collection>
auto elementAt(const Collection& collection, std::ptrdiff_t index)
    -> std::optional<std::ranges::range_value_t<Collection>> {
  if (index < 0 || index >= static_cast<std::ptrdiff_t>(std::ranges::size(collection))) return std::nullopt;
  return *(std::ranges::begin(collection) + index);
}

// Divides `collection` into consecutive chunks of one size: the count divided
// by `chunks` in single precision, rounded up, and raised to `minPerChunk`
// when one is given and the size is smaller. The last chunk is shorter when
// the count is not a multiple of the size; there may be fewer chunks than
// asked for, and an empty collection gives none. `chunks` below 1 stops the
// process (callers pass the processor count). The chunks are views into
// `collection`.
template <std::ranges::forward_range Collection>
auto chunked(Collection& collection, int chunks, std::optional<int> minPerChunk = std::nullopt) {
  using Chunk = decltype(std::ranges::subrange(std::ranges::begin(collection), std::ranges::begin(collection)));
  if (chunks < 1) Foundation::fatalError("chunked(in:) needs at least one chunk");
  std::vector<Chunk> result;
  auto count = static_cast<std::ptrdiff_t>(std::ranges::distance(collection));
  if (count == 0) return result;
  // Computed in Float, as the platform does; a quotient that rounds up to
  // 2^63 is beyond the integer and stands for the whole collection.
  const float quotient = std::ceil(static_cast<float>(count) / static_cast<float>(chunks));
  auto size = quotient < 0x1p63f ? static_cast<std::ptrdiff_t>(quotient) : count;
  if (minPerChunk && size < *minPerChunk) size = *minPerChunk;
  if (size < 1) size = 1;
  auto end = std::ranges::end(collection);
  for (auto start = std::ranges::begin(collection); start != end;) {
    auto stop = std::ranges::next(start, size, end);
    result.emplace_back(start, stop);
    start = stop;
  }
  return result;
}
template <std::ranges::forward_range Collection>
void chunked(const Collection&& collection, int chunks, std::optional<int> minPerChunk = std::nullopt) = delete;

// Removes and returns the first element, or returns nothing when empty.
template <class Collection>
auto popFirst(Collection& collection) -> std::optional<typename Collection::value_type> {
  if (collection.empty()) return std::nullopt;
  std::optional<typename Collection::value_type> first(std::move(*collection.begin()));
  collection.erase(collection.begin());
  return first;
}

// `+=`: appends one element to a sequence, or inserts it into a set (no
// change when a set holds it already).
template <class Collection, class Element>
void append(Collection& collection, Element&& element) {
  if constexpr (requires { collection.push_back(std::forward<Element>(element)); }) {
    collection.push_back(std::forward<Element>(element));
  } else {
    collection.insert(std::forward<Element>(element));
  }
}

// `+`: returns a copy of `collection` with `element` appended.
template <class Collection, class Element>
std::remove_cvref_t<Collection> appending(Collection&& collection, Element&& element) {
  std::remove_cvref_t<Collection> result(std::forward<Collection>(collection));
  append(result, std::forward<Element>(element));
  return result;
}

// Walks `sequence` in order, transforming each element; skips absent
// results and returns the first present result that `predicate` accepts,
// without transforming further elements. Returns nothing at the end. An
// exception from either closure ends the walk and passes on.
template <std::ranges::input_range Sequence, class Transform, class Predicate>
auto firstNonNil(Sequence&& sequence, Transform&& transform, Predicate&& predicate)
    -> std::invoke_result_t<Transform&, std::ranges::range_reference_t<Sequence>> {
  for (auto&& element : sequence) {
    auto result = transform(element);
    if (result && predicate(*result)) return result;
  }
  return std::nullopt;
}

}  // namespace tolvane
