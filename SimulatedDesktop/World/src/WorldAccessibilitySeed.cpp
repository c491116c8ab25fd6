/*
 * Turns a seed into the simulated desktop's element tree. Values are decoded first, by decode,
 * which finds a value's kind by trial and calls itself for nested arrays and dictionaries.
 * elementTree then walks the seed's elements with an explicit stack, checks them and fills the
 * matching descriptions, leaving text field settings to conductOf. A bad value throws a decoding
 * error, while a faulty tree comes back as a result with no tree, the path of the faulty place and
 * the reason.
 */
#include "SimulatedDesktop/WorldAccessibilitySeed.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "ApplicationServices/AXValue.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneKit/Coding/Decoder.hpp"

namespace SimulatedDesktop {

namespace {

namespace AS = ApplicationServices;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;

[[noreturn]] void corrupt(const std::vector<tolvane::CodingKey>& path, std::string what) {
  throw tolvane::DecodingError::dataCorrupted({path, std::move(what), {}});
}

PropertyList decodeObject(tolvane::KeyedDecodingContainer& container) {
  auto keys = container.allKeys();
  // No key or several keys leave kind empty, and the test below refuses it with the same error as
  // an unknown name. So an object with both "point" and "size" is rejected rather than read as its
  // first key.
  const std::string kind = keys.size() == 1 ? keys.front() : std::string();
  if (kind != "dictionary" && kind != "point" && kind != "size" && kind != "rect" && kind != "range") {
    corrupt(container.codingPath(), "an object value has one key: point, size, rect, range or dictionary");
  }
  if (kind == "dictionary") {
    auto entries = container.decode<std::map<std::string, SeedValue>>(kind);
    PropertyList::Dictionary dictionary;
    for (auto& [key, value] : entries) dictionary.emplace(key, std::move(value.value));
    return dictionary;
  }
  auto fields = container.nestedContainer(kind);
  if (kind == "point") {
    Foundation::CGPoint point{fields.decode<double>("x"), fields.decode<double>("y")};
    // The constant tells which struct the pointer leads to, so the two have to change together.
    // {"point": {"x": 10, "y": 20}} arrives here as a CGPoint of 10 and 20.
    return *AS::AXValueCreate(AS::kAXValueTypeCGPoint, &point);
  }
  if (kind == "size") {
    Foundation::CGSize size{fields.decode<double>("width"), fields.decode<double>("height")};
    return *AS::AXValueCreate(AS::kAXValueTypeCGSize, &size);
  }
  if (kind == "rect") {
    Foundation::CGRect rect{{fields.decode<double>("x"), fields.decode<double>("y")},
                            {fields.decode<double>("width"), fields.decode<double>("height")}};
    return *AS::AXValueCreate(AS::kAXValueTypeCGRect, &rect);
  }
  // A range: integers only; the JSON coder refuses a fraction or an
  // out-of-range number for a 64-bit integer.
  Foundation::CFRange range{fields.decode<std::int64_t>("location"), fields.decode<std::int64_t>("length")};
  return *AS::AXValueCreate(AS::kAXValueTypeCFRange, &range);
}

}  // namespace

SeedValue decode(tolvane::Decoder& decoder, tolvane::Tag<SeedValue>) {
  // Each kind is tried by asking for its container; a failed ask leaves the
  // level as it was.
  if (seedLevelIsObject(decoder)) {
    auto container = decoder.container();
    return {decodeObject(container)};
  }
  // This first ask is only a probe. The elements are read outside the try block, so an error
  // inside one reaches the caller instead of being taken to mean that the value is no array.
  bool isArray = true;
  try {
    (void)decoder.unkeyedContainer();
  } catch (const tolvane::DecodingError&) {
    isArray = false;
  }
  if (isArray) {
    auto container = decoder.unkeyedContainer();
    PropertyList::Array array;
    while (!container.isAtEnd()) array.push_back(container.decode<SeedValue>().value);
    return {std::move(array)};
  }
  auto& single = decoder.singleValueContainer();
  if (single.decodeNil()) return {PropertyList(CoreFoundation::Null{})};
  try {
    return {PropertyList(single.decode(tolvane::Tag<bool>{}))};
  } catch (const tolvane::DecodingError&) {
  }
  try {
    return {PropertyList(single.decode(tolvane::Tag<std::string>{}))};
  } catch (const tolvane::DecodingError&) {
  }
  // The order of the number kinds matters: 5 stays a signed integer, 9223372036854775808 fails
  // here and becomes unsigned, and 1.5 falls through both to the double. Trying double first would
  // lose digits of integers above 2^53.
  try {
    return {PropertyList(Number::int64(single.decode(tolvane::Tag<long long>{})))};
  } catch (const tolvane::DecodingError&) {
  }
  // Integers above the signed range keep their value too.
  try {
    return {PropertyList(Number::uint64(single.decode(tolvane::Tag<unsigned long long>{})))};
  } catch (const tolvane::DecodingError&) {
  }
  // The last kind is tried without a catch, so a value that fits nothing ends in its decoding
  // error.
  return {PropertyList(Number::float64(single.decode(tolvane::Tag<double>{})))};
}

namespace {

// The longest a seeded text field waits before it reads a paste or copies.
constexpr double kMaximumPasteReadDelay = 60;
// The type every copy of a text field writes.
constexpr std::string_view kSeedPlainTextType = "public.utf8-plain-text";

// Reads a text field's conduct into `element`; the faulty field and what is
// wrong, or nothing.
std::optional<std::pair<std::string, std::string>> conductOf(const SeedElement& seed, ElementDescription& element) {
  // With no conduct field the element keeps its defaults, whatever its behaviour. After a fault
  // further down it may be half filled; elementTree then drops the whole tree.
  if (!seed.pasteRead && !seed.pasteReadDelay && !seed.writes && !seed.copy && !seed.copyDelay && !seed.copyTypes) {
    return std::nullopt;
  }
  if (element.behaviour != ElementBehaviour::textField) {
    // Names the first field present in this order: a button with both writes and copyDelay is
    // faulted at .writes.
    return std::pair{std::string(seed.pasteRead        ? ".pasteRead"
                                 : seed.writes         ? ".writes"
                                 : seed.pasteReadDelay ? ".pasteReadDelay"
                                 : seed.copy           ? ".copy"
                                 : seed.copyDelay      ? ".copyDelay"
                                                       : ".copyTypes"),
                     std::string("only a text field has a conduct")};
  }
  auto& conduct = element.conduct;
  if (seed.pasteRead) {
    if (*seed.pasteRead == "atOnce") {
      conduct.pasteRead = TextFieldConduct::PasteRead::atOnce;
    } else if (*seed.pasteRead == "late") {
      conduct.pasteRead = TextFieldConduct::PasteRead::late;
    } else if (*seed.pasteRead == "never") {
      conduct.pasteRead = TextFieldConduct::PasteRead::never;
    } else {
      return std::pair{std::string(".pasteRead"), std::string("not \"atOnce\", \"late\" or \"never\"")};
    }
  }
  if (seed.pasteReadDelay) {
    double seconds = *seed.pasteReadDelay;
    // The finite test is needed beside the range: NaN compares false with both limits and would
    // slip past them. Both 0 and 60 are allowed.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaximumPasteReadDelay) {
      return std::pair{std::string(".pasteReadDelay"), std::string("not a number of seconds from 0 to 60")};
    }
    // Relies on pasteRead having been read above. When the seed leaves it out, the conduct's
    // default decides whether a delay is accepted.
    if (conduct.pasteRead != TextFieldConduct::PasteRead::late) {
      return std::pair{std::string(".pasteReadDelay"), std::string("only a field that reads late waits")};
    }
    // Rounds to the nearest nanosecond, so 1.5 seconds become 1500000000. The limit of 60 seconds
    // gives 60000000000, well inside 64 bits.
    conduct.pasteReadDelay = std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
  }
  if (seed.writes) {
    if (*seed.writes == "accepted") {
      conduct.writes = TextFieldConduct::Writes::accepted;
    } else if (*seed.writes == "ignored") {
      conduct.writes = TextFieldConduct::Writes::ignored;
    } else if (*seed.writes == "failed") {
      conduct.writes = TextFieldConduct::Writes::failed;
    } else {
      return std::pair{std::string(".writes"), std::string("not \"accepted\", \"ignored\" or \"failed\"")};
    }
  }
  if (seed.copy) {
    if (*seed.copy == "atOnce") {
      conduct.copy = TextFieldConduct::Copy::atOnce;
    } else if (*seed.copy == "late") {
      conduct.copy = TextFieldConduct::Copy::late;
    } else if (*seed.copy == "never") {
      conduct.copy = TextFieldConduct::Copy::never;
    } else {
      return std::pair{std::string(".copy"), std::string("not \"atOnce\", \"late\" or \"never\"")};
    }
  }
  if (seed.copyDelay) {
    double seconds = *seed.copyDelay;
    // The copy wait shares the paste read's limit, so a change to that constant affects both, and
    // both messages spell out the 60.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaximumPasteReadDelay) {
      return std::pair{std::string(".copyDelay"), std::string("not a number of seconds from 0 to 60")};
    }
    if (conduct.copy != TextFieldConduct::Copy::late) {
      return std::pair{std::string(".copyDelay"), std::string("only a field that copies late waits")};
    }
    conduct.copyDelay = std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
  }
  const auto copyTypes = seed.copyTypes.value_or(std::vector<SeedCopyType>{});
  for (std::size_t index = 0; index < copyTypes.size(); ++index) {
    const auto& type = copyTypes[index];
    std::string where = ".copyTypes[" + std::to_string(index) + "]";
    if (type.type.empty() || type.type == kSeedPlainTextType) {
      return std::pair{where + ".type", std::string("empty or the plain text the copy writes anyway")};
    }
    if (type.text.has_value() == type.base64.has_value()) {
      return std::pair{where, std::string("exactly one of \"text\" and \"base64\"")};
    }
    // Only Base64 can fail to decode; text is wrapped in an optional so that both branches have
    // one type.
    std::optional<Foundation::Data> data = type.text ? std::optional(Foundation::Data::fromString(*type.text))
                                                     : Foundation::Data::fromBase64(*type.base64);
    if (!data) return std::pair{where + ".base64", std::string("not Base64")};
    conduct.copyTypes.push_back(TextFieldConduct::CopyType{type.type, std::move(*data)});
  }
  return std::nullopt;
}

}  // namespace

