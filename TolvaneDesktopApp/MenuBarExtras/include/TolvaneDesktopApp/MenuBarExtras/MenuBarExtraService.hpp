#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneDesktopApp/MenuBarExtras/MenuBarStatusItem.hpp"
#include "TolvaneKit/Concurrency/Actor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

class MenuBarExtraController;

// The registry of the menu bar extras' controllers, one per item id, on an
// actor of its own; every call into a controller is made on the main actor
// and awaited. Once the termination clean-up began, updates and errors do
// nothing (also those already running, at their next check). Made shared.
class MenuBarExtraService : public std::enable_shared_from_this<MenuBarExtraService> {
 public:
  MenuBarExtraService() = default;
  MenuBarExtraService(const MenuBarExtraService&) = delete;
  MenuBarExtraService& operator=(const MenuBarExtraService&) = delete;

  // The application's one service, made on first use and never destroyed.
  static std::shared_ptr<MenuBarExtraService> shared();

  // Creates the item's controller when it has none, then applies the model.
  Async<void> updateItem(std::string itemId, std::shared_ptr<const MenuBarStatusItem> model, bool isLoading,
                         bool supportsPrimaryAction);
  // Hides a registered item; creates nothing.
  Async<void> hideItem(std::string itemId);
  // Logs "Remove menu bar extra", unregisters the controller and cleans it up.
  Async<void> removeItem(std::string itemId);
  // Creates the controller when needed and shows its error state.
  Async<void> showError(std::string itemId, std::string itemName, std::string errorMessage);
  // Stops all further creation and updates, empties the registry and
  // cleans up every controller, one at a time.
  Async<void> cleanupForTermination();

  // The notes window's toggle ("tolvane-notes-toggle-menu-bar-item", the
  // shared `MenuBarStatusItem::notesToggle`, primary action, not loading):
  // shown when both are true, removed otherwise.
  static constexpr std::string_view kNotesToggleItemId = "tolvane-notes-toggle-menu-bar-item";
  Async<void> setUpNotesToggle(bool enabled, bool showToggle);

  // The registered item ids, in order (for tests and diagnostics).
  Async<std::vector<std::string>> itemIds();
  // The controller of an id, or none.
  Async<std::shared_ptr<MenuBarExtraController>> controller(std::string itemId);

 private:
  Async<void> updateItemIsolated(std::string itemId, std::shared_ptr<const MenuBarStatusItem> model, bool isLoading,
                                 bool supportsPrimaryAction);
  Async<void> hideItemIsolated(std::string itemId);
  Async<void> removeItemIsolated(std::string itemId);
  Async<void> showErrorIsolated(std::string itemId, std::string itemName, std::string errorMessage);
  Async<void> cleanupIsolated();
  // Makes a controller on the main actor and stores it unless the clean-up
  // began meanwhile; a controller stored for the id in between is
  // replaced and cleaned up. Nothing when the clean-up began.
  Async<std::shared_ptr<MenuBarExtraController>> createController(std::string itemId);
  // The id's controller, made first when there is none; nothing when the
  // clean-up began before or while it was made.
  Async<std::shared_ptr<MenuBarExtraController>> controllerFor(std::string itemId);

  Actor actor_{"MenuBarExtraService"};
  // On `actor_`.
  std::map<std::string, std::shared_ptr<MenuBarExtraController>, std::less<>> controllers_;
  bool isCleaningUpForTermination_ = false;
};

}  // namespace tolvane
