#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "SimulatedDesktop/WorldElementDescription.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"

namespace SimulatedDesktop {

// Defined in WorldStep.hpp, which every reader of a seed includes (through
// WorldSeed.hpp): a step may launch an application with a tree of its own.
struct WorldStep;

// A Core Foundation value in a seed's JSON: null, a Boolean, a string, a
// number (an integer when the JSON number is one, else a double), an array,
// or an object with exactly one key:
//   {"point": {"x", "y"}}, {"size": {"width", "height"}},
//   {"rect": {"x", "y", "width", "height"}}, {"range": {"location", "length"}}
//   (the AXValues), or {"dictionary": {…}}.
struct SeedValue {
  CoreFoundation::PropertyList value;
};
SeedValue decode(tolvane::Decoder& decoder, tolvane::Tag<SeedValue>);

struct SeedAction {
  std::string name;
  std::optional<std::string> description;
};
BOOST_DESCRIBE_STRUCT(SeedAction, (), (name, description))

struct SeedParameterizedAnswer {
  SeedValue parameter;
  SeedValue value;
};
BOOST_DESCRIBE_STRUCT(SeedParameterizedAnswer, (), (parameter, value))

// One element of an application's tree, in the compact nested form; the
// application's "tree" is its application element.
// A further type of a text field's copy: its data as UTF-8 text ("text",
// rich text) or Base64 ("base64", bytes); exactly one.
struct SeedCopyType {
  std::string type;
  std::optional<std::string> text;
  std::optional<std::string> base64;
};
BOOST_DESCRIBE_STRUCT(SeedCopyType, (), (type, text, base64))

struct SeedElement {
  std::optional<std::string> role;
  std::optional<ElementBehaviour> behaviour;
  // For a "window" element: the index of its application's window.
  std::optional<std::int64_t> window;
  std::optional<std::map<std::string, SeedValue>> attributes;
  std::optional<std::vector<std::string>> settable;
  std::optional<std::vector<SeedAction>> actions;
  std::optional<std::map<std::string, std::vector<SeedParameterizedAnswer>>> parameterized;
  std::optional<std::vector<std::string>> unsupportedNotifications;
  std::optional<std::vector<SeedElement>> children;
  // A text field's conduct: "pasteRead" ("atOnce", "late" after
  // "pasteReadDelay" seconds, 0 to 60, or "never") and "writes"
  // ("accepted", "ignored", "failed").
  std::optional<std::string> pasteRead;
  std::optional<double> pasteReadDelay;
  std::optional<std::string> writes;
  // Its answer to ⌘C: "copy" ("atOnce", "late" after "copyDelay" seconds,
  // 0 to 60, or "never") and the further types it writes ("copyTypes").
  std::optional<std::string> copy;
  std::optional<double> copyDelay;
  std::optional<std::vector<SeedCopyType>> copyTypes;
  // A button's or menu item's scripted effect: world steps carried out when
  // it is pressed (no "wait"; "self" is the application itself).
  std::optional<std::vector<WorldStep>> onPress;
  // The application's focused element ("AXFocusedUIElement" of its
  // application element); one at most, never the application element.
  std::optional<bool> focused;
};
BOOST_DESCRIBE_STRUCT(SeedElement, (),
                      (role, behaviour, window, attributes, settable, actions, parameterized, unsupportedNotifications,
                       children, pasteRead, pasteReadDelay, writes, copy, copyDelay, copyTypes, onPress, focused))

constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedValue>) {
  return {"SimulatedDesktop", "SeedValue"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedCopyType>) {
  return {"SimulatedDesktop", "SeedCopyType"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedAction>) {
  return {"SimulatedDesktop", "SeedAction"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedParameterizedAnswer>) {
  return {"SimulatedDesktop", "SeedParameterizedAnswer"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedElement>) {
  return {"SimulatedDesktop", "SeedElement"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<ElementBehaviour>) {
  return {"SimulatedDesktop", "ElementBehaviour"};
}
inline std::optional<ElementBehaviour> fromRawValue(tolvane::Tag<ElementBehaviour>, std::string_view text) {
  return elementBehaviourFromRawValue(text);
}

// Makes the element description of a seed's tree, or says what is wrong
// with it (as `checkElementTree`, plus a window index that is not one of
// the application's `windowCount` windows): `where` is the element's path
// from "tree" ("tree.children[1].window"), `what` the fault.
struct SeedTreeResult {
  std::optional<ElementDescription> tree;
  std::string where;
  std::string what;
};
SeedTreeResult elementTree(const SeedElement& root, std::size_t windowCount);

}  // namespace SimulatedDesktop
