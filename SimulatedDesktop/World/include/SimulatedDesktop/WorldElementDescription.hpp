#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ApplicationServices/AccessibilityService.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Data.hpp"

namespace SimulatedDesktop {

struct WorldStep;

// An element's number within its process; 0 is the application element.
using ElementID = std::uint64_t;

// The declared behaviours of an element: what it computes beyond its plain
// attributes. An element without one is plain data.
enum class ElementBehaviour : std::uint8_t {
  none,
  // AXValue, AXSelectedTextRange (UTF-16 units) and AXSelectedText read and
  // written, AXNumberOfCharacters, AXStringForRange; writes fire
  // AXValueChanged / AXSelectedTextChanged.
  textField,
  // AXPress, journaled.
  button,
  // AXPress, journaled; AXMenuItemCmdChar/Modifiers are plain attributes.
  menuItem,
  // Bound to one of its application's windows: AXPosition, AXSize and
  // AXTitle are the window's; writing AXPosition or AXSize moves or resizes
  // it (AXMoved / AXResized); AXRaise orders it front. AXMinimized and
  // AXFullScreen are settable (minimising orders the window out, restoring
  // orders it front); AXCloseButton is its first child with the subrole
  // "AXCloseButton", whose AXPress closes the window.
  window,
};

// How a text field takes a paste (⌘V) and writes of its text and selection
// through the accessibility interface: applications differ, and a field
// may read the pasteboard late, never, ignore such writes (they succeed and
// change nothing) or fail them.
struct TextFieldConduct {
  enum class PasteRead : std::uint8_t { atOnce, late, never };
  enum class Writes : std::uint8_t { accepted, ignored, failed };
  // How the field answers ⌘C: it writes its selected text to the general
  // pasteboard at once, late or never.
  using Copy = PasteRead;
  // A further type the field's copy writes beside the plain text (rich
  // text, a web page's custom data).
  struct CopyType {
    std::string type;
    Foundation::Data data;
    bool operator==(const CopyType&) const = default;
  };
  PasteRead pasteRead = PasteRead::atOnce;
  // For `late`: how long after the ⌘V the field reads.
  std::chrono::nanoseconds pasteReadDelay{0};
  Writes writes = Writes::accepted;
  Copy copy = Copy::atOnce;
  // For `late`: how long after the ⌘C the field writes.
  std::chrono::nanoseconds copyDelay{0};
  std::vector<CopyType> copyTypes{};
  bool operator==(const TextFieldConduct&) const = default;
};

// Returns "none", "textField", "button", "menuItem" or "window".
std::string_view rawValue(ElementBehaviour behaviour);
std::optional<ElementBehaviour> elementBehaviourFromRawValue(std::string_view text);

// A call of the accessibility seam as an element's hook sees it.
struct ElementCall {
  // "copyAttributeValue", "setAttributeValue", "isAttributeSettable"
  // (answered by a Boolean value), "copyParameterizedAttributeValue" or
  // "performAction".
  std::string_view call;
  // The attribute or action name.
  std::string_view name;
  // The written value or the parameter (null for a read or an action).
  const CoreFoundation::PropertyList* value = nullptr;
};

// A test's own answer for an odd case: runs on the world's queue before the
// element's behaviour; nothing lets the behaviour answer. It must not ask
// the world synchronously (it runs there).
using ElementHook =
    std::function<std::optional<ApplicationServices::AXAnswer<CoreFoundation::PropertyList>>(const ElementCall& call)>;

// One action of an element, with its description (none: it has none).
struct ElementAction {
  std::string name;
  std::optional<std::string> description;
  bool operator==(const ElementAction&) const = default;
};

// One fixed answer of a parameterized attribute.
struct ParameterizedAnswer {
  CoreFoundation::PropertyList parameter;
  CoreFoundation::PropertyList value;
  bool operator==(const ParameterizedAnswer&) const = default;
};

// What an element is made from: the nested form seeds and tests build trees
// in. The root of an application's tree is its application element.
struct ElementDescription {
  // "AXRole"; empty: the behaviour's role ("AXTextField", "AXButton",
  // "AXMenuItem", "AXWindow"), "AXApplication" for a root, else "AXGroup".
  std::string role = {};
  ElementBehaviour behaviour = ElementBehaviour::none;
  // For `window`: the index of the bound window among its application's
  // windows, in the order they were made.
  std::optional<std::size_t> window = {};
  std::map<std::string, CoreFoundation::PropertyList> attributes = {};
  std::set<std::string> settable = {};
  std::vector<ElementAction> actions = {};
  std::map<std::string, std::vector<ParameterizedAnswer>> parameterized = {};
  // Notification names an observer cannot register on the element.
  std::set<std::string> unsupportedNotifications = {};
  std::vector<ElementDescription> children = {};
  ElementHook hook = {};
  // For a `textField`: how it takes pastes and writes.
  TextFieldConduct conduct = {};
  // What a press of a button or menu item does beyond its journal entry:
  // world steps carried out in order (a seed's "onPress"), unless the
  // element's "AXEnabled" is false. Shared: a step may end the element.
  std::shared_ptr<const std::vector<WorldStep>> pressSteps = {};
  // The application's focused element once the tree is made: its
  // application element's "AXFocusedUIElement" (unless that is described).
  bool focused = false;
};

// Trees are bounded: at most this many levels (the root is level 1) and
// this many elements per application.
inline constexpr std::size_t kMaximumElementDepth = 256;
inline constexpr std::size_t kMaximumElementCount = 100'000;

// Returns what is wrong with a tree (too deep, too large, a window index on
// an element that is not a window or the reverse, an index beyond
// `windowCount`), or nothing.
std::optional<std::string> checkElementTree(const ElementDescription& root, std::size_t windowCount);

}  // namespace SimulatedDesktop