SeedTreeResult elementTree(const SeedElement& root, std::size_t windowCount) {
  // Iterative and bounded: the depth is checked before a level is added.
  struct Entry {
    const SeedElement* seed;
    ElementDescription* target;
    std::size_t depth;
    std::string where;
  };
  ElementDescription tree;
  std::vector<Entry> stack{{&root, &tree, 1, "tree"}};
  std::size_t count = 0;
  bool hasFocused = false;
  while (!stack.empty()) {
    // Taken out by value, since pushing children below can move the stack's storage and would
    // leave a reference to the entry dangling.
    auto entry = std::move(stack.back());
    stack.pop_back();
    // The root has depth 1. An element exactly at the limit is accepted; one a level deeper is
    // refused before its own children are queued.
    if (entry.depth > kMaximumElementDepth) return {std::nullopt, entry.where, "deeper than 256 levels"};
    if (++count > kMaximumElementCount) return {std::nullopt, entry.where, "more than 100000 elements"};
    const auto& seed = *entry.seed;
    auto& element = *entry.target;
    element.role = seed.role.value_or("");
    element.behaviour = seed.behaviour.value_or(ElementBehaviour::none);
    if (seed.window) {
      if (*seed.window < 0 || static_cast<std::uint64_t>(*seed.window) >= windowCount) {
        return {std::nullopt, entry.where + ".window", "the application has no window with that index"};
      }
      element.window = static_cast<std::size_t>(*seed.window);
    }
    // Fails both ways: a window element without an index, and an index on an element of another
    // behaviour.
    if ((element.behaviour == ElementBehaviour::window) != element.window.has_value()) {
      return {std::nullopt, entry.where, "a window element, and only one, names its window"};
    }
    // Has to come after the behaviour is set, which conductOf tests. Its path is relative, so the
    // full one reads like tree.children[0].copyTypes[1].type.
    if (auto fault = conductOf(seed, element)) return {std::nullopt, entry.where + fault->first, fault->second};
    if (seed.focused.value_or(false)) {
      if (entry.depth == 1)
        return {std::nullopt, entry.where + ".focused", "the application element is not its own focus"};
      // The flag spans the whole tree. Because the last child is visited first, two focused
      // siblings 0 and 1 are reported at children[0].focused, the second one met.
      if (hasFocused) return {std::nullopt, entry.where + ".focused", "more than one focused element"};
      hasFocused = true;
      element.focused = true;
    }
    for (const auto& [name, value] : seed.attributes.value_or(std::map<std::string, SeedValue>{})) {
      element.attributes.emplace(name, value.value);
    }
    for (const auto& name : seed.settable.value_or(std::vector<std::string>{})) element.settable.insert(name);
    for (const auto& action : seed.actions.value_or(std::vector<SeedAction>{})) {
      element.actions.push_back({action.name, action.description});
    }
    if (seed.parameterized) {
      for (const auto& [name, answers] : *seed.parameterized) {
        // Indexing creates the entry even for an empty list of answers, so the attribute name is
        // still recorded.
        auto& table = element.parameterized[name];
        for (const auto& answer : answers) table.push_back({answer.parameter.value, answer.value.value});
      }
    }
    for (const auto& name : seed.unsupportedNotifications.value_or(std::vector<std::string>{})) {
      element.unsupportedNotifications.insert(name);
    }
    if (seed.onPress) {
      if (element.behaviour != ElementBehaviour::button && element.behaviour != ElementBehaviour::menuItem) {
        return {std::nullopt, entry.where + ".onPress", "only a button or a menu item is pressed"};
      }
      for (std::size_t index = 0; index < seed.onPress->size(); ++index) {
        if ((*seed.onPress)[index].kind() == WorldStepKind::wait) {
          return {std::nullopt, entry.where + ".onPress[" + std::to_string(index) + "]", "a press does not wait"};
        }
      }
      // Copies of the description share one unchangeable list of steps, copied from the seed. An
      // empty onPress still sets the pointer, unlike an absent one.
      element.pressSteps = std::make_shared<const std::vector<WorldStep>>(*seed.onPress);
    }
    if (seed.children) {
      // Sized first: the stack keeps pointers to the children.
      element.children.resize(seed.children->size());
      // Each child is written to the slot of its own index, so the reversed visiting order does
      // not change the order of children in the tree.
      for (std::size_t index = 0; index < seed.children->size(); ++index) {
        stack.push_back({&(*seed.children)[index], &element.children[index], entry.depth + 1,
                         entry.where + ".children[" + std::to_string(index) + "]"});
      }
    }
  }
  return {std::move(tree), {}, {}};
}

}  // namespace SimulatedDesktop
