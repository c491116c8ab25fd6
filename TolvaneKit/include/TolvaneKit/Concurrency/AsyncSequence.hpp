#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// An asynchronous sequence: `makeAsyncIterator()` gives an iterator whose
// `next()` returns an `Async<std::optional<Element>>`: an element, nothing
// at the end, or an error thrown. `AsyncStream`, `AsyncCounter` and the
// operators' results are sequences.
template <class S>
concept AsyncSequence = requires(const S& sequence) {
  sequence.makeAsyncIterator();
  std::declval<decltype(sequence.makeAsyncIterator())&>().next();
};

template <AsyncSequence S>
using AsyncSequenceIterator = decltype(std::declval<const S&>().makeAsyncIterator());

template <AsyncSequence S>
using AsyncSequenceElement =
    typename decltype(std::declval<AsyncSequenceIterator<S>&>().next())::value_type::value_type;

}  // namespace tolvane
