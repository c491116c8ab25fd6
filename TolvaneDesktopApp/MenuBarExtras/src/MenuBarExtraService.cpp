/*
 * Keeps one controller per item id and carries out updates, hides, removals and errors on them. A
 * public method hops onto actor_, where its isolated counterpart works with the controller map and
 * then hops to the main actor to touch the controller itself. Other calls can run on the actor
 * while one is suspended, so code that resumes after a wait checks the termination flag again
 * before it stores or hands out a controller. Once cleanup for termination has begun, updates and
 * errors are ignored.
 */
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraService.hpp"

#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "MenuBarExtras+MainActor.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraController.hpp"
#include "TolvaneDesktopApp/Records/Log+MenuBar.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

// Drops a controller's reference on the main actor.
Async<void> releaseOnMainActor(std::shared_ptr<MenuBarExtraController> controller) {
  // The lambda resets its own capture, because a reference left in the closure would be dropped
  // wherever the closure happens to be destroyed. The other main actor hops below reset theirs for
  // the same reason.
  auto dropping =
      MenuBarExtras::onMainActor<void>([controller = std::move(controller)]() mutable { controller.reset(); });
  co_await std::move(dropping);
}

}  // namespace

// The static is built on the first call, and C++ guarantees that simultaneous first callers still
// get a single instance.
std::shared_ptr<MenuBarExtraService> MenuBarExtraService::shared() {
  // Never destroyed: handlers may still run on pool threads at exit.
  static Foundation::NoDestructor<std::shared_ptr<MenuBarExtraService>> service(
      std::make_shared<MenuBarExtraService>());
  return *service;
}

Async<void> MenuBarExtraService::updateItem(std::string itemId, std::shared_ptr<const MenuBarStatusItem> model,
                                            bool isLoading, bool supportsPrimaryAction) {
  // Capturing self keeps the service alive until the queued work is done. shared_from_this() needs
  // the service to be owned by a shared_ptr, as it is in shared().
  auto running = actor_.isolated([self = shared_from_this(), itemId = std::move(itemId), model = std::move(model),
                                  isLoading, supportsPrimaryAction]() mutable {
    return self->updateItemIsolated(std::move(itemId), std::move(model), isLoading, supportsPrimaryAction);
  });
  co_await std::move(running);
}

Async<void> MenuBarExtraService::hideItem(std::string itemId) {
  auto running = actor_.isolated([self = shared_from_this(), itemId = std::move(itemId)]() mutable {
    return self->hideItemIsolated(std::move(itemId));
  });
  co_await std::move(running);
}

Async<void> MenuBarExtraService::removeItem(std::string itemId) {
  auto running = actor_.isolated([self = shared_from_this(), itemId = std::move(itemId)]() mutable {
    return self->removeItemIsolated(std::move(itemId));
  });
  co_await std::move(running);
}

Async<void> MenuBarExtraService::showError(std::string itemId, std::string itemName, std::string errorMessage) {
  auto running = actor_.isolated([self = shared_from_this(), itemId = std::move(itemId), itemName = std::move(itemName),
                                  errorMessage = std::move(errorMessage)]() mutable {
    return self->showErrorIsolated(std::move(itemId), std::move(itemName), std::move(errorMessage));
  });
  co_await std::move(running);
}

Async<void> MenuBarExtraService::cleanupForTermination() {
  auto running = actor_.isolated([self = shared_from_this()] { return self->cleanupIsolated(); });
  co_await std::move(running);
}

// The toggle is shown when both flags are true; any other combination removes it, which does
// nothing to the menu bar if it was not there.
Async<void> MenuBarExtraService::setUpNotesToggle(bool enabled, bool showToggle) {
  if (enabled && showToggle) {
    auto model = std::make_shared<const MenuBarStatusItem>(MenuBarStatusItem::notesToggle());
    // The item is not loading and does support a primary action.
    auto updating = updateItem(std::string(kNotesToggleItemId), std::move(model), false, true);
    co_await std::move(updating);
  } else {
    auto removing = removeItem(std::string(kNotesToggleItemId));
    co_await std::move(removing);
  }
}

// The result is a snapshot: items may be added or removed before the caller reads it.
Async<std::vector<std::string>> MenuBarExtraService::itemIds() {
  auto reading = actor_.isolated([self = shared_from_this()]() -> Async<std::vector<std::string>> {
    std::vector<std::string> ids;
    for (const auto& entry : self->controllers_) ids.push_back(entry.first);
    co_return ids;
  });
  co_return co_await std::move(reading);
}

// Gives null for an unknown id and does not create a controller, unlike controllerFor.
Async<std::shared_ptr<MenuBarExtraController>> MenuBarExtraService::controller(std::string itemId) {
  auto reading = actor_.isolated(
      [self = shared_from_this(), itemId = std::move(itemId)]() -> Async<std::shared_ptr<MenuBarExtraController>> {
        auto found = self->controllers_.find(itemId);
        co_return found == self->controllers_.end() ? nullptr : found->second;
      });
  co_return co_await std::move(reading);
}

