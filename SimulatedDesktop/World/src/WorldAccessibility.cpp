/*
 * Answers accessibility calls against in-memory element trees, one per application pid, and turns
 * writes into changed text, selections and windows. An attribute read goes through resolve, which
 * yields an error or a pointer into trees_, then through injected attribute errors, the element's
 * hook, values computed from structure or live windows, and at the end the stored attributes.
 * Writes start the same way; the text and window writers end in post, which matches registrations
 * in observers_ and queues handlers on their executors. Text is stored as UTF-8 while ranges count
 * UTF-16 units, so text work converts, edits and converts back. An application needs a tree from
 * installTree before resolve lets its elements answer, and applicationEnded drops that tree again.
 */
#include "SimulatedDesktop/WorldAccessibility.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "ApplicationServices/AXValue.hpp"
#include "Dispatch/RuntimeActivity.hpp"
#include "SimulatedDesktop/WindowServerRules.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace AS = ApplicationServices;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;

namespace {

// --- UTF-16 positions over UTF-8 text ------------------------------------------
// The platform counts text positions in UTF-16 code units; the world keeps
// texts as UTF-8. Bytes that are not UTF-8 count as U+FFFD.

std::u16string toUTF16(std::string_view text) {
  std::u16string units;
  std::size_t index = 0;
  while (index < text.size()) {
    auto byte = static_cast<unsigned char>(text[index]);
    std::uint32_t code = 0xFFFD;
    std::size_t length = 1;
    if (byte < 0x80) {
      code = byte;
    } else {
      // The lead byte tells how many continuation bytes follow. A stray continuation byte (0x80 to
      // 0xBF) or a byte from 0xF8 up gives 0, skips the decoding and counts as one U+FFFD.
      std::size_t more = (byte & 0xE0U) == 0xC0U ? 1 : (byte & 0xF0U) == 0xE0U ? 2 : (byte & 0xF8U) == 0xF0U ? 3 : 0;
      // The last byte needed must lie inside the text. A sequence cut off by the end is not read
      // past it; its bytes are then taken one at a time, each as U+FFFD.
      if (more > 0 && index + more < text.size()) {
        // The shifted mask keeps just the payload bits of the lead byte: 0x1F for one following
        // byte, 0x0F for two, 0x07 for three.
        std::uint32_t value = byte & (0x3FU >> more);
        bool valid = true;
        for (std::size_t k = 1; k <= more; ++k) {
          auto next = static_cast<unsigned char>(text[index + k]);
          if ((next & 0xC0U) != 0x80U) valid = false;
          value = (value << 6U) | (next & 0x3FU);
        }
        // Smallest code point each length may encode, indexed by `more`, so overlong forms are
        // refused. The bytes C0 80 decode to 0, which is below 0x80, and come out as two U+FFFD.
        // The same test refuses encoded surrogates and values above 0x10FFFF.
        static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (valid && value >= kSmallest[more] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
          code = value;
          length = more + 1;
        }
      }
    }
    // Code points past 0xFFFF take two units. U+1F600 less 0x10000 is 0xF600: the upper ten bits
    // give 0x3D and the unit 0xD83D, the lower ten give 0x200 and the unit 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (code >> 10U)));
      units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FFU)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
    // `length` stays 1 unless a whole sequence was accepted, so decoding picks up again at the
    // very next byte after a bad one and the loop moves forward each time.
    index += length;
  }
  return units;
}

