#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneDesktopApp/Records/AppMenuBarGetMenuBarRequestOutput.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+MenuBar.hpp"

// The "appMenuBar" requests: the menus of the application that owns the
// menu bar, with each item's key equivalent rebuilt as a shortcut, and
// pressing one of its items, both done by the accessibility helper.
namespace tolvane::ApplicationHandlers {

// What the handlers reach. An empty field is the program's own: the
// helper through the shared client (`XPC::accessibility()`) and the
// application's standard defaults. Swapped whole; any thread.
struct AppMenuBarServices {
  // The menu-bar owner's menus (the client picks the owner and throws the
  // helper's failure).
  std::function<Async<XPC::Accessibility::Response::AppMenuBar>(bool useCache)> menuBar;
  std::function<Async<void>(std::vector<std::string> path)> pressMenuItem;
  std::optional<Defaults> defaults;
};
void setAppMenuBarServices(AppMenuBarServices services);
AppMenuBarServices appMenuBarServices();

// Written true at every "appMenuBar.getMenuBar", before the helper is asked.
inline const Defaults::Key<bool> kHasUsedSearchMenuBarItemsKey{"tolvane_HasUsedSearchMenuBarItems"};

// The shortcut of one menu item, or nothing: the accessibility modifier
// mask as event flags (no mask or no flag: nothing), then the first that
// builds of the glyph, the key code (0 to 255, over the letter, number,
// symbol, function and action keys) and the character.
std::optional<Keyboard::Shortcut> menuItemShortcut(const std::optional<std::string>& glyph,
                                                   const std::optional<std::string>& character,
                                                   std::optional<std::int64_t> keyCode,
                                                   std::optional<std::uint32_t> modifiersMask);

// One helper item and its children as the reply's item, in order, none
// left out.
AppMenuBarGetMenuBarRequestOutput::Item menuBarItem(const XPC::Accessibility::Response::AppMenuBar::Item& item);

struct AppMenuBarGetMenuBarInput {
  std::optional<bool> useCache;
};
BOOST_DESCRIBE_STRUCT(AppMenuBarGetMenuBarInput, (), (useCache))

struct AppMenuBarGetMenuBarHandler {
  static constexpr std::string_view method = "appMenuBar.getMenuBar";
  using Input = AppMenuBarGetMenuBarInput;
  using Output = AppMenuBarGetMenuBarRequestOutput;
  static Async<Output> handle(Input input, IPCComponent source);
};

struct AppMenuBarPressMenuItemInput {
  std::vector<std::string> path;
};
BOOST_DESCRIBE_STRUCT(AppMenuBarPressMenuItemInput, (), (path))

// Sent one-way: success whether or not an item matches.
struct AppMenuBarPressMenuItemHandler {
  static constexpr std::string_view method = "appMenuBar.pressMenuItem";
  using Input = AppMenuBarPressMenuItemInput;
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// Puts the two handlers into their slots.
RequestHandlerSlots& replaceAppMenuBarHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::ApplicationHandlers
