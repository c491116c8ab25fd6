#include "TolvaneDesktopApp/ApplicationHandlers/AppMenuBarHandlers.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include "ApplicationServices/CGEvent.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keys.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Client.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

using HelperItem = XPC::Accessibility::Response::AppMenuBar::Item;
using Output = AppMenuBarGetMenuBarRequestOutput;

// Never destroyed: pool threads may read it while the process exits.
std::atomic<std::shared_ptr<const AppMenuBarServices>>& installedMenuBar() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const AppMenuBarServices>>> services(
      std::make_shared<const AppMenuBarServices>());
  return *services;
}

// The accessibility menu's modifier mask as event flags; none when no flag
// results.
std::optional<ApplicationServices::CGEventFlags> menuEventFlags(std::uint32_t mask) {
  std::uint64_t flags = 0;
  if ((mask & 0x01U) != 0) flags |= 0x20000;
  if ((mask & 0x02U) != 0) flags |= 0x80000;
  if ((mask & 0x04U) != 0) flags |= 0x40000;
  // The bit says "no Command": Command is in every other equivalent.
  if ((mask & 0x08U) == 0) flags |= 0x100000;
  if ((mask & 0x10U) != 0) flags |= 0x800000;
  if (flags == 0) return std::nullopt;
  return ApplicationServices::CGEventFlags{flags};
}

std::optional<Keyboard::Shortcut> shortcutOf(Keyboard::Modifiers modifiers, const std::string& equivalent) {
  try {
    return Keyboard::Shortcut::keyEquivalent(modifiers, equivalent);
  } catch (const Foundation::Error&) {
    return std::nullopt;
  }
}

}  // namespace

void setAppMenuBarServices(AppMenuBarServices services) {
  installedMenuBar().store(std::make_shared<const AppMenuBarServices>(std::move(services)));
}

AppMenuBarServices appMenuBarServices() {
  auto services = *installedMenuBar().load();
  if (!services.menuBar) services.menuBar = [](bool useCache) { return XPC::accessibility()->menuBar(useCache); };
  if (!services.pressMenuItem) {
    services.pressMenuItem = [](std::vector<std::string> path) {
      return XPC::accessibility()->pressMenuItem(std::move(path));
    };
  }
  if (!services.defaults) services.defaults = Defaults();
  return services;
}

std::optional<Keyboard::Shortcut> menuItemShortcut(const std::optional<std::string>& glyph,
                                                   const std::optional<std::string>& character,
                                                   std::optional<std::int64_t> keyCode,
                                                   std::optional<std::uint32_t> modifiersMask) {
  if (!modifiersMask) return std::nullopt;
  auto flags = menuEventFlags(*modifiersMask);
  if (!flags) return std::nullopt;
  Keyboard::Modifiers modifiers(*flags);
  if (glyph && !glyph->empty()) {
    if (auto shortcut = shortcutOf(modifiers, *glyph)) return shortcut;
  }
  if (keyCode && *keyCode >= 0 && *keyCode <= 255) {
    try {
      auto key = Keyboard::standardKeyWithCode<Keys::ANSILetter, Keys::ANSINumber, Keys::ANSISymbol, Keys::Function,
                                               Keys::Action>(*keyCode);
      if (!key.representations().empty()) {
        if (auto shortcut = shortcutOf(modifiers, key.representations().front())) return shortcut;
      }
    } catch (const Foundation::Error&) {
      // No key of those families has the code.
    }
  }
  if (character && !character->empty()) return shortcutOf(modifiers, *character);
  return std::nullopt;
}

Output::Item menuBarItem(const HelperItem& item) {
  Output::Item converted;
  converted.title = item.title;
  converted.id = item.id;
  converted.path = item.path;
  converted.isChecked = item.isChecked;
  if (auto shortcut = menuItemShortcut(item.glyph, item.character, item.keyCode, item.modifiersMask)) {
    converted.shortcut = Output::EncodedShortcut(std::move(*shortcut));
  }
  if (item.children) {
    // The helper's reply is bounded in depth by its decoder.
    std::vector<Output::Item> children;
    children.reserve(item.children->size());
    for (const auto& child : *item.children) children.push_back(menuBarItem(child));
    converted.children = std::move(children);
  }
  return converted;
}

Async<Output> AppMenuBarGetMenuBarHandler::handle(Input input, IPCComponent /*source*/) {
  auto services = appMenuBarServices();
  // Written first, so it stays written when the helper then fails.
  services.defaults->setValue(kHasUsedSearchMenuBarItemsKey, std::optional<bool>(true));
  auto asking = services.menuBar(input.useCache.value_or(true));
  auto reply = co_await std::move(asking);
  Output output;
  output.menus.reserve(reply.menus.size());
  for (const auto& menu : reply.menus) {
    Output::Menu converted{menu.id, menu.title, {}};
    converted.items.reserve(menu.items.size());
    for (const auto& item : menu.items) converted.items.push_back(menuBarItem(item));
    output.menus.push_back(std::move(converted));
  }
  co_return output;
}

Async<void> AppMenuBarPressMenuItemHandler::handle(Input input, IPCComponent /*source*/) {
  // Kept while the call runs: the call may refer to the services' function.
  auto services = appMenuBarServices();
  auto pressing = services.pressMenuItem(std::move(input.path));
  co_await std::move(pressing);
}

RequestHandlerSlots& replaceAppMenuBarHandlers(RequestHandlerSlots& slots) {
  return slots.replace<AppMenuBarGetMenuBarHandler>().replace<AppMenuBarPressMenuItemHandler>();
}

}  // namespace tolvane::ApplicationHandlers
