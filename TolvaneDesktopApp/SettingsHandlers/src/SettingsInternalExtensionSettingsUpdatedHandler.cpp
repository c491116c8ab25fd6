/*
 * Reacts to changed settings of a built-in extension by fetching them anew and applying them to
 * the running application. The request does not wait for this: its handler starts a task, puts it
 * in a process-wide list guarded by a mutex, and returns. The task finds the extension in a fixed
 * table, fetches, applies on the main actor where the application's services are touched, and then
 * posts a notification with the identifier. Counting and cancelling work on the same list.
 */
#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Error.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/Harmonization/ExtensionSettings+Apply.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/InternalExtensionSettingsHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::SettingsHandlers {

namespace {

using ExtensionSettings = SettingsGetInternalExtensionSettingsRequestOutput;
namespace Apply = ExtensionSettingsApplication;

enum class BuiltInExtension : std::uint8_t { applications, clipboard, notes, snippets, windowManagement };

// Ties an identifier to the branch that applies its settings and to the message logged when their
// fetch fails.
struct BuiltInExtensionEntry {
  std::string_view identifier;
  BuiltInExtension extension;
  std::string_view fetchFailure;
};

// In the order the identifier is compared.
constexpr std::array kBuiltInExtensions{
    BuiltInExtensionEntry{"e:t:applications", BuiltInExtension::applications, "Failed to fetch applications settings"},
    BuiltInExtensionEntry{"e:t:clipboard-history", BuiltInExtension::clipboard, "Failed to fetch clipboard settings"},
    BuiltInExtensionEntry{"e:t:notes", BuiltInExtension::notes, "Failed to fetch notes settings"},
    BuiltInExtensionEntry{"e:t:snippets", BuiltInExtension::snippets, "Failed to fetch snippet settings"},
    BuiltInExtensionEntry{"e:t:window-management", BuiltInExtension::windowManagement,
                          "Failed to fetch window management settings"},
};

constexpr std::string_view kExtensionSettingsUpdatedNotification = "tolvane_internalExtensionSettingsUpdated";

// The update tasks that have not ended. Never destroyed: pool threads may
// still start or end one while the process exits.
struct PendingExtensionUpdates {
  std::mutex mutex;
  std::vector<Task<void>> tasks;
};

PendingExtensionUpdates& pendingExtensionUpdates() {
  static Foundation::NoDestructor<PendingExtensionUpdates> pending;
  return *pending;
}

void keepExtensionUpdate(Task<void> task) {
  auto& pending = pendingExtensionUpdates();
  std::lock_guard lock(pending.mutex);
  // Finished tasks are dropped only here, when another is added. With two finished and one
  // running, the list holds two entries after the call: the running one and the new one.
  std::erase_if(pending.tasks, [](const Task<void>& kept) { return kept.isFinished(); });
  pending.tasks.push_back(std::move(task));
}

// Runs `step(neighbours)` on the main actor and waits for it.
template <class F>
Async<void> onMainActorWith(std::shared_ptr<const NeighbourServices> neighbours, F step) {
  auto task =
      MainActor::startTask([neighbours = std::move(neighbours), step = std::move(step)]() mutable -> Async<void> {
        // A step written as a coroutine lambda reads its captures through the closure, so the
        // closure has to outlive the running step; waiting for it inside this task keeps the two
        // together.
        auto running = step(*neighbours);
        co_await std::move(running);
      });
  // An error thrown by the step comes back to the caller through this wait.
  co_await task.value();
}

Async<void> applyExtensionSettings(BuiltInExtension extension, ExtensionSettings settings, const Services& installed) {
  // A copy of the shared pointer keeps the neighbouring services alive across the waits below.
  auto neighbours = installed.neighbours;
  if (extension == BuiltInExtension::snippets) {
    // Built here, off the main actor; only the restart runs there.
    auto configuration = Apply::snippetExpansionConfiguration(settings);
    // No configuration means that expansion is to be off. Stopping needs no neighbours, so it
    // comes before the check for them.
    if (!configuration) {
      auto stopping = installed.stopSnippetExpansion();
      co_await std::move(stopping);
      co_return;
    }
    if (!neighbours) co_return;
    auto restarting = onMainActorWith(
        neighbours,
        [configuration = std::move(*configuration)](const NeighbourServices& services) mutable -> Async<void> {
          // The configuration is moved away, which is why the lambda is mutable and may run only
          // once.
          services.application->setUpSnippetActorsObserver(std::move(configuration));
          // Nothing is awaited here; this statement is what makes the lambda a coroutine, as the
          // helper awaits what the step returns.
          co_return;
        });
    co_await std::move(restarting);
    co_return;
  }
  if (!neighbours) co_return;
  auto applying = onMainActorWith(
      neighbours, [extension, settings = std::move(settings)](const NeighbourServices& services) -> Async<void> {
        switch (extension) {
          case BuiltInExtension::applications:
            Apply::applyApplications(services, settings, false);
            break;
          case BuiltInExtension::clipboard:
            Apply::applyClipboard(services, settings);
            break;
          case BuiltInExtension::notes: {
            auto settingUp = Apply::applyNotes(services, settings);
            // Setting up the notes is the one branch that waits; the others are done when their
            // call returns.
            co_await std::move(settingUp);
            break;
          }
          case BuiltInExtension::windowManagement:
            Apply::applyWindowManagement(services, settings);
            break;
          // Snippets returned above and do not get here; the case keeps the switch complete for
          // the enumeration.
          case BuiltInExtension::snippets:
            break;
        }
      });
  co_await std::move(applying);
}

}  // namespace

