#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <ranges>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolvane {

// The three collection builders: assemble an array, a dictionary or a set
// from a list of parts. Each part is a single element, an optional element
// (skipped when missing) or a sequence of elements; conditionals and loops
// are written by the caller and handed in as optional or nested components.
// The usual entry point is `build(parts...)`:
//
//   auto names = ArrayBuilder<std::string>::build("a", maybeName, moreNames);
//
// Key conflicts always keep the later value; nothing here fails.
namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace detail

template <class Element>
struct ArrayBuilder {
  using Component = std::vector<Element>;

  // The components concatenated in order.
  template <class... Components>
  static Component buildBlock(Components... components) {
    Component result;
    result.reserve((std::size_t{0} + ... + components.size()));
    (appendAll(result, components), ...);
    return result;
  }

  // The components of a loop, concatenated in order.
  static Component buildArray(std::vector<Component> components) {
    Component result;
    for (auto& component : components) appendAll(result, component);
    return result;
  }

  static Component buildOptional(std::optional<Component> component) {
    return component ? std::move(*component) : Component{};
  }
  static Component buildEitherFirst(Component component) { return component; }
  static Component buildEitherSecond(Component component) { return component; }

  // One element, an optional element or a sequence of elements.
  template <class Part>
  static Component buildExpression(Part&& part) {
    using P = std::remove_cvref_t<Part>;
    if constexpr (std::is_convertible_v<Part&&, Element>) {
      Component result;
      result.emplace_back(std::forward<Part>(part));
      return result;
    } else if constexpr (detail::IsOptional<P>::value) {
      Component result;
      if (part) result.emplace_back(*std::forward<Part>(part));
      return result;
    } else {
      static_assert(std::ranges::input_range<P>, "a part is an element, an optional element or a sequence");
      return Component(std::ranges::begin(part), std::ranges::end(part));
    }
  }

  // Builds the array from its parts, each through `buildExpression`.
  template <class... Parts>
  static Component build(Parts&&... parts) {
    return buildBlock(buildExpression(std::forward<Parts>(parts))...);
  }

 private:
  // Element by element: GCC 12 at -O3 warns falsely about the range insert.
  static void appendAll(Component& into, Component& from) {
    for (auto& element : from) into.push_back(std::move(element));
  }
};

template <class Key, class Value>
struct DictBuilder {
  using Component = std::unordered_map<Key, Value>;

  // The components merged in order; the last value of a key wins.
  template <class... Components>
  static Component buildBlock(Components... components) {
    Component result;
    (merge(result, std::move(components)), ...);
    return result;
  }

  static Component buildArray(std::vector<Component> components) {
    Component result;
    for (auto& component : components) merge(result, std::move(component));
    return result;
  }

  static Component buildOptional(std::optional<Component> component) {
    return component ? std::move(*component) : Component{};
  }
  static Component buildEitherFirst(Component component) { return component; }
  static Component buildEitherSecond(Component component) { return component; }

  // A (key, value) pair, a (key, optional value) pair (no entry when the
  // value is missing) or a sequence of pairs (a later pair replaces an
  // earlier one with the same key).
  template <class Part>
  static Component buildExpression(Part&& part) {
    using P = std::remove_cvref_t<Part>;
    Component result;
    if constexpr (requires {
                    part.first;
                    part.second;
                  }) {
      using Second = std::remove_cvref_t<decltype(part.second)>;
      if constexpr (detail::IsOptional<Second>::value && !std::is_same_v<Second, Value>) {
        if (part.second)
          result.insert_or_assign(Key(std::forward<Part>(part).first), Value(*std::forward<Part>(part).second));
      } else {
        result.insert_or_assign(Key(std::forward<Part>(part).first), Value(std::forward<Part>(part).second));
      }
    } else {
      static_assert(std::ranges::input_range<P>, "a part is a pair or a sequence of pairs");
      for (auto&& [key, value] : part) result.insert_or_assign(Key(key), Value(value));
    }
    return result;
  }

  template <class... Parts>
  static Component build(Parts&&... parts) {
    return buildBlock(buildExpression(std::forward<Parts>(parts))...);
  }

 private:
  static void merge(Component& into, Component from) {
    for (auto& [key, value] : from) into.insert_or_assign(key, std::move(value));
  }
};

template <class Element>
struct SetBuilder {
  using Component = std::unordered_set<Element>;

  // The union of the components.
  template <class... Components>
  static Component buildBlock(const Components&... components) {
    Component result;
    (result.insert(components.begin(), components.end()), ...);
    return result;
  }

  static Component buildArray(std::vector<Component> components) {
    Component result;
    for (auto& component : components) result.insert(component.begin(), component.end());
    return result;
  }

  static Component buildOptional(std::optional<Component> component) {
    return component ? std::move(*component) : Component{};
  }
  static Component buildEitherFirst(Component component) { return component; }
  static Component buildEitherSecond(Component component) { return component; }

  // One element, an optional element or a sequence of elements.
  template <class Part>
  static Component buildExpression(Part&& part) {
    using P = std::remove_cvref_t<Part>;
    Component result;
    if constexpr (std::is_convertible_v<Part&&, Element>) {
      result.emplace(std::forward<Part>(part));
    } else if constexpr (detail::IsOptional<P>::value) {
      if (part) result.emplace(*std::forward<Part>(part));
    } else {
      static_assert(std::ranges::input_range<P>, "a part is an element, an optional element or a sequence");
      result.insert(std::ranges::begin(part), std::ranges::end(part));
    }
    return result;
  }

  template <class... Parts>
  static Component build(Parts&&... parts) {
    return buildBlock(buildExpression(std::forward<Parts>(parts))...);
  }
};

}  // namespace tolvane