// Controllers are released on the main actor, where their menus and
// status items live: each hop hands its reference over and drops it there.
Async<std::shared_ptr<MenuBarExtraController>> MenuBarExtraService::createController(std::string itemId) {
  // The actor is free for other calls during this hop, so both the flag and the map may have
  // changed when it returns.
  auto creating = MenuBarExtras::onMainActor<std::shared_ptr<MenuBarExtraController>>(
      [itemId] { return MenuBarExtraController::make(itemId); });
  auto created = co_await std::move(creating);
  // Cleanup has already emptied the map by now, so a controller stored here would never be cleaned
  // up by it.
  if (isCleaningUpForTermination_) {
    auto releasing = releaseOnMainActor(std::move(created));
    co_await std::move(releasing);
    co_return nullptr;
  }
  // try_emplace leaves an existing entry untouched. If calls A and B both miss the same id and A
  // stores first, B gets inserted == false, puts its own controller in the entry and cleans up
  // A's. The exchange comes before the next wait, so the iterator is not used after other calls
  // could have changed the map.
  auto [entry, inserted] = controllers_.try_emplace(itemId, created);
  if (!inserted) {
    // Two first creations overlapped: the one stored before is replaced and
    // must not leave its status item behind.
    auto replaced = std::exchange(entry->second, created);
    auto cleaning = MenuBarExtras::onMainActor<void>([replaced = std::move(replaced)]() mutable {
      replaced->cleanup();
      replaced.reset();
    });
    co_await std::move(cleaning);
  }
  co_return created;
}

// Finds the item's controller or creates it. Must run on the actor, since it reads the map
// directly. Callers must handle null, which is returned once termination has begun during
// creation.
Async<std::shared_ptr<MenuBarExtraController>> MenuBarExtraService::controllerFor(std::string itemId) {
  auto found = controllers_.find(itemId);
  if (found != controllers_.end()) co_return found->second;
  auto creating = createController(itemId);
  auto controller = co_await std::move(creating);
  // createController may wait again after its own check, while it cleans up a replaced controller,
  // and termination can begin in that time.
  if (controller && isCleaningUpForTermination_) {
    auto releasing = releaseOnMainActor(std::move(controller));
    co_await std::move(releasing);
    co_return nullptr;
  }
  co_return controller;
}

Async<void> MenuBarExtraService::updateItemIsolated(std::string itemId, std::shared_ptr<const MenuBarStatusItem> model,
                                                    bool isLoading, bool supportsPrimaryAction) {
  if (isCleaningUpForTermination_) co_return;
  auto finding = controllerFor(itemId);
  auto controller = co_await std::move(finding);
  if (!controller) co_return;
  auto updating = MenuBarExtras::onMainActor<void>(
      [controller = std::move(controller), model = std::move(model), isLoading, supportsPrimaryAction]() mutable {
        controller->update(std::move(model), isLoading, supportsPrimaryAction);
        controller.reset();
      });
  co_await std::move(updating);
}

// The controller stays in the map, so a later update reuses it. An unknown id is ignored, which
// also covers calls after termination, when the map is empty.
Async<void> MenuBarExtraService::hideItemIsolated(std::string itemId) {
  auto found = controllers_.find(itemId);
  if (found == controllers_.end()) co_return;
  // The pointer is copied, not moved, because the map must keep its own reference.
  auto hiding = MenuBarExtras::onMainActor<void>([controller = found->second]() mutable {
    controller->hide();
    controller.reset();
  });
  co_await std::move(hiding);
}

Async<void> MenuBarExtraService::removeItemIsolated(std::string itemId) {
  Log::logger::info(Log::Domains::MenuBar{}, "Remove menu bar extra", nullptr, false,
                    [&itemId](Log::MessageEvent& event) { event.metadata().set("itemId", itemId); });
  auto found = controllers_.find(itemId);
  if (found == controllers_.end()) co_return;
  // The entry leaves the map before the wait. An update arriving during the cleanup therefore
  // creates a fresh controller instead of finding the one being torn down.
  auto controller = std::move(found->second);
  controllers_.erase(found);
  auto cleaning = MenuBarExtras::onMainActor<void>([controller = std::move(controller)]() mutable {
    controller->cleanup();
    controller.reset();
  });
  co_await std::move(cleaning);
}

// Creates a controller if the item has none, so an error can be shown for an item that was never
// updated.
Async<void> MenuBarExtraService::showErrorIsolated(std::string itemId, std::string itemName, std::string errorMessage) {
  if (isCleaningUpForTermination_) co_return;
  // Logging comes first because the strings are moved away further down.
  Log::logger::info(Log::Domains::MenuBar{}, "Show menu bar error", nullptr, false,
                    [&itemId, &errorMessage](Log::MessageEvent& event) {
                      event.metadata().set("itemId", itemId);
                      event.metadata().set("error", errorMessage);
                    });
  auto finding = controllerFor(itemId);
  auto controller = co_await std::move(finding);
  if (!controller) co_return;
  auto showing = MenuBarExtras::onMainActor<void>([controller = std::move(controller), itemName = std::move(itemName),
                                                   errorMessage = std::move(errorMessage)]() mutable {
    controller->showError(std::move(itemName), std::move(errorMessage));
    controller.reset();
  });
  co_await std::move(showing);
}

Async<void> MenuBarExtraService::cleanupIsolated() {
  Log::logger::info(Log::Domains::MenuBar{}, "Cleanup menu bar extras for termination");
  // Set before the first wait, so calls that run between the cleanups below cannot add
  // controllers. Nothing in this class's code here sets it back.
  isCleaningUpForTermination_ = true;
  // Taking the whole map first lets the loop walk a local copy that other calls cannot change, and
  // a second cleanup finds nothing left to do.
  auto taken = std::exchange(controllers_, {});
  for (auto& entry : taken) {
    auto cleaning = MenuBarExtras::onMainActor<void>([controller = std::move(entry.second)]() mutable {
      controller->cleanup();
      controller.reset();
    });
    // Controllers are cleaned up one after another; with three items, the third starts after the
    // second has finished.
    co_await std::move(cleaning);
  }
}

}  // namespace tolvane