Async<void> handleInternalExtensionSettingsUpdate(SettingsInternalExtensionSettingsUpdatedHandler::Input input) {
  const auto* entry = std::find_if(kBuiltInExtensions.begin(), kBuiltInExtensions.end(),
                                   [&input](const auto& known) { return known.identifier == input.extensionId; });
  // An unknown identifier ends the update quietly, with no fetch and no log entry.
  if (entry == kBuiltInExtensions.end()) co_return;
  // The record stays in this frame while its functions run.
  auto installed = services();
  // Declared outside the block so that a failed fetch is handled apart from a failed application
  // of the settings.
  std::optional<ExtensionSettings> settings;
  try {
    // The wait on the backend is the typed request dispatch's (its own
    // time-outs); a cancelled update ends it here.
    auto fetching = installed.fetchExtensionSettings(input.extensionId);
    settings = co_await std::move(fetching);
  } catch (...) {
    // Every failure of the fetch is logged with the message of the table entry, a cancellation
    // included, and nothing is applied. The function name is set by hand for the log.
    auto location = Log::SourceCodeLocation::current();
    location.function = "handleInternalExtensionSettingsUpdate(input:)";
    Log::logger::error(Log::Domains::App{}, Log::Message(std::string(entry->fetchFailure)), Foundation::currentError(),
                       std::nullopt, location);
    co_return;
  }
  try {
    auto applying = applyExtensionSettings(entry->extension, std::move(*settings), installed);
    co_await std::move(applying);
  } catch (const Foundation::CancellationError&) {
    // A cancelled update leaves what it did not reach as it was.
  }
}

Async<void> SettingsInternalExtensionSettingsUpdatedHandler::handle(Input input, IPCComponent /*source*/) {
  // The reply goes before the fetch starts: the update runs on its own and
  // never reports back.
  auto task = startTask(
      [input = std::move(input)]() -> Async<void> {
        // Taken before the wait, so the notification goes to the centre that was installed when
        // the task began.
        auto center = services().notificationCenter;
        // The input is copied into the call, as its identifier is needed again for the
        // notification.
        auto updating = handleInternalExtensionSettingsUpdate(input);
        // An unknown identifier, a failed fetch and a cancelled update all return normally, so the
        // notification is posted after them too.
        co_await std::move(updating);
        Foundation::Notification::UserInfo userInfo;
        userInfo.emplace("extensionId", input.extensionId);
        center->post(Foundation::Notification(Foundation::Notification::Name(kExtensionSettingsUpdatedNotification),
                                              std::move(userInfo)));
      },
      TaskOptions{std::nullopt, CurrentTask::priority(), {}});
  // Keeping the task in the list is what lets it be counted and cancelled after this request has
  // ended.
  keepExtensionUpdate(std::move(task));
  co_return;
}

std::size_t SettingsInternalExtensionSettingsUpdatedHandler::pendingUpdateCount() {
  auto& pending = pendingExtensionUpdates();
  std::lock_guard lock(pending.mutex);
  // The list may still hold finished tasks, which leave it only when the next update is added, so
  // its size would count too many.
  return static_cast<std::size_t>(std::count_if(pending.tasks.begin(), pending.tasks.end(),
                                                [](const Task<void>& task) { return !task.isFinished(); }));
}

void SettingsInternalExtensionSettingsUpdatedHandler::cancelPendingUpdates() {
  auto& pending = pendingExtensionUpdates();
  std::lock_guard lock(pending.mutex);
  // Cancelling only asks: the tasks stay in the list and count as pending until they have really
  // finished.
  for (const auto& task : pending.tasks) task.cancel();
}

}  // namespace tolvane::SettingsHandlers
