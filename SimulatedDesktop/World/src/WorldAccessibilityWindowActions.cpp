#include <algorithm>
#include <string>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"

// What the window server and applications answer beyond plain attributes
// for menu bars and window actions: an application's menu bar is the child
// of its application element with the role "AXMenuBar" (its menu bar
// extras the one of them with the subrole "AXExtrasMenuBar"), its windows (unless
// a plain "AXWindows" says otherwise) its children bound to windows, its
// focused window the element of its front-most window; a window's close
// button is its child with the subrole "AXCloseButton"; minimising and full
// screen are window state written through accessibility.

namespace SimulatedDesktop {

namespace AS = ApplicationServices;

namespace {

bool hasSubrole(const std::map<std::string, CoreFoundation::PropertyList>& attributes, const char* subrole) {
  auto found = attributes.find(ax::kSubrole);
  if (found == attributes.end()) return false;
  const auto* text = found->second.get<std::string>();
  return text && *text == subrole;
}

}  // namespace

std::optional<WorldAccessibility::Answer<WorldAccessibility::Value>> WorldAccessibility::computedStructure(
    const Ref& ref, const Element& element, const std::string& attribute) const {
  auto tree = trees_.find(ref.pid);
  if (tree == trees_.end()) return std::nullopt;
  auto firstChild = [&](auto&& matches) -> std::optional<Answer<Value>> {
    for (auto id : element.children) {
      const auto& child = tree->second.elements.at(id);
      if (matches(child)) return Answer<Value>{AS::kAXErrorSuccess, AS::elementObject({ref.pid, id})};
    }
    return std::nullopt;
  };
  if (attribute == ax::kMenuBar && ref.element == AS::AXUIElementRef::kApplicationElement) {
    return firstChild([](const Element& child) { return child.role == ax::kMenuBarRole; });
  }
  // The menu bar extras: the menu bar child whose subrole is "AXExtrasMenuBar".
  if (attribute == "AXExtrasMenuBar" && ref.element == AS::AXUIElementRef::kApplicationElement &&
      !element.attributes.contains("AXExtrasMenuBar")) {
    return firstChild([](const Element& child) {
      return child.role == ax::kMenuBarRole && hasSubrole(child.attributes, "AXExtrasMenuBar");
    });
  }
  if (attribute == ax::kWindows && ref.element == AS::AXUIElementRef::kApplicationElement &&
      !element.attributes.contains(ax::kWindows)) {
    Values windows;
    for (auto id : element.children) {
      if (tree->second.elements.at(id).behaviour == ElementBehaviour::window) {
        windows.push_back(AS::elementObject({ref.pid, id}));
      }
    }
    return Answer<Value>{AS::kAXErrorSuccess, std::move(windows)};
  }
  // The focused window is the application's front-most window that is
  // ordered in (its key window), as its window element; none when no
  // window element is bound to it.
  if (attribute == ax::kFocusedWindow && ref.element == AS::AXUIElementRef::kApplicationElement &&
      !element.attributes.contains(ax::kFocusedWindow)) {
    for (const auto& window : world_.windows()) {
      if (window.owner != ref.pid || !window.orderedIn) continue;
      for (const auto& [id, candidate] : tree->second.elements) {
        if (candidate.behaviour == ElementBehaviour::window && boundWindow(ref.pid, candidate) == window.number) {
          return Answer<Value>{AS::kAXErrorSuccess, AS::elementObject({ref.pid, id})};
        }
      }
      break;
    }
    return Answer<Value>{AS::kAXErrorNoValue, {}};
  }
  if (attribute == ax::kCloseButton && element.behaviour == ElementBehaviour::window) {
    return firstChild([](const Element& child) { return hasSubrole(child.attributes, ax::kCloseButton); });
  }
  return std::nullopt;
}

std::optional<WorldAccessibility::AXError> WorldAccessibility::writeWindowState(const Ref& ref, Element& element,
                                                                                const std::string& attribute,
                                                                                const Value& value) {
  if (element.behaviour != ElementBehaviour::window) return std::nullopt;
  if (attribute != ax::kMinimized && attribute != ax::kFullScreen) return std::nullopt;
  const auto* flag = value.get<bool>();
  if (!flag) return AS::kAXErrorIllegalArgument;
  auto number = boundWindow(ref.pid, element);
  if (!number) return AS::kAXErrorInvalidUIElement;
  if (attribute == ax::kFullScreen) {
    // The window server makes (or gives back) the window's own space.
    if (*flag) {
      world_.enterFullScreen(*number);
    } else {
      world_.exitFullScreen(*number);
    }
  }
  element.attributes[attribute] = *flag;
  if (attribute == ax::kMinimized) {
    if (*flag) {
      world_.orderOut(*number);
    } else {
      world_.orderFront(*number);
    }
  }
  return AS::kAXErrorSuccess;
}

// Application elements keep the switches that assistive clients flip
// ("AXEnhancedUserInterface", "AXManualAccessibility"); window elements keep
// "AXMain". Each reads back what was last written.
bool WorldAccessibility::keepsPlainWrite(const Ref& ref, const Element& element, const std::string& attribute) {
  if (ref.element == AS::AXUIElementRef::kApplicationElement) {
    return attribute == ax::kEnhancedUserInterface || attribute == ax::kManualAccessibility;
  }
  return element.behaviour == ElementBehaviour::window && attribute == ax::kMain;
}

Foundation::CGSize WorldAccessibility::limitedSize(const Window& window, Foundation::CGSize size) {
  if (window.maxSize) {
    size.width = std::min(size.width, window.maxSize->width);
    size.height = std::min(size.height, window.maxSize->height);
  }
  if (window.minSize) {
    size.width = std::max(size.width, window.minSize->width);
    size.height = std::max(size.height, window.minSize->height);
  }
  return size;
}

bool WorldAccessibility::pressCloseButton(const Ref& ref, const Element& element) {
  if (!hasSubrole(element.attributes, ax::kCloseButton)) return false;
  auto tree = trees_.find(ref.pid);
  if (tree == trees_.end()) return false;
  auto parent = tree->second.elements.find(element.parent);
  if (parent == tree->second.elements.end()) return false;
  auto number = boundWindow(ref.pid, parent->second);
  if (!number) return false;
  world_.closeWindow(*number);
  return true;
}

}  // namespace SimulatedDesktop
