/*
 * Carries hotkey requests to the registry, which is used on the main actor, and brings the outcome
 * back. Register and update log a failure with the hotkey id and source and then pass it on to the
 * requester; the bulk replace instead returns its refusals as data. The handler for the global
 * hotkey goes past the registry to the main window and the status bar.
 */
#include "TolvaneDesktopApp/MenuBarExtras/HotkeyRegistrationHandlers.hpp"

#include <exception>
#include <utility>

#include "MenuBarExtras+MainActor.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

// The error record of a refused registration, written off the main actor.
void logRegistrationError(const char* message, const Foundation::AnyError& error, const std::string& id,
                          const IPCComponent& source) {
  Log::logger::error(Log::Domains::App{}, message, error, std::nullopt, [&id, &source](Log::MessageEvent& event) {
    event.metadata().set("Hotkey ID", id);
    event.metadata().set("Source", source.rawValue());
  });
}

}  // namespace

Async<void> HotkeyRegisterHandler::handle(Input input, IPCComponent source) {
  // Stays null on success. A failure is held here so that it can be logged after the catch block
  // and then rethrown as the same exception, with its type intact.
  std::exception_ptr failure;
  Foundation::AnyError error;
  try {
    auto registering = MenuBarExtras::onMainActor<void>([id = input.id, hotkey = input.hotkey] {
      MenuBarExtras::hotkeyRegistry()->registerHotkey(id, hotkey.shortcut, hotkey.scope);
    });
    co_await std::move(registering);
  } catch (...) {
    failure = std::current_exception();
    error = Foundation::currentError();
  }
  if (!failure) co_return;
  logRegistrationError("Register hotkey error", error, input.id, source);
  std::rethrow_exception(failure);
}

// Follows the same path as registering: wait, keep the failure, log it, rethrow it.
Async<void> HotkeyUpdateHandler::handle(Input input, IPCComponent source) {
  std::exception_ptr failure;
  Foundation::AnyError error;
  try {
    auto updating = MenuBarExtras::onMainActor<void>([id = input.id, hotkey = input.hotkey] {
      MenuBarExtras::hotkeyRegistry()->updateHotkey(id, hotkey.shortcut, hotkey.scope);
    });
    co_await std::move(updating);
  } catch (...) {
    failure = std::current_exception();
    error = Foundation::currentError();
  }
  if (!failure) co_return;
  logRegistrationError("Update hotkey error", error, input.id, source);
  std::rethrow_exception(failure);
}

Async<void> HotkeyRemoveHandler::handle(Input input, IPCComponent source) {
  // Logged before the hop to the main actor, so the request leaves a record even when the removal
  // throws.
  Log::logger::info(Log::Domains::App{}, "Hotkey remove requested", nullptr, false,
                    [&input, &source](Log::MessageEvent& event) {
                      event.metadata().set("Hotkey ID", input.id);
                      event.metadata().set("Source", source.rawValue());
                    });
  auto removing = MenuBarExtras::onMainActor<void>([id = input.id] {
    std::shared_ptr<Hotkeys> hotkeys;
    // Two things may be missing: the function that reads the registry, and the registry it
    // returns. Both end as a null pointer and a removal that succeeds without doing anything.
    if (auto read = MenuBarExtras::services().hotkeys) hotkeys = read();
    // Without a registry nothing is registered, so nothing is left to remove.
    if (hotkeys) hotkeys->removeHotkey(id);
  });
  co_await std::move(removing);
}

Async<HotkeyReplaceCommandHotkeysHandler::Output> HotkeyReplaceCommandHotkeysHandler::handle(Input input,
                                                                                             IPCComponent /*source*/) {
  // Items a=X, b=Y, a=Z become a=Z, b=Y, so the registry gets one hotkey per id.
  Hotkeys::Map wanted;
  // The last item of an id wins.
  for (auto& item : input.hotkeys) wanted.insert_or_assign(std::move(item.id), std::move(item.hotkey));
  auto reconciling = MenuBarExtras::onMainActor<std::vector<Hotkeys::Failure>>([wanted = std::move(wanted)]() mutable {
    return MenuBarExtras::hotkeyRegistry()->replaceCommandHotkeys(std::move(wanted));
  });
  // A refused hotkey comes back as an entry with its id and reason, and the request itself still
  // succeeds; an exception from the registry goes to the requester instead.
  auto failures = co_await std::move(reconciling);
  Output output;
  output.failures.reserve(failures.size());
  for (auto& failure : failures) output.failures.push_back({std::move(failure.id), std::move(failure.reason)});
  co_return output;
}

Async<void> HotkeyUpdateGlobalHandler::handle(Input input, IPCComponent /*source*/) {
  // The window gets the shortcut before the status bar callback runs, so a callback that reads it
  // back sees the new value. The callback runs even when there is no main window.
  auto updating = MenuBarExtras::onMainActor<void>([shortcut = input.hotkey.shortcut] {
    const auto services = MenuBarExtras::services();
    // The scope is not read: the launcher's hotkey is always system-wide.
    if (auto windows = services.windows.lock(); windows && windows->hasMain()) {
      windows->main()->setShortcut(shortcut);
    }
    if (services.updateStatusBarShortcut) services.updateStatusBarShortcut();
  });
  co_await std::move(updating);
}

}  // namespace tolvane
