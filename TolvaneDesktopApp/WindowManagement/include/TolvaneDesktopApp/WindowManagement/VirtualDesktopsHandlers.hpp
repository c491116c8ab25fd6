#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUI/Display.hpp"

// The desktops of the active display (its desktop and full-screen spaces,
// numbered from 1 in the display's order): the list, one of them, the
// number of the one showing, and switching to another. Only the display
// whose current space is the active one counts.
namespace tolvane {

// One desktop (encoded; keys in this order).
struct VirtualDesktopOutput {
  // The space id in decimal.
  std::string id;
  std::int64_t index = 0;
  // Never set: the reply holds no "name".
  std::optional<std::string> name;
  std::string thumbnailDataUrl;
  // The visible frame of the screen that shows the display's current space
  // (0 without that screen).
  double width = 0;
  double height = 0;
  bool operator==(const VirtualDesktopOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(VirtualDesktopOutput, (), (id, index, name, thumbnailDataUrl, width, height))

constexpr TypeNameDeclaration codingTypeName(Tag<VirtualDesktopOutput>) {
  return {"TolvaneDesktopApp", "VirtualDesktopOutput"};
}

// The helpers of the handlers; main actor.
namespace VirtualDesktops {
// The spaces of a desktop or full-screen type, in order.
std::vector<MacOSUI::Display::Space> switchableSpaces(const std::vector<MacOSUI::Display::Space>& spaces);
std::vector<VirtualDesktopOutput> virtualDesktops();
// The desktop numbered `index` (from 1), or nothing.
std::optional<VirtualDesktopOutput> virtualDesktop(std::int64_t index);
// The number of the current desktop; nothing on a system space or without
// a current display.
std::optional<std::int64_t> activeIndex();
// Moves the active display to the desktop numbered `index`; nothing when
// there is no such desktop or the current space is not one. Never fails.
void switchVirtualDesktop(std::int64_t index, bool animated);
}  // namespace VirtualDesktops

struct VirtualDesktopsGetAllHandler {
  static constexpr std::string_view method = "virtualDesktops.getAll";
  using Output = std::vector<VirtualDesktopOutput>;
  static Async<Output> handle(IPCComponent source);
};

struct VirtualDesktopsGetByIndexHandler {
  struct Input {
    std::int64_t index = 0;
  };
  static constexpr std::string_view method = "virtualDesktops.getByIndex";
  using Output = std::optional<VirtualDesktopOutput>;
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(VirtualDesktopsGetByIndexHandler::Input, (), (index))

struct VirtualDesktopsGetActiveIndexHandler {
  static constexpr std::string_view method = "virtualDesktops.getActiveIndex";
  using Output = std::optional<std::int64_t>;
  static Async<Output> handle(IPCComponent source);
};

struct VirtualDesktopsSwitchHandler {
  struct Input {
    std::int64_t index = 0;
    // Absent or null: animated.
    std::optional<bool> animated;
  };
  static constexpr std::string_view method = "virtualDesktops.switch";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(VirtualDesktopsSwitchHandler::Input, (), (index, animated))

constexpr TypeNameDeclaration codingTypeName(Tag<VirtualDesktopsGetByIndexHandler::Input>) {
  return {"TolvaneDesktopApp", "VirtualDesktopsGetByIndexHandler.Input"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<VirtualDesktopsSwitchHandler::Input>) {
  return {"TolvaneDesktopApp", "VirtualDesktopsSwitchHandler.Input"};
}

// Puts the four handlers into their slots.
RequestHandlerSlots& replaceVirtualDesktopsHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
