#pragma once

#include <boost/describe.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// A built-in extension's settings changed in the backend: fetched and
// carried out natively, then announced.
namespace tolvane::SettingsHandlers {

// "settings.internalExtensionSettingsUpdated": answers at once, then in a
// task of its own on the shared pool (the caller's priority) runs
// `handleInternalExtensionSettingsUpdate` and posts
// "tolvane_internalExtensionSettingsUpdated" with "extensionId" whatever it
// did. Updates are not serialised: for one extension the reply applied
// last wins.
struct SettingsInternalExtensionSettingsUpdatedHandler {
  struct Input {
    std::string extensionId;
  };
  static constexpr std::string_view method = "settings.internalExtensionSettingsUpdated";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);

  // The updates started and not yet ended; cancelling them ends their
  // waits on the backend (tests, and a process that stops).
  static std::size_t pendingUpdateCount();
  static void cancelPendingUpdates();
};

// For "e:t:applications", "e:t:clipboard-history", "e:t:notes",
// "e:t:snippets" and "e:t:window-management" (exactly): fetches the
// extension's settings and applies them (snippets: the keyword observer
// restarted with the new configuration when the extension is enabled with
// automatic expansion on, else expansion stopped). A failed fetch is logged
// at error level ("Failed to fetch … settings") and applies nothing; any
// other identifier does nothing. Never throws; on no actor.
Async<void> handleInternalExtensionSettingsUpdate(SettingsInternalExtensionSettingsUpdatedHandler::Input input);

BOOST_DESCRIBE_STRUCT(SettingsInternalExtensionSettingsUpdatedHandler::Input, (), (extensionId))

}  // namespace tolvane::SettingsHandlers