// Encodes one code point in one to four bytes; 0xE9 becomes C3 A9. Nothing is checked here, so
// toUTF8 has to replace lone surrogates before it calls.
void appendUTF8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0U | (code >> 6U)));
    out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0U | (code >> 12U)));
    out.push_back(static_cast<char>(0x80U | ((code >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
  } else {
    out.push_back(static_cast<char>(0xF0U | (code >> 18U)));
    out.push_back(static_cast<char>(0x80U | ((code >> 12U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | ((code >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
  }
}

// A lone surrogate (a cut through a pair) becomes U+FFFD.
std::string toUTF8(std::u16string_view units) {
  std::string out;
  for (std::size_t index = 0; index < units.size(); ++index) {
    std::uint32_t unit = units[index];
    if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < units.size() && units[index + 1] >= 0xDC00 &&
        units[index + 1] <= 0xDFFF) {
      // Undoes the split made in toUTF16: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200,
      // which is 0x1F600.
      appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10U) + (units[index + 1] - 0xDC00U));
      // The low half is used up with its partner. Without this step the next round would see it as
      // a lone surrogate and add a U+FFFD.
      ++index;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      appendUTF8(out, 0xFFFD);
    } else {
      appendUTF8(out, unit);
    }
  }
  return out;
}

// The range when it lies within `length` units.
std::optional<std::pair<std::size_t, std::size_t>> within(const Foundation::CFRange& range, std::size_t length) {
  // Negative numbers go first, because the casts below would turn them into huge unsigned ones.
  if (range.location < 0 || range.length < 0) return std::nullopt;
  auto location = static_cast<std::uint64_t>(range.location);
  auto count = static_cast<std::uint64_t>(range.length);
  // The count is compared with what is left after `location`, since adding the two could overflow;
  // the first test keeps the subtraction from wrapping. With a length of 5, {5, 0} (a caret at the
  // end) and {3, 2} pass, and {3, 3} is refused.
  if (location > length || count > length - location) return std::nullopt;
  return std::pair{static_cast<std::size_t>(location), static_cast<std::size_t>(count)};
}

// Wraps a UTF-16 range as the platform's value object. The type constant and the struct behind the
// pointer have to agree, as the pointer itself carries no type.
PropertyList rangeValue(std::size_t location, std::size_t length) {
  Foundation::CFRange range{static_cast<std::int64_t>(location), static_cast<std::int64_t>(length)};
  return *AS::AXValueCreate(AS::kAXValueTypeCFRange, &range);
}

// Unwraps a value object into T, or gives nullopt when the value holds something else. T has to be
// the struct that `type` names, because the content is written straight through the pointer.
template <class T>
std::optional<T> axValueOf(const PropertyList& value, AS::AXValueType type) {
  T content{};
  if (!AS::AXValueGetValue(value, type, &content)) return std::nullopt;
  return content;
}

// What kind of value a write carried, for the journal (never the value).
std::string kindOf(const PropertyList& value) {
  // std::visit has to find a call for each alternative of the storage, so a new kind of value
  // calls for a new line here.
  struct Visitor {
    std::string operator()(const CoreFoundation::Null&) const { return "null"; }
    std::string operator()(const std::string&) const { return "string"; }
    std::string operator()(const Number&) const { return "number"; }
    std::string operator()(bool) const { return "boolean"; }
    std::string operator()(const Foundation::Date&) const { return "date"; }
    std::string operator()(const Foundation::Data&) const { return "data"; }
    std::string operator()(const PropertyList::Array&) const { return "array"; }
    std::string operator()(const PropertyList::Dictionary&) const { return "dictionary"; }
    std::string operator()(const Foundation::URL&) const { return "url"; }
    std::string operator()(const CoreFoundation::TypedObject&) const { return "object"; }
  };
  return std::visit(Visitor{}, value.storage);
}

// Describes a write by kind and size. The length of a string is counted in UTF-8 bytes, not UTF-16
// units, so a lone U+00E9 is logged as 2. Callers emplace "element" and "result" afterwards, and
// emplace keeps an existing key, so those two names must stay unused here.
std::map<std::string, std::string> writeFields(const std::string& attribute, const PropertyList& value) {
  std::map<std::string, std::string> fields{{"attribute", attribute}, {"kind", kindOf(value)}};
  if (const auto* text = value.get<std::string>()) fields.emplace("length", std::to_string(text->size()));
  if (const auto* array = value.get<PropertyList::Array>()) fields.emplace("count", std::to_string(array->size()));
  return fields;
}

std::string defaultRole(const ElementDescription& description, bool root) {
  // A described role wins over everything. The behaviour decides next, so `root` matters just for
  // elements with behaviour none.
  if (!description.role.empty()) return description.role;
  switch (description.behaviour) {
    case ElementBehaviour::textField:
      return "AXTextField";
    case ElementBehaviour::button:
      return "AXButton";
    case ElementBehaviour::menuItem:
      return "AXMenuItem";
    case ElementBehaviour::window:
      return "AXWindow";
    case ElementBehaviour::none:
      break;
  }
  return root ? "AXApplication" : "AXGroup";
}

bool holds(const Foundation::CGRect& frame, Foundation::CGPoint point) {
  // The left and top edges belong to the frame, the right and bottom edges do not, so two frames
  // that share an edge never both hold a point. A frame at (0, 0) of 100 by 50 holds (0, 0) but
  // not (100, 10), and a frame of no width holds nothing.
  return point.x >= frame.origin.x && point.y >= frame.origin.y && point.x < frame.origin.x + frame.size.width &&
         point.y < frame.origin.y + frame.size.height;
}

std::string text(float seconds) { return std::to_string(seconds); }

}  // namespace

std::string_view rawValue(ElementBehaviour behaviour) {
  switch (behaviour) {
    case ElementBehaviour::none:
      return "none";
    case ElementBehaviour::textField:
      return "textField";
    case ElementBehaviour::button:
      return "button";
    case ElementBehaviour::menuItem:
      return "menuItem";
    case ElementBehaviour::window:
      return "window";
  }
  // Reached when the enum carries a number that is none of its enumerators.
  return "none";
}

std::optional<ElementBehaviour> elementBehaviourFromRawValue(std::string_view text) {
  // Reads back what rawValue writes, by exact comparison. A behaviour left out of this list could
  // be written out but not read in again.
  for (auto behaviour : {ElementBehaviour::none, ElementBehaviour::textField, ElementBehaviour::button,
                         ElementBehaviour::menuItem, ElementBehaviour::window}) {
    if (rawValue(behaviour) == text) return behaviour;
  }
  return std::nullopt;
}

// Returns the first fault found as a message, or nullopt for a usable tree. The root counts as
// level 1. `windowCount` bounds the window indexes; the callers in this class pass the largest
// size, which leaves that one test without effect.
std::optional<std::string> checkElementTree(const ElementDescription& root, std::size_t windowCount) {
  // Iterative, so the check itself needs no stack depth of its own.
  struct Entry {
    const ElementDescription* element;
    std::size_t depth;
  };
  std::vector<Entry> stack{{&root, 1}};
  std::size_t count = 0;
  while (!stack.empty()) {
    auto [element, depth] = stack.back();
    stack.pop_back();
    // Tested before the children are pushed, so nothing below the first level past the limit is
    // visited.
    if (depth > kMaximumElementDepth) return "the element tree is deeper than 256 levels";
    // Elements are counted as they leave the stack: exactly the maximum passes, and the walk ends
    // at the first one beyond it.
    if (++count > kMaximumElementCount) return "the element tree has more than 100000 elements";
    bool isWindow = element->behaviour == ElementBehaviour::window;
    // Together the next two tests make `window` set exactly when the behaviour is window.
    if (isWindow && !element->window) return "a window element names no window";
    if (!isWindow && element->window) return "an element that is not a window names a window";
    if (element->window && *element->window >= windowCount) return "a window element names a window it has not";
    for (const auto& child : element->children) stack.push_back({&child, depth + 1});
  }
  return std::nullopt;
}

// Keeps a reference, so the world has to outlive this object.
WorldAccessibility::WorldAccessibility(World& world) : world_(world) {}

// None of the methods here takes a lock. The maps they share rely on calls coming from the queue
// that this checks for.
void WorldAccessibility::checkOnQueue() const { World::Access(world_).checkOnQueue(); }

void WorldAccessibility::record(pid_t pid, const JournalKind& kind, std::map<std::string, std::string> fields) {
  World::Access(world_).record(pid, kind, std::move(fields));
}

// --- Trees ------------------------------------------------------------------------

void WorldAccessibility::addSubtree(pid_t pid, Tree& tree, ElementID id, ElementID parent,
                                    const ElementDescription& description, bool root) {
  // Iterative: a tree may be 256 levels deep.
  struct Entry {
    const ElementDescription* description;
    ElementID id;
    ElementID parent;
    bool root;
  };
  // Depth first, with `parent` and `root` carried along in each entry. Only the first entry can
  // have `root` set; children are always pushed with false.
  std::vector<Entry> stack{{&description, id, parent, root}};
  std::optional<ElementID> focused;
  while (!stack.empty()) {
    auto entry = stack.back();
    stack.pop_back();
    // The last marked element in the order of the walk wins. A mark on the root is passed over, so
    // an application does not become its own focused element.
    if (entry.description->focused && !entry.root) focused = entry.id;
    // Copies what the description gives. Injected errors and the timeout are not part of a
    // description and start at their defaults.
    Element element;
    element.parent = entry.parent;
    element.role = defaultRole(*entry.description, entry.root);
    element.behaviour = entry.description->behaviour;
    element.window = entry.description->window;
    element.attributes = entry.description->attributes;
    element.settable = entry.description->settable;
    element.actions = entry.description->actions;
    element.parameterized = entry.description->parameterized;
    element.unsupportedNotifications = entry.description->unsupportedNotifications;
    element.hook = entry.description->hook;
    element.conduct = entry.description->conduct;
    element.pressSteps = entry.description->pressSteps;
    if (element.behaviour == ElementBehaviour::textField) {
      // A text field needs both entries, as the text methods read them. try_emplace keeps
      // described ones, so a field described with text but no range starts with its caret at 0,
      // not at the end.
      element.attributes.try_emplace(ax::kValue, std::string());
      element.attributes.try_emplace(ax::kSelectedTextRange, rangeValue(0, 0));
    }
    // Children get their numbers in order, so a tree's numbering reads
    // top-down, first child first.
    std::vector<Entry> children;
    for (const auto& child : entry.description->children) {
      // Siblings are numbered together before any of their descendants. For a root with children A
      // and B, where A has a child C, the numbers run A, B, C. These ids have no entry in the map
      // until their own turn on the stack comes.
      ElementID childID = tree.next++;
      element.children.push_back(childID);
      children.push_back({&child, childID, entry.id, false});
    }
    tree.elements[entry.id] = std::move(element);
    // Pushed last to first so that the first child is popped first; the numbering of deeper levels
    // depends on this.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  if (focused) {
    // For a new tree the loop has just stored the application element; for an added subtree it was
    // there before.
    auto application = tree.elements.find(AS::AXUIElementRef::kApplicationElement);
    if (application != tree.elements.end()) {
      // try_emplace lets an existing focus stand, whether described or left by an earlier subtree.
      // Adding a marked element later does not take the focus away.
      application->second.attributes.try_emplace(ax::kFocusedUIElement, AS::elementObject({pid, *focused}));
    }
  }
}

// The journaling form of installTree. Indexing trees_ below finds the tree just stored, because
// installTree throws when it stores none.
void WorldAccessibility::setTree(pid_t pid, const ElementDescription& root) {
  installTree(pid, root);
  record(pid, journal::kAxSetTree, {{"elements", std::to_string(trees_[pid].elements.size())}});
}

// Replaces the whole tree of a running application without a journal entry. The new tree is built
// aside and moved in at the end, so a refused description leaves the old one in place. Numbering
// starts afresh, so a Ref from the old tree may afterwards name another element or none. Injected
// errors, timeouts and the not-answering flag go with the old tree, while registrations in
// observers_ stay.
void WorldAccessibility::installTree(pid_t pid, const ElementDescription& root) {
  checkOnQueue();
  const auto* app = World::Access(world_).find(pid);
  if (!app || app->terminated) throw std::invalid_argument("no running application has pid " + std::to_string(pid));
  // Window indexes are not bounded here. boundWindow judges them on each use, so an element may
  // name a window that the application opens later.
  if (auto fault = checkElementTree(root, std::numeric_limits<std::size_t>::max())) {
    throw std::invalid_argument(*fault);
  }
  Tree tree;
  // The parent 0 is just a filler: `computed` answers the parent of the application element before
  // that field is read.
  addSubtree(pid, tree, AS::AXUIElementRef::kApplicationElement, 0, root, true);
  trees_[pid] = std::move(tree);
}

// Hangs a described subtree under an existing element and returns the Ref of its top. The checks
// all come before the first change, so a refusal leaves children and numbering as they were.
// Throws std::invalid_argument for an unknown parent, a faulty description, or a result that is
// too deep or too large.
WorldAccessibility::Ref WorldAccessibility::addElement(const Ref& parent, const ElementDescription& description) {
  checkOnQueue();
  auto found = trees_.find(parent.pid);
  if (found == trees_.end() || !found->second.elements.contains(parent.element)) {
    throw std::invalid_argument("no such parent element");
  }
  auto& tree = found->second;
  // The level of the parent, counted upwards: the application element is 1, its children are 2.
  std::size_t depth = 1;
  for (auto id = parent.element; id != AS::AXUIElementRef::kApplicationElement; ++depth) {
    id = tree.elements.at(id).parent;
  }
  if (auto fault = checkElementTree(description, std::numeric_limits<std::size_t>::max())) {
    throw std::invalid_argument(*fault);
  }
  // The subtree's own depth and size, on top of where it goes.
  std::size_t subtreeDepth = 0;
  std::size_t subtreeCount = 0;
  // The description alone has already passed checkElementTree, which bounds this second walk.
  std::vector<std::pair<const ElementDescription*, std::size_t>> stack{{&description, 1}};
  while (!stack.empty()) {
    auto [element, level] = stack.back();
    stack.pop_back();
    subtreeDepth = std::max(subtreeDepth, level);
    ++subtreeCount;
    for (const auto& child : element->children) stack.emplace_back(&child, level + 1);
  }
  // Levels add up: a parent at level 255 can take a lone element (255 + 1 = 256) but not one that
  // has a child.
  if (depth + subtreeDepth > kMaximumElementDepth) throw std::invalid_argument("the element tree would be too deep");
  if (tree.elements.size() + subtreeCount > kMaximumElementCount) {
    throw std::invalid_argument("the element tree would be too large");
  }
  ElementID id = tree.next++;
  // The parent lists the new id before addSubtree stores the element under it. Readers such as
  // `elements` use at() on child ids, so the two steps belong together.
  tree.elements.at(parent.element).children.push_back(id);
  addSubtree(parent.pid, tree, id, parent.element, description, false);
  record(parent.pid, journal::kAxAddElement, {{"element", std::to_string(id)}});
  return {parent.pid, id};
}

// Lists a tree with parents before children and first children first; an unknown pid gives an
// empty list. It reads trees_ directly, so injected errors and the not-answering flag have no
// effect on it.
std::vector<WorldAccessibility::Ref> WorldAccessibility::elements(pid_t pid) const {
  checkOnQueue();
  std::vector<Ref> order;
  auto found = trees_.find(pid);
  if (found == trees_.end()) return order;
  std::vector<ElementID> stack{AS::AXUIElementRef::kApplicationElement};
  while (!stack.empty()) {
    auto id = stack.back();
    stack.pop_back();
    order.push_back({pid, id});
    const auto& children = found->second.elements.at(id).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return order;
}

// Returns the first match in the order of `elements`, comparing role and title exactly. Without a
// title the first element of that role is taken. Hooks are not asked.
std::optional<WorldAccessibility::Ref> WorldAccessibility::findElement(pid_t pid, std::string_view role,
                                                                       std::optional<std::string_view> title) const {
  for (const auto& ref : elements(pid)) {
    const auto* element = lookup(ref);
    if (!element || element->role != role) continue;
    if (title) {
      auto value = element->attributes.find(ax::kTitle);
      const auto* text = value == element->attributes.end() ? nullptr : value->second.get<std::string>();
      std::optional<std::string> windowTitle;
      // A title stored as a string wins here; the live title is looked up when a window element
      // has none.
      if (!text && element->behaviour == ElementBehaviour::window) {
        if (auto number = boundWindow(pid, *element)) {
          if (auto window = world_.window(*number)) windowTitle = window->title;
        }
      }
      // An empty optional differs from any title, so an element without a title matches no wanted
      // title, not even an empty one.
      if (text ? *text != *title : windowTitle != *title) continue;
    }
    return ref;
  }
  return std::nullopt;
}

// Finds an element without the failure checks of resolve, and gives nullptr for an unknown pid or
// id. The pointer leads into trees_ and ends with the tree it came from.
const WorldAccessibility::Element* WorldAccessibility::lookup(const Ref& element) const {
  auto tree = trees_.find(element.pid);
  if (tree == trees_.end()) return nullptr;
  auto found = tree->second.elements.find(element.element);
  return found == tree->second.elements.end() ? nullptr : &found->second;
}

WorldAccessibility::Element* WorldAccessibility::lookup(const Ref& element) {
  // Casting const away is allowed here because this overload runs on a non-const object, so the
  // element is not const either.
  return const_cast<Element*>(std::as_const(*this).lookup(element));
}

// Changes the stored attribute as the application itself would: no settable check, no journal
// entry and no notification. nullopt removes the entry. For names that `computed` answers, the
// stored value may not be what a reader gets.
void WorldAccessibility::setAttribute(const Ref& element, const std::string& name, std::optional<Value> value) {
  checkOnQueue();
  auto* found = lookup(element);
  if (!found) throw std::invalid_argument("no such element");
  if (value) {
    found->attributes[name] = std::move(*value);
  } else {
    found->attributes.erase(name);
  }
}

void WorldAccessibility::setHook(const Ref& element, ElementHook hook) {
  checkOnQueue();
  // The system-wide element belongs to no tree, so its hook is kept in a member and used by
  // systemWideAttribute.
  if (element == AS::AXUIElementCreateSystemWide()) {
    systemWideHook_ = std::move(hook);
    return;
  }
  auto* found = lookup(element);
  if (!found) throw std::invalid_argument("no such element");
  found->hook = std::move(hook);
}

// --- Faults ------------------------------------------------------------------------

void WorldAccessibility::injectError(const Ref& element, std::optional<AXError> error) {
  // The error stays until it is cleared with nullopt. resolve returns it for calls on this one
  // element; its children and the other elements are not affected.
  checkOnQueue();
  auto* found = lookup(element);
  if (!found) throw std::invalid_argument("no such element");
  found->error = error;
}

// Makes one attribute fail while the rest of the element works. Reads, writes, settable queries
// and parameterized reads look here after resolve and before the hook, so the injected error wins
// over the hook.
void WorldAccessibility::injectAttributeError(const Ref& element, const std::string& attribute,
                                              std::optional<AXError> error) {
  checkOnQueue();
  auto* found = lookup(element);
  if (!found) throw std::invalid_argument("no such element");
  if (error) {
    found->attributeErrors[attribute] = *error;
  } else {
    found->attributeErrors.erase(attribute);
  }
}

// Fails the calls on all elements of the application, unlike injectError on its application
// element, which fails that element alone. Needs an installed tree and is lost when the tree is
// replaced.
void WorldAccessibility::injectApplicationError(pid_t pid, std::optional<AXError> error) {
  checkOnQueue();
  auto found = trees_.find(pid);
  if (found == trees_.end()) throw std::invalid_argument("no tree for pid " + std::to_string(pid));
  found->second.error = error;
}

// While set, resolve answers kAXErrorCannotComplete at once. Nobody waits; the timeout that
// applies is just written to the journal.
void WorldAccessibility::setNotAnswering(pid_t pid, bool notAnswering) {
  checkOnQueue();
  auto found = trees_.find(pid);
  if (found == trees_.end()) throw std::invalid_argument("no tree for pid " + std::to_string(pid));
  found->second.notAnswering = notAnswering;
  record(pid, journal::kAxSetNotAnswering, {{"notAnswering", notAnswering ? "true" : "false"}});
}

// While this is false, getWindow answers kAXErrorNotImplemented to each call.
void WorldAccessibility::setPrivateWindowCall(bool present) {
  checkOnQueue();
  privateWindowCall_ = present;
}

bool WorldAccessibility::hasPrivateWindowCall() const {
  checkOnQueue();
  return privateWindowCall_;
}

// The nearest timeout above 0 applies: the element's own, the application's, the system-wide one,
// then the default. A 0 counts as not set, so with 0 on the element, 2.5 on the application and 1
// system-wide the result is 2.5.
float WorldAccessibility::messagingTimeout(const Ref& element) const {
  checkOnQueue();
  if (const auto* own = lookup(element); own && own->timeout > 0) return own->timeout;
  if (const auto* app = lookup({element.pid, AS::AXUIElementRef::kApplicationElement}); app && app->timeout > 0) {
    return app->timeout;
  }
  return systemTimeout_ > 0 ? systemTimeout_ : kDefaultMessagingTimeout;
}

// --- Resolving a call ----------------------------------------------------------------

WorldAccessibility::Element* WorldAccessibility::resolve(const Ref& element, std::string_view call, AXError& error) {
  // The order of the tests decides which failure a caller sees: an ended application first, then a
  // missing tree, the not-answering flag, the application's error, an unknown element and the
  // element's own error. `error` is set on every path, and a pointer is returned only together
  // with kAXErrorSuccess.
  const auto* app = World::Access(world_).find(element.pid);
  if (!app || app->terminated) {
    error = AS::kAXErrorInvalidUIElement;
    return nullptr;
  }
  auto tree = trees_.find(element.pid);
  if (tree == trees_.end()) {
    // A registered real process answers nobody here.
    error = AS::kAXErrorCannotComplete;
    return nullptr;
  }
  if (tree->second.notAnswering) {
    // Of the failures in this method, this is the one that leaves a journal entry.
    record(element.pid, journal::kAxNotAnswering,
           {{"call", std::string(call)}, {"timeout", text(messagingTimeout(element))}});
    error = AS::kAXErrorCannotComplete;
    return nullptr;
  }
  if (tree->second.error) {
    error = *tree->second.error;
    return nullptr;
  }
  auto found = tree->second.elements.find(element.element);
  // A Ref from a replaced tree ends here when its number was not given out again.
  if (found == tree->second.elements.end()) {
    error = AS::kAXErrorInvalidUIElement;
    return nullptr;
  }
  if (found->second.error) {
    error = *found->second.error;
    return nullptr;
  }
  error = AS::kAXErrorSuccess;
  return &found->second;
}

// `element.window` is an index into the application's windows, not a window number: with windows
// 41 and 57, index 1 gives 57. The lookup is made anew each time, so callers have to expect
// nullopt whenever the window is closed or not there yet.
std::optional<std::uint32_t> WorldAccessibility::boundWindow(pid_t pid, const Element& element) const {
  if (element.behaviour != ElementBehaviour::window || !element.window) return std::nullopt;
  const auto* app = World::Access(world_).find(pid);
  if (!app || *element.window >= app->windows.size()) return std::nullopt;
  auto number = app->windows[*element.window];
  // A closed window is gone from the list.
  if (!world_.window(number)) return std::nullopt;
  return number;
}

std::optional<WorldAccessibility::Answer<PropertyList>> WorldAccessibility::hooked(Element& element,
                                                                                   const ElementCall& call) {
  // nullopt means that there is no hook or that the hook declines; in both cases the caller goes
  // on with its built-in answer. A returned answer, errors included, ends the call.
  if (!element.hook) return std::nullopt;
  // A copy: the hook may not outlive a change it makes to its element.
  auto hook = element.hook;
  return hook(call);
}

// Answers attributes that follow from the structure, the text or a live window. nullopt sends the
// caller on to the stored attributes, so a stored entry under a name answered here is not reached.
std::optional<WorldAccessibility::Answer<PropertyList>> WorldAccessibility::computed(const Ref& ref, Element& element,
                                                                                     const std::string& attribute) {
  if (attribute == ax::kRole) return Answer<Value>{AS::kAXErrorSuccess, element.role};
  if (attribute == ax::kChildren) {
    Values children;
    for (auto id : element.children) children.push_back(AS::elementObject({ref.pid, id}));
    return Answer<Value>{AS::kAXErrorSuccess, std::move(children)};
  }
  if (attribute == ax::kParent) {
    if (ref.element == AS::AXUIElementRef::kApplicationElement) return Answer<Value>{AS::kAXErrorNoValue, {}};
    return Answer<Value>{AS::kAXErrorSuccess, AS::elementObject({ref.pid, element.parent})};
  }
  // Tried before the text field and window answers below, so what it returns wins over them.
  if (auto answer = computedStructure(ref, element, attribute)) return answer;
  if (element.behaviour == ElementBehaviour::textField) {
    // Indexing adds a default entry if the attribute was erased, which is why the element is not
    // const here. Anything but a string counts as empty text.
    const auto* value = element.attributes[ax::kValue].get<std::string>();
    auto units = toUTF16(value ? *value : std::string());
    if (attribute == ax::kNumberOfCharacters) {
      // Counts UTF-16 units: the letter a followed by U+1F600 gives 3, although the stored text
      // has 5 bytes.
      return Answer<Value>{AS::kAXErrorSuccess, Number::int64(static_cast<std::int64_t>(units.size()))};
    }
    if (attribute == ax::kSelectedText) {
      auto range = axValueOf<Foundation::CFRange>(element.attributes[ax::kSelectedTextRange], AS::kAXValueTypeCFRange);
      auto cut = range ? within(*range, units.size()) : std::nullopt;
      // A missing range, or one that no longer fits the text, reads as an empty selection rather
      // than as an error.
      if (!cut) return Answer<Value>{AS::kAXErrorSuccess, std::string()};
      return Answer<Value>{AS::kAXErrorSuccess, toUTF8(std::u16string_view(units).substr(cut->first, cut->second))};
    }
  }
  if (element.behaviour == ElementBehaviour::window &&
      (attribute == ax::kPosition || attribute == ax::kSize || attribute == ax::kTitle)) {
    auto number = boundWindow(ref.pid, element);
    // The element outlives its window in the tree, so the failure shows up on these attributes
    // while role and children still answer.
    if (!number) return Answer<Value>{AS::kAXErrorInvalidUIElement, {}};
    auto window = world_.window(*number);
    if (attribute == ax::kTitle) return Answer<Value>{AS::kAXErrorSuccess, window->title};
    if (attribute == ax::kPosition) {
      return Answer<Value>{AS::kAXErrorSuccess, *AS::AXValueCreate(AS::kAXValueTypeCGPoint, &window->frame.origin)};
    }
    return Answer<Value>{AS::kAXErrorSuccess, *AS::AXValueCreate(AS::kAXValueTypeCGSize, &window->frame.size)};
  }
  return std::nullopt;
}

// The system-wide element has no entry in trees_, so it is answered from its hook and the
// frontmost application. A hook that declines leaves the two attributes below; all other names are
// unsupported.
WorldAccessibility::Answer<PropertyList> WorldAccessibility::systemWideAttribute(const std::string& attribute) {
  if (systemWideHook_) {
    // A copy: the hook may replace itself.
    auto hook = systemWideHook_;
    if (auto answer = hook({"copyAttributeValue", attribute, nullptr})) return *answer;
  }
  auto front = world_.frontmost();
  if (attribute == ax::kFocusedApplication) {
    if (!front) return {AS::kAXErrorNoValue, {}};
    return {AS::kAXErrorSuccess, AS::elementObject({*front, AS::AXUIElementRef::kApplicationElement})};
  }
  if (attribute == ax::kFocusedUIElement) {
    if (!front) return {AS::kAXErrorNoValue, {}};
    // Asking through the application's own element applies its injected errors, hook and
    // not-answering flag to the system-wide question too.
    return copyAttributeValue({*front, AS::AXUIElementRef::kApplicationElement}, attribute);
  }
  return {AS::kAXErrorAttributeUnsupported, {}};
}

// --- The seam's calls ------------------------------------------------------------------

WorldAccessibility::Answer<WorldAccessibility::Values> WorldAccessibility::copyAttributeNames(const Ref& ref) {
  checkOnQueue();
  if (ref == AS::AXUIElementCreateSystemWide()) {
    return {AS::kAXErrorSuccess, Values{ax::kFocusedApplication, ax::kFocusedUIElement}};
  }
  AXError error = AS::kAXErrorSuccess;
  auto* element = resolve(ref, "copyAttributeNames", error);
  if (!element) return {error, {}};
  // A set lists a name once even when it is both implied and stored, and gives the names in sorted
  // order.
  std::set<std::string> names{ax::kRole, ax::kChildren};
  // Matches `computed`, which has no parent to give for the application element.
  if (ref.element != AS::AXUIElementRef::kApplicationElement) names.insert(ax::kParent);
  for (const auto& [name, value] : element->attributes) names.insert(name);
  if (element->behaviour == ElementBehaviour::textField) {
    names.insert({ax::kValue, ax::kSelectedText, ax::kSelectedTextRange, ax::kNumberOfCharacters});
  }
  if (element->behaviour == ElementBehaviour::window) names.insert({ax::kPosition, ax::kSize, ax::kTitle});
  return {AS::kAXErrorSuccess, Values(names.begin(), names.end())};
}

// The first source to answer wins: injected attribute error, hook, the withheld text of a secure
// field, computed value, stored attribute. Reads are not journaled here, apart from the entry
// resolve makes for an application that does not answer.
WorldAccessibility::Answer<PropertyList> WorldAccessibility::copyAttributeValue(const Ref& ref,
                                                                                const std::string& attribute) {
  checkOnQueue();
  if (ref == AS::AXUIElementCreateSystemWide()) return systemWideAttribute(attribute);
  AXError error = AS::kAXErrorSuccess;
  auto* element = resolve(ref, "copyAttributeValue", error);
  if (!element) return {error, {}};
  if (auto failure = element->attributeErrors.find(attribute); failure != element->attributeErrors.end()) {
    return {failure->second, {}};
  }
  // Asked ahead of the secure field test, so a hook can answer for such a field as well.
  if (auto answer = hooked(*element, {"copyAttributeValue", attribute, nullptr})) return *answer;
  // A secure field keeps its text and selection to itself.
  if (element->behaviour == ElementBehaviour::textField &&
      (attribute == ax::kValue || attribute == ax::kSelectedText || attribute == ax::kSelectedTextRange)) {
    // This has to come before `computed`, which would cut the selected text out of the value. The
    // number of characters is not withheld.
    const auto subrole = element->attributes.find(ax::kSubrole);
    const auto* name = subrole == element->attributes.end() ? nullptr : subrole->second.get<std::string>();
    if (name && *name == "AXSecureTextField") return {AS::kAXErrorNoValue, {}};
  }
  if (auto answer = computed(ref, *element, attribute)) return *answer;
  auto value = element->attributes.find(attribute);
  // An attribute that nothing knows gives kAXErrorNoValue, not kAXErrorAttributeUnsupported.
  if (value == element->attributes.end()) return {AS::kAXErrorNoValue, {}};
  return {AS::kAXErrorSuccess, value->second};
}

// An attribute is settable when the description says so, when the behaviour implies it or when
// keepsPlainWrite allows it. A hook is asked last and overrules that result in both directions.
WorldAccessibility::Answer<bool> WorldAccessibility::isAttributeSettable(const Ref& ref, const std::string& attribute) {
  checkOnQueue();
  if (ref == AS::AXUIElementCreateSystemWide()) return {AS::kAXErrorSuccess, false};
  AXError error = AS::kAXErrorSuccess;
  auto* element = resolve(ref, "isAttributeSettable", error);
  if (!element) return {error, {}};
  if (auto failure = element->attributeErrors.find(attribute); failure != element->attributeErrors.end()) {
    return {failure->second, {}};
  }
  bool settable = element->settable.contains(attribute);
  if (element->behaviour == ElementBehaviour::textField) {
    settable =
        settable || attribute == ax::kValue || attribute == ax::kSelectedText || attribute == ax::kSelectedTextRange;
  }
  if (element->behaviour == ElementBehaviour::window) {
    settable = settable || attribute == ax::kPosition || attribute == ax::kSize || attribute == ax::kMinimized ||
               attribute == ax::kFullScreen;
  }
  // setAttributeValue uses the same test before it stores a plain value, which keeps this answer
  // and the write in step.
  settable = settable || keepsPlainWrite(ref, *element, attribute);
  if (auto answer = hooked(*element, {"isAttributeSettable", attribute, nullptr})) {
    // A hook that succeeds without a boolean counts as not settable.
    const auto* flag = answer->value ? answer->value->get<bool>() : nullptr;
    if (answer->error != AS::kAXErrorSuccess) return {answer->error, {}};
    settable = flag && *flag;
  }
  return {AS::kAXErrorSuccess, settable};
}

// Writes that get past resolve and the injected attribute errors leave one journal entry with
// their result, failed ones included. Earlier refusals return without one. The branches run from
// the special writers to the plain store, and the first that applies takes the write.
AS::AXError WorldAccessibility::setAttributeValue(const Ref& ref, const std::string& attribute, const Value& value) {
  checkOnQueue();
  if (ref == AS::AXUIElementCreateSystemWide()) return AS::kAXErrorAttributeUnsupported;
  AXError error = AS::kAXErrorSuccess;
  auto* element = resolve(ref, "setAttributeValue", error);
  if (!element) return error;
  if (auto failure = element->attributeErrors.find(attribute); failure != element->attributeErrors.end()) {
    return failure->second;
  }
  // Built before the hook runs, so that a write answered by the hook is journaled with the same
  // fields as any other.
  auto fields = writeFields(attribute, value);
  fields.emplace("element", std::to_string(ref.element));
  if (auto answer = hooked(*element, {"setAttributeValue", attribute, &value})) {
    fields.emplace("result", std::to_string(answer->error));
    record(ref.pid, journal::kAxSetAttribute, std::move(fields));
    return answer->error;
  }
  if (element->behaviour == ElementBehaviour::textField &&
      (attribute == ax::kValue || attribute == ax::kSelectedText || attribute == ax::kSelectedTextRange)) {
    error = writeTextField(ref, *element, attribute, value);
  } else if (element->behaviour == ElementBehaviour::window && (attribute == ax::kPosition || attribute == ax::kSize)) {
    error = writeWindow(ref, *element, attribute, value);
  } else if (auto written = writeWindowState(ref, *element, attribute, value)) {
    // An empty optional from writeWindowState means the write is not its concern, and the chain
    // goes on to the plain store.
    error = *written;
  } else if (!element->settable.contains(attribute) && !keepsPlainWrite(ref, *element, attribute)) {
    error = AS::kAXErrorAttributeUnsupported;
  } else {
    // A plain store changes the attribute and posts nothing, unlike the text field and window
    // writers.
    element->attributes[attribute] = value;
    error = AS::kAXErrorSuccess;
  }
  fields.emplace("result", std::to_string(error));
  record(ref.pid, journal::kAxSetAttribute, std::move(fields));
  return error;
}

// Checks the argument first and the conduct second, so a malformed value gives
// kAXErrorIllegalArgument even when writes are set to fail. With `ignored` the caller is told of
// success, but neither text nor selection changes and nothing is posted.
AS::AXError WorldAccessibility::writeTextField(const Ref& ref, Element& element, const std::string& attribute,
                                               const Value& value) {
  const auto* current = element.attributes[ax::kValue].get<std::string>();
  auto units = toUTF16(current ? *current : std::string());
  if (attribute == ax::kSelectedTextRange) {
    auto wanted = axValueOf<Foundation::CFRange>(value, AS::kAXValueTypeCFRange);
    // The range is measured against the present text in UTF-16 units. For text of 4 units, {4, 0}
    // is accepted and {4, 1} is not.
    if (!wanted || !within(*wanted, units.size())) return AS::kAXErrorIllegalArgument;
    if (element.conduct.writes == TextFieldConduct::Writes::failed) return AS::kAXErrorFailure;
    if (element.conduct.writes == TextFieldConduct::Writes::ignored) return AS::kAXErrorSuccess;
    element.attributes[ax::kSelectedTextRange] = value;
    post(ref, ax::kSelectedTextChanged);
    return AS::kAXErrorSuccess;
  }
  const auto* written = value.get<std::string>();
  if (!written) return AS::kAXErrorIllegalArgument;
  if (element.conduct.writes == TextFieldConduct::Writes::failed) return AS::kAXErrorFailure;
  if (element.conduct.writes == TextFieldConduct::Writes::ignored) return AS::kAXErrorSuccess;
  auto insert = toUTF16(*written);
  if (attribute == ax::kValue) {
    // The text is stored byte for byte, while replaceSelection goes through UTF-16 and turns bytes
    // that are not UTF-8 into U+FFFD.
    element.attributes[ax::kValue] = *written;
    // Puts the caret behind the new text. The old range could lie outside it, so value and range
    // have to change together. Only the value change is posted here.
    element.attributes[ax::kSelectedTextRange] = rangeValue(insert.size(), 0);
    post(ref, ax::kValueChanged);
    return AS::kAXErrorSuccess;
  }
  // The selected text is what remains of the three attributes the caller sends here.
  replaceSelection(ref, element, *written);
  return AS::kAXErrorSuccess;
}

// Replaces the selection; the caret follows the new text.
void WorldAccessibility::replaceSelection(const Ref& ref, Element& element, const std::string& text) {
  // `current` points into the attribute that is overwritten further down, so the text is converted
  // to a separate copy before anything changes.
  const auto* current = element.attributes[ax::kValue].get<std::string>();
  auto units = toUTF16(current ? *current : std::string());
  auto range = axValueOf<Foundation::CFRange>(element.attributes[ax::kSelectedTextRange], AS::kAXValueTypeCFRange);
  auto selection = range ? within(*range, units.size()) : std::nullopt;
  auto insert = toUTF16(text);
  // Without a usable range the text goes to the end. With "hello", the selection {1, 3} and the
  // new text "a", the result is "hao" and the caret stands at 2.
  auto [location, length] = selection.value_or(std::pair{units.size(), std::size_t{0}});
  units.replace(location, length, insert);
  element.attributes[ax::kValue] = toUTF8(units);
  // The caret is counted in inserted UTF-16 units, not in bytes.
  element.attributes[ax::kSelectedTextRange] = rangeValue(location + insert.size(), 0);
  // Both attributes are up to date before the first notification goes out; the value change is
  // posted ahead of the selection change.
  post(ref, ax::kValueChanged);
  post(ref, ax::kSelectedTextChanged);
}

// nullopt covers an unknown element as well as one that is no text field.
std::optional<TextFieldConduct> WorldAccessibility::textFieldConduct(const Ref& ref) const {
  checkOnQueue();
  const auto* element = lookup(ref);
  if (!element || element->behaviour != ElementBehaviour::textField) return std::nullopt;
  return element->conduct;
}

// Affects later writes through writeTextField. insertText and editFocusedTextField do not look at
// `conduct.writes`.
void WorldAccessibility::setTextFieldConduct(const Ref& ref, TextFieldConduct conduct) {
  checkOnQueue();
  auto* element = lookup(ref);
  if (!element || element->behaviour != ElementBehaviour::textField) {
    throw std::invalid_argument("the element is no text field");
  }
  element->conduct = conduct;
}

// Puts text in as typing does, through lookup and replaceSelection. Injected errors, a
// not-answering application, hooks and the conduct for writes therefore do not stop it. Returns
// false when there is no such text field.
bool WorldAccessibility::insertText(const Ref& ref, const std::string& text) {
  checkOnQueue();
  auto* element = lookup(ref);
  if (!element || element->behaviour != ElementBehaviour::textField) return false;
  replaceSelection(ref, *element, text);
  return true;
}

AS::AXError WorldAccessibility::writeWindow(const Ref& ref, Element& element, const std::string& attribute,
                                            const Value& value) {
  auto number = boundWindow(ref.pid, element);
  if (!number) return AS::kAXErrorInvalidUIElement;
  // A copy of the whole frame: the part that is not written keeps its present value when the frame
  // is set.
  auto frame = world_.window(*number)->frame;
  if (attribute == ax::kPosition) {
    auto point = axValueOf<Foundation::CGPoint>(value, AS::kAXValueTypeCGPoint);
    // NaN and infinities are refused before they reach the frame, where comparisons such as those
    // in `holds` would go wrong.
    if (!point || !std::isfinite(point->x) || !std::isfinite(point->y)) return AS::kAXErrorIllegalArgument;
    frame.origin = *point;
    world_.setFrame(*number, frame);
    post(ref, ax::kMoved);
    return AS::kAXErrorSuccess;
  }
  auto size = axValueOf<Foundation::CGSize>(value, AS::kAXValueTypeCGSize);
  if (!size || !std::isfinite(size->width) || !std::isfinite(size->height) || size->width < 0 || size->height < 0) {
    return AS::kAXErrorIllegalArgument;
  }
  // limitedSize has the last word, so a later read can give a size other than the one written
  // although the call reports success.
  frame.size = limitedSize(*world_.window(*number), *size);
  world_.setFrame(*number, frame);
  post(ref, ax::kResized);
  return AS::kAXErrorSuccess;
}

// Lists the described parameterized attributes, plus the string for a range that each text field
// can answer from its value. A set keeps a name that is both described and implied from appearing
// twice.
WorldAccessibility::Answer<WorldAccessibility::Values> WorldAccessibility::copyParameterizedAttributeNames(
    const Ref& ref) {
  checkOnQueue();
  if (ref == AS::AXUIElementCreateSystemWide()) return {AS::kAXErrorSuccess, Values{}};
  AXError error = AS::kAXErrorSuccess;
  auto* element = resolve(ref, "copyParameterizedAttributeNames", error);
  if (!element) return {error, {}};
  std::set<std::string> names;
  for (const auto& [name, answers] : element->parameterized) names.insert(name);
  if (element->behaviour == ElementBehaviour::textField) names.insert(ax::kStringForRange);
  return {AS::kAXErrorSuccess, Values(names.begin(), names.end())};
}

// Described answers go before live text: the first entry whose parameter equals the given one is
// returned, and a text field falls back on cutting its current value.
WorldAccessibility::Answer<PropertyList> WorldAccessibility::copyParameterizedAttributeValue(
    const Ref& ref, const std::string& attribute, const Value& parameter) {
  checkOnQueue();
  if (ref == AS::AXUIElementCreateSystemWide()) return {AS::kAXErrorParameterizedAttributeUnsupported, {}};
  AXError error = AS::kAXErrorSuccess;
  auto* element = resolve(ref, "copyParameterizedAttributeValue", error);
  if (!element) return {error, {}};
  if (auto failure = element->attributeErrors.find(attribute); failure != element->attributeErrors.end()) {
    return {failure->second, {}};
  }
  if (auto answer = hooked(*element, {"copyParameterizedAttributeValue", attribute, &parameter})) return *answer;
  if (auto table = element->parameterized.find(attribute); table != element->parameterized.end()) {
    for (const auto& answer : table->second) {
      if (answer.parameter == parameter) return {AS::kAXErrorSuccess, answer.value};
    }
    // A known attribute with an unlisted parameter gives kAXErrorNoValue; an attribute without a
    // table ends in the unsupported error below. The string for a range of a text field goes on
    // instead, so described entries can cover some ranges and the live text the rest.
    if (element->behaviour != ElementBehaviour::textField || attribute != ax::kStringForRange) {
      return {AS::kAXErrorNoValue, {}};
    }
  }
  if (element->behaviour == ElementBehaviour::textField && attribute == ax::kStringForRange) {
    auto range = axValueOf<Foundation::CFRange>(parameter, AS::kAXValueTypeCFRange);
    const auto* value = element->attributes[ax::kValue].get<std::string>();
    auto units = toUTF16(value ? *value : std::string());
    auto cut = range ? within(*range, units.size()) : std::nullopt;
    // A range outside the text is an error here, whereas the selected text attribute answers an
    // empty string in that case.
    if (!cut) return {AS::kAXErrorIllegalArgument, {}};
    return {AS::kAXErrorSuccess, toUTF8(std::u16string_view(units).substr(cut->first, cut->second))};
  }
  return {AS::kAXErrorParameterizedAttributeUnsupported, {}};
}

WorldAccessibility::Answer<WorldAccessibility::Values> WorldAccessibility::copyMultipleAttributeValues(
    const Ref& ref, const std::vector<std::string>& attributes, std::uint32_t options) {
  checkOnQueue();
  // Resolved once up front so that an unusable element fails the whole call instead of giving a
  // list of placeholders. It also keeps an application that does not answer to a single journal
  // entry per call.
  if (ref != AS::AXUIElementCreateSystemWide()) {
    AXError error = AS::kAXErrorSuccess;
    if (!resolve(ref, "copyMultipleAttributeValues", error)) return {error, {}};
  }
  Values values;
  for (const auto& attribute : attributes) {
    auto answer = copyAttributeValue(ref, attribute);
    if (answer.error == AS::kAXErrorSuccess) {
      // A success without a value still takes a place in the list, because callers match values to
      // names by position.
      values.push_back(answer.value.value_or(PropertyList()));
      continue;
    }
    // Stopping drops the values gathered so far: the caller gets the error alone.
    if ((options & AS::kAXCopyMultipleAttributeOptionStopOnError) != 0) return {answer.error, {}};
    // The platform's placeholder for an attribute that failed.
    values.push_back(*AS::AXValueCreate(AS::kAXValueTypeAXError, &answer.error));
  }
  return {AS::kAXErrorSuccess, std::move(values)};
}

WorldAccessibility::Answer<WorldAccessibility::Values> WorldAccessibility::copyActionNames(const Ref& ref) {
  checkOnQueue();
  if (ref == AS::AXUIElementCreateSystemWide()) return {AS::kAXErrorSuccess, Values{}};
  AXError error = AS::kAXErrorSuccess;
  auto* element = resolve(ref, "copyActionNames", error);
  if (!element) return {error, {}};
  Values names;
  // The action that the behaviour brings along, worked out once by calling the lambda on the spot;
  // nullptr for behaviours that bring none.
  auto implied = [&]() -> const char* {
    switch (element->behaviour) {
      case ElementBehaviour::button:
      case ElementBehaviour::menuItem:
        return ax::kPress;
      case ElementBehaviour::window:
        return ax::kRaise;
      default:
        return nullptr;
    }
  }();
  // The implied action goes first, but not if the description lists it too, so its name appears
  // once.
  if (implied && std::none_of(element->actions.begin(), element->actions.end(),
                              [&](const ElementAction& action) { return action.name == implied; })) {
    names.emplace_back(implied);
  }
  for (const auto& action : element->actions) names.emplace_back(action.name);
  return {AS::kAXErrorSuccess, std::move(names)};
}

WorldAccessibility::Answer<std::string> WorldAccessibility::copyActionDescription(const Ref& ref,
                                                                                  const std::string& action) {
  checkOnQueue();
  // Lets copyActionNames do the resolving and reports its error, after which a plain lookup is
  // enough.
  auto names = copyActionNames(ref);
  if (names.error != AS::kAXErrorSuccess) return {names.error, {}};
  const auto* element = lookup(ref);
  if (element) {
    for (const auto& known : element->actions) {
      if (known.name == action) return {AS::kAXErrorSuccess, known.description};
    }
  }
  auto values = names.value.value_or(Values{});
  if (std::find(values.begin(), values.end(), PropertyList(action)) != values.end()) {
    // An implied action is known but has no description, hence a success without a value.
    return {AS::kAXErrorSuccess, std::nullopt};
  }
  return {AS::kAXErrorActionUnsupported, {}};
}

// Runs a hook, raises a window or handles a press. Failures from copyActionNames and unsupported
// actions return without a journal entry; other outcomes are journaled with their result.
AS::AXError WorldAccessibility::performAction(const Ref& ref, const std::string& action) {
  checkOnQueue();
  auto names = copyActionNames(ref);
  if (names.error != AS::kAXErrorSuccess) return names.error;
  auto* element = lookup(ref);
  if (!element) return AS::kAXErrorActionUnsupported;
  std::map<std::string, std::string> fields{{"action", action}, {"element", std::to_string(ref.element)}};
  // Asked before the name is checked, so a hook can carry out an action that the element does not
  // list.
  if (auto answer = hooked(*element, {"performAction", action, nullptr})) {
    fields.emplace("result", std::to_string(answer->error));
    record(ref.pid, journal::kAxPerformAction, std::move(fields));
    return answer->error;
  }
  auto values = names.value.value_or(Values{});
  if (std::find(values.begin(), values.end(), PropertyList(action)) == values.end()) {
    return AS::kAXErrorActionUnsupported;
  }
  AXError error = AS::kAXErrorSuccess;
  if (element->behaviour == ElementBehaviour::window && action == ax::kRaise) {
    if (auto number = boundWindow(ref.pid, *element)) {
      world_.orderFront(*number);
    } else {
      error = AS::kAXErrorInvalidUIElement;
    }
  } else if (action == ax::kPress) {
    // Called for a press of any element that supports it, not just for buttons.
    pressCloseButton(ref, *element);
  }
  fields.emplace("result", std::to_string(error));
  record(ref.pid, journal::kAxPerformAction, std::move(fields));
  // Comes last because a step may end the application and take `element` with it. It also puts the
  // press into the journal ahead of what it causes. Steps that fail or are skipped do not change
  // the returned error.
  if (action == ax::kPress && element->pressSteps) runPressSteps(ref, *element);
  return error;
}

void WorldAccessibility::runPressSteps(const Ref& ref, const Element& element) {
  // A disabled item does nothing when pressed, as on the platform.
  auto enabled = element.attributes.find(ax::kEnabled);
  if (enabled != element.attributes.end()) {
    // Only a stored boolean false stops the steps; a missing entry or another kind of value counts
    // as enabled.
    const auto* flag = enabled->second.get<bool>();
    if (flag && !*flag) return;
  }
  // Held here: a step may end the application and its tree with it.
  auto steps = element.pressSteps;
  // Goes to each step as its origin, for example "(press of element 7 of 501)".
  const auto source = "(press of element " + std::to_string(ref.element) + " of " + std::to_string(ref.pid) + ")";
  for (const auto& step : *steps) {
    try {
      // A step names the application itself by "self": the world's own.
      applyWorldStep(world_, step, SelfProcess{}, source);
    } catch (const WorldStepError&) {
      // Journaled by the step ("worldStepFailed"); the rest go on, as a
      // seed's steps do.
    }
  }
}

WorldAccessibility::Answer<pid_t> WorldAccessibility::getPid(const Ref& ref) {
  checkOnQueue();
  if (ref == AS::AXUIElementCreateSystemWide()) return {AS::kAXErrorIllegalArgument, {}};
  // The platform keeps an element's pid readable after its process ended
  // (the element names it; only its other reads fail), so the caller can
  // tell an ended application from a broken element.
  if (const auto* app = World::Access(world_).find(ref.pid); app && app->terminated)
    return {AS::kAXErrorSuccess, ref.pid};
  AXError error = AS::kAXErrorSuccess;
  // A running application has to pass resolve like any other call, so one that does not answer
  // fails here although its pid stands in the Ref.
  if (!resolve(ref, "getPid", error)) return {error, {}};
  return {AS::kAXErrorSuccess, ref.pid};
}

// A window element takes the live frame of its window. Others need both a stored position and a
// stored size of the right value types; with either missing they have no frame.
std::optional<Foundation::CGRect> WorldAccessibility::frameOf(pid_t pid, const Element& element) const {
  if (element.behaviour == ElementBehaviour::window) {
    auto number = boundWindow(pid, element);
    if (!number) return std::nullopt;
    return world_.window(*number)->frame;
  }
  auto position = element.attributes.find(ax::kPosition);
  auto size = element.attributes.find(ax::kSize);
  if (position == element.attributes.end() || size == element.attributes.end()) return std::nullopt;
  auto origin = axValueOf<Foundation::CGPoint>(position->second, AS::kAXValueTypeCGPoint);
  auto extent = axValueOf<Foundation::CGSize>(size->second, AS::kAXValueTypeCGSize);
  if (!origin || !extent) return std::nullopt;
  return Foundation::CGRect{*origin, *extent};
}

std::optional<ElementID> WorldAccessibility::deepestAt(pid_t pid, const Tree& tree, ElementID id,
                                                       Foundation::CGPoint point) const {
  // Recursion bounded by the tree's depth (256 levels at most). An element
  // without a frame does not hold the point itself but its children may.
  const auto& element = tree.elements.at(id);
  auto frame = frameOf(pid, element);
  // A frame that misses the point rules out the whole subtree, including children that reach
  // beyond it.
  if (frame && !holds(*frame, point)) return std::nullopt;
  // The first child with a hit wins, so earlier siblings lie over later ones. Take an application
  // without a frame, a window of 100 by 100 at (0, 0) and in it a button of 20 by 20 at (10, 10):
  // (15, 15) finds the button, (50, 50) the window and (200, 200) nothing.
  for (auto child : element.children) {
    if (auto hit = deepestAt(pid, tree, child, point)) return hit;
  }
  if (frame) return id;
  return std::nullopt;
}

WorldAccessibility::Answer<WorldAccessibility::Ref> WorldAccessibility::copyElementAtPosition(const Ref& application,
                                                                                              float x, float y) {
  checkOnQueue();
  if (!std::isfinite(x) || !std::isfinite(y)) return {AS::kAXErrorIllegalArgument, {}};
  Foundation::CGPoint point{x, y};
  pid_t pid = application.pid;
  if (application == AS::AXUIElementCreateSystemWide()) {
    std::optional<pid_t> owner;
    // One occlusion pass for the whole list; a hidden application's
    // windows are off screen, so they catch nothing.
    const auto& windows = world_.windows();
    // Holds one flag per entry of `windows`, matched by index.
    auto shown = World::Access(world_).shownWindows();
    for (std::size_t index = 0; index < windows.size(); ++index) {
      // The first shown window that holds the point decides the owner, so the order of the list
      // settles overlaps.
      if (shown[index] && holds(windows[index].frame, point)) {
        owner = windows[index].owner;
        break;
      }
    }
    if (!owner) return {AS::kAXErrorNoValue, {}};
    pid = *owner;
  }
  AXError error = AS::kAXErrorSuccess;
  // Just the pid of the Ref counts: the search starts at the application element, whichever
  // element was passed in. After this succeeds the tree is known to exist, so at() below finds it.
  if (!resolve({pid, AS::AXUIElementRef::kApplicationElement}, "copyElementAtPosition", error)) return {error, {}};
  const auto& tree = trees_.at(pid);
  auto hit = deepestAt(pid, tree, AS::AXUIElementRef::kApplicationElement, point);
  // The point lies in one of the application's windows: with nothing deeper
  // there, the application itself is what the system-wide element finds.
  if (!hit && application == AS::AXUIElementCreateSystemWide()) hit = AS::AXUIElementRef::kApplicationElement;
  if (!hit) return {AS::kAXErrorNoValue, {}};
  return {AS::kAXErrorSuccess, Ref{pid, *hit}};
}

AS::AXError WorldAccessibility::setMessagingTimeout(const Ref& ref, float seconds) {
  checkOnQueue();
  // Zero is allowed and takes the setting back, because messagingTimeout treats it as not set and
  // looks further up.
  if (!std::isfinite(seconds) || seconds < 0) return AS::kAXErrorIllegalArgument;
  if (ref == AS::AXUIElementCreateSystemWide()) {
    systemTimeout_ = seconds;
    // Journaled under pid 0, as the system-wide element belongs to no application.
    record(0, journal::kAxSetMessagingTimeout, {{"element", "systemWide"}, {"timeout", text(seconds)}});
    return AS::kAXErrorSuccess;
  }
  AXError error = AS::kAXErrorSuccess;
  auto* element = resolve(ref, "setMessagingTimeout", error);
  if (!element) return error;
  element->timeout = seconds;
  record(ref.pid, journal::kAxSetMessagingTimeout,
         {{"element", std::to_string(ref.element)}, {"timeout", text(seconds)}});
  return AS::kAXErrorSuccess;
}

WorldAccessibility::Answer<std::uint32_t> WorldAccessibility::getWindow(const Ref& ref) {
  checkOnQueue();
  // Comes first, so with the call absent even the system-wide element and broken Refs get
  // kAXErrorNotImplemented.
  if (!privateWindowCall_) return {AS::kAXErrorNotImplemented, {}};
  if (ref == AS::AXUIElementCreateSystemWide()) return {AS::kAXErrorFailure, {}};
  AXError error = AS::kAXErrorSuccess;
  auto* element = resolve(ref, "getWindow", error);
  if (!element) return {error, {}};
  auto number = boundWindow(ref.pid, *element);
  // An element that is no window and a window that is closed give the same failure.
  if (!number) return {AS::kAXErrorFailure, {}};
  return {AS::kAXErrorSuccess, *number};
}

// --- Observers -------------------------------------------------------------------------

WorldAccessibility::Answer<AS::AXObserverID> WorldAccessibility::createObserver(pid_t pid, ObserverDelivery delivery) {
  checkOnQueue();
  const auto* app = World::Access(world_).find(pid);
  // The application has to be running but needs no tree yet; addNotification is where a missing
  // tree fails.
  if (!app || app->terminated || !delivery.handler) return {AS::kAXErrorIllegalArgument, {}};
  // Numbers count upwards and are not given out again, so an old id does not reach a newer
  // observer.
  auto id = nextObserver_++;
  observers_.emplace(id, Observer{pid, std::move(delivery), {}});
  record(pid, journal::kAxCreateObserver, {{"observer", std::to_string(id)}});
  return {AS::kAXErrorSuccess, id};
}

AS::AXError WorldAccessibility::addNotification(AS::AXObserverID observer, const Ref& ref,
                                                const std::string& notification) {
  checkOnQueue();
  auto found = observers_.find(observer);
  if (found == observers_.end()) return AS::kAXErrorInvalidUIElementObserver;
  AXError error = AS::kAXErrorSuccess;
  // An element of another application is not resolved at all, so no not-answering entry is
  // journaled for it.
  auto* element = ref.pid == found->second.pid ? resolve(ref, "addNotification", error) : nullptr;
  if (ref.pid != found->second.pid) error = AS::kAXErrorIllegalArgument;
  // The insert in the second condition does the registering and detects a repeat in one step: it
  // reports false when the pair of element and name is there already.
  if (element && element->unsupportedNotifications.contains(notification)) {
    error = AS::kAXErrorNotificationUnsupported;
  } else if (element && !found->second.registrations.insert({ref, notification}).second) {
    error = AS::kAXErrorNotificationAlreadyRegistered;
  }
  // Refused registrations are journaled too, with their error as the result; an unknown observer
  // has returned before this.
  record(ref.pid, journal::kAxAddNotification,
         {{"observer", std::to_string(observer)},
          {"element", std::to_string(ref.element)},
          {"notification", notification},
          {"result", std::to_string(error)}});
  return error;
}

AS::AXError WorldAccessibility::removeNotification(AS::AXObserverID observer, const Ref& ref,
                                                   const std::string& notification) {
  checkOnQueue();
  auto found = observers_.find(observer);
  if (found == observers_.end()) return AS::kAXErrorInvalidUIElementObserver;
  // The element is not resolved, so a registration can be taken back while its application does
  // not answer. Failures are not journaled here.
  if (found->second.registrations.erase({ref, notification}) == 0) return AS::kAXErrorNotificationNotRegistered;
  record(ref.pid, journal::kAxRemoveNotification,
         {{"observer", std::to_string(observer)},
          {"element", std::to_string(ref.element)},
          {"notification", notification}});
  return AS::kAXErrorSuccess;
}

void WorldAccessibility::releaseObserver(AS::AXObserverID observer) {
  checkOnQueue();
  auto found = observers_.find(observer);
  if (found == observers_.end()) return;
  // Read before the erase, which destroys the observer that holds it.
  auto pid = found->second.pid;
  // Events queued earlier still run, as each carries its own handler pointer. An unknown or
  // already released id is ignored above.
  observers_.erase(found);
  record(pid, journal::kAxReleaseObserver, {{"observer", std::to_string(observer)}});
}

// The queued function owns its handler pointer, event and activity token, so it needs neither the
// observer nor this object when it runs.
void WorldAccessibility::deliver(const Observer& observer, ObserverEvent event) const {
  // Posted, never run here: the handler may ask the world synchronously.
  // The delivery counts as runtime activity until it has run.
  boost::asio::post(observer.delivery.executor, [handler = observer.delivery.handler, event = std::move(event),
                                                 activity = Dispatch::RuntimeActivity::Token()] { (*handler)(event); });
}

void WorldAccessibility::post(const Ref& element, const std::string& notification, Value info) {
  checkOnQueue();
  std::size_t heard = 0;
  for (const auto& [id, observer] : observers_) {
    // Element and name must both match exactly. A registration on the application element does not
    // hear what is posted for its descendants.
    if (!observer.registrations.contains({element, notification})) continue;
    deliver(observer, ObserverEvent{false, element, notification, info});
    ++heard;
  }
  // Journaled even when nobody was registered; "observers" is then 0.
  record(element.pid, journal::kAxNotification,
         {{"element", std::to_string(element.element)},
          {"notification", notification},
          {"observers", std::to_string(heard)}});
}

// Observers of an ended application still count until releaseObserver removes them, although their
// registrations are gone.
std::size_t WorldAccessibility::observerCount() const {
  checkOnQueue();
  return observers_.size();
}

std::size_t WorldAccessibility::registrationCount() const {
  checkOnQueue();
  std::size_t count = 0;
  for (const auto& [id, observer] : observers_) count += observer.registrations.size();
  return count;
}

// --- Trust ---------------------------------------------------------------------------------

void WorldAccessibility::requestTrustPrompt(pid_t pid) {
  checkOnQueue();
  // The first request for a pid starts from 0, and repeated requests add up.
  ++prompts_[pid];
  record(pid, journal::kAxTrustPrompt);
}

int WorldAccessibility::trustPromptCount(pid_t pid) const {
  checkOnQueue();
  auto found = prompts_.find(pid);
  return found == prompts_.end() ? 0 : found->second;
}

// Drops the tree and tells the application's observers that it ended. This does not mark the
// application as terminated: until that is done, resolve finds no tree and gives
// kAXErrorCannotComplete, afterwards kAXErrorInvalidUIElement.
void WorldAccessibility::applicationEnded(pid_t pid) {
  checkOnQueue();
  trees_.erase(pid);
  for (auto& [id, observer] : observers_) {
    if (observer.pid != pid) continue;
    // Clearing stops further notifications, but the observer stays in the map until it is
    // released, so its id remains valid for the calls that take one.
    observer.registrations.clear();
    deliver(observer, ObserverEvent{true, {}, {}, {}});
  }
}

// --- Editing keys ------------------------------------------------------------------

bool WorldAccessibility::editFocusedTextField(pid_t pid, TextFieldEdit edit) {
  checkOnQueue();
  auto focused = copyAttributeValue({pid, AS::AXUIElementRef::kApplicationElement}, ax::kFocusedUIElement);
  if (focused.error != AS::kAXErrorSuccess || !focused.value) return false;
  auto ref = AS::elementFromObject(*focused.value);
  auto* element = ref ? lookup(*ref) : nullptr;
  if (!element || element->behaviour != ElementBehaviour::textField) return false;
  const auto* current = element->attributes[ax::kValue].get<std::string>();
  std::string value = current ? *current : std::string();
  // The UTF-16 offset of each character boundary, 0 first.
  std::vector<std::size_t> bounds{0};
  // For the letter a, U+1F600 and the letter b as three characters, the bounds are 0, 1, 3 and 4.
  // Moving along them keeps the caret from landing inside a surrogate pair.
  for (auto character : tolvane::characters(value)) bounds.push_back(bounds.back() + toUTF16(character).size());
  auto units = toUTF16(value);
  auto range = axValueOf<Foundation::CFRange>(element->attributes[ax::kSelectedTextRange], AS::kAXValueTypeCFRange);
  // A missing or outdated range counts as a caret at the end of the text.
  auto [location, length] = (range ? within(*range, units.size()) : std::nullopt).value_or(std::pair{units.size(), 0});
  auto previous = [&](std::size_t at) {
    // Finds the first boundary at or after `at` and steps back one, which also works from inside a
    // character: with the bounds 0, 1, 3, 4 both 3 and 2 lead to 1. At 0 it stays at 0.
    auto found = std::lower_bound(bounds.begin(), bounds.end(), at);
    return found == bounds.begin() ? std::size_t{0} : *std::prev(found);
  };
  auto next = [&](std::size_t at) {
    // Finds the first boundary beyond `at`: with the same bounds 1 and 2 lead to 3, and 4 stays at
    // the end.
    auto found = std::upper_bound(bounds.begin(), bounds.end(), at);
    return found == bounds.end() ? units.size() : *found;
  };
  std::size_t caret = location;
  std::size_t selected = 0;
  bool valueChanged = false;
  const char* kind = "";
  switch (edit) {
    case TextFieldEdit::deleteBackward: {
      kind = "deleteBackward";
      // A selection is removed as it stands; a bare caret takes the character before it. With the
      // caret at 3 in that text, `from` is 1 and two units go, which leaves "ab" and the caret at
      // 1.
      auto from = length > 0 ? location : previous(location);
      auto count = location + length - from;
      // At the start of the text without a selection the count is 0. The text is then left alone
      // and no value change is posted.
      if (count > 0) {
        units.erase(from, count);
        valueChanged = true;
      }
      caret = from;
      break;
    }
    case TextFieldEdit::moveLeft:
      kind = "moveLeft";
      // With a selection the caret goes to its near end instead of moving by a character: the
      // start for moveLeft, the end for moveRight.
      caret = length > 0 ? location : previous(location);
      break;
    case TextFieldEdit::moveRight:
      kind = "moveRight";
      caret = length > 0 ? location + length : next(location);
      break;
    case TextFieldEdit::selectAll:
      kind = "selectAll";
      // `caret` serves as the start of the stored range, so the selection runs from 0 over the
      // full length.
      caret = 0;
      selected = units.size();
      break;
  }
  // Written back only after a deletion, so moving the caret leaves stored bytes that are not UTF-8
  // as they are.
  if (valueChanged) element->attributes[ax::kValue] = toUTF8(units);
  element->attributes[ax::kSelectedTextRange] = rangeValue(caret, selected);
  record(pid, journal::kTextFieldEdited, {{"edit", kind}});
  if (valueChanged) post(*ref, ax::kValueChanged);
  // Posted for every edit, even one that moves nothing, such as moveLeft at 0.
  post(*ref, ax::kSelectedTextChanged);
  return true;
}

}  // namespace SimulatedDesktop
