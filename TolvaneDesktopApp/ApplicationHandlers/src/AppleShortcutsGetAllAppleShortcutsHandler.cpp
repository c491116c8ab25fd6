#include "TolvaneDesktopApp/ApplicationHandlers/AppleShortcutsHandlers.hpp"

#include <utility>

#include "Foundation/UUID.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

// The standard text of a UUID: 32 upper-case hexadecimal digits, 8-4-4-4-12.
std::optional<std::string> shortcutIdentifierText(const std::optional<Foundation::UUID>& id) {
  if (!id) return std::nullopt;
  return id->uuidString();
}

}  // namespace

AppleShortcutsGetAllAppleShortcutsHandler::Shortcut AppleShortcutsGetAllAppleShortcutsHandler::shortcut(
    const AppleShortcut& shortcut) {
  Shortcut record;
  record.id = shortcutIdentifierText(shortcut.id);
  record.name = shortcut.name;
  record.acceptsInput = shortcut.acceptsInput;
  record.imagePath = shortcut.imagePath;
  if (shortcut.folder)
    record.folder = Shortcut::Folder{shortcutIdentifierText(shortcut.folder->id), shortcut.folder->name};
  return record;
}

Async<AppleShortcutsGetAllAppleShortcutsHandler::Output> AppleShortcutsGetAllAppleShortcutsHandler::handle(
    IPCComponent /*source*/) {
  auto shortcuts = co_await AppleShortcut::bridge().getAll();
  Output output;
  output.reserve(shortcuts.size());
  for (const auto& each : shortcuts) output.push_back(shortcut(each));
  co_return output;
}

RequestHandlerSlots& replaceAppleShortcutsHandlers(RequestHandlerSlots& slots) {
  return slots.replace<AppleShortcutsGetAllAppleShortcutsHandler>().replace<AppleShortcutsRunAppleShortcutHandler>();
}

}  // namespace tolvane::ApplicationHandlers
