// When and how the application index is fed: the observer of the settings,
// the refresh task (a full update, then watching) and the watch loop.
#include "TolvaneDesktopApp/BackendHost/FileSystemWatchdog.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <any>
#include <map>
#include <set>
#include <utility>

#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetInternalExtensionSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopApp/RequestDispatch/SendRequest.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

using Environment = FileSystemWatchdog::Environment;
using FileSystem::RootEntry;
using FileSystem::Watcher;

// The changes of one batch.
struct BatchChanges {
  std::map<std::string, FileSystemWatchdog::IndexEntry> newEntries;
  std::map<std::string, Foundation::Date> pendingDates;
  std::set<std::string> deletions;
};

// The folder URLs of the scopes, each once, in order.
std::vector<Foundation::URL> folderURLs(const FileSystemWatchdog::Scopes& scopes) {
  std::vector<Foundation::URL> urls;
  for (const auto& scope : scopes) {
    if (std::find(urls.begin(), urls.end(), scope.url) == urls.end()) urls.push_back(scope.url);
  }
  return urls;
}

// Equal when both lists name the same folders in the same order (depth,
// kinds and filter are not compared).
bool sameFolders(const FileSystemWatchdog::Scopes& lhs, const FileSystemWatchdog::Scopes& rhs) {
  if (lhs.size() != rhs.size()) return false;
  for (std::size_t index = 0; index < lhs.size(); ++index) {
    if (!(lhs[index].url == rhs[index].url)) return false;
  }
  return true;
}

// Every scope a full update searches: the built-in ones, then the user's.
FileSystemWatchdog::Scopes allScopes(const FileSystemWatchdog::Scopes& userSearchScopes,
                                     const Environment& environment) {
  auto scopes = FileSystemWatchdog::userRootScopes(environment.context);
  auto system = FileSystemWatchdog::systemRootScopes(environment.context);
  scopes.insert(scopes.end(), system.begin(), system.end());
  scopes.insert(scopes.end(), userSearchScopes.begin(), userSearchScopes.end());
  return scopes;
}

bool exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// The item's content-modification date; nothing when it cannot be read.
std::optional<Foundation::Date> contentModificationDate(const Foundation::URL& url) {
  struct stat status {};
  if (::stat(url.path().c_str(), &status) != 0) return std::nullopt;
  return Foundation::Date::fromTimeIntervalSince1970(static_cast<double>(status.st_mtim.tv_sec) +
                                                     static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
}

std::optional<RootEntry> kindOf(const Foundation::URL& url) {
  return FileSystem::fromRawValue(Tag<RootEntry>{}, url.pathExtension());
}

// Collects one batch's new entries, their dates and its deletions; a
// deleted bundle's date is forgotten at once.
BatchChanges collectChanges(const Watcher::Batch& batch, std::map<std::string, Foundation::Date>& memory,
                            const FileSystemWatchdog::Context& context) {
  BatchChanges changes;
  for (const auto& event : batch) {
    auto kind = kindOf(event.url);
    if (!kind) continue;
    std::string path = event.originalPath.value_or(event.url.path());
    if (!exists(path)) {
      changes.deletions.insert(std::string(trimmingTrailingSlash(path)));
      memory.erase(path);
      continue;
    }
    if (event.originalPath) {
      auto original = Foundation::URL::fileURL(*event.originalPath, event.originalPath->ends_with('/'));
      auto originalKind = kindOf(original);
      if (!originalKind || *originalKind != *kind) continue;
    }
    // A bundle still being copied comes back with a later event.
    if (!FileSystemWatchdog::isCompleteBundle(event.url)) continue;
    auto date = contentModificationDate(event.url);
    if (date) {
      auto known = memory.find(path);
      if (known != memory.end() && known->second == *date) continue;
    }
    auto bundle = Foundation::Bundle::at(event.url.path());
    if (!bundle) continue;
    changes.newEntries.insert_or_assign(path,
                                        FileSystemWatchdog::makeIndexEntry(event.url, *bundle, *kind, path, context));
    if (date) changes.pendingDates.insert_or_assign(path, *date);
  }
  return changes;
}

bool eventsWereDropped(const Watcher::Batch& batch) {
  return std::any_of(batch.begin(), batch.end(),
                     [](const Watcher::Event& event) { return event.mustScanSubDirectories(); });
}

// A watched folder went or came back: what it holds now arrives with no
// event of its own.
bool aRootChanged(const Watcher::Batch& batch) {
  return std::any_of(batch.begin(), batch.end(), [](const Watcher::Event& event) { return event.isRootChanged(); });
}

enum class Outcome : std::uint8_t { goOn, cancelled };

// Sends one batch's changes and records the dates the backend accepted.
Async<Outcome> sendChanges(BatchChanges changes, std::map<std::string, Foundation::Date>& memory,
                           std::shared_ptr<const Environment> environment) {
  IndexerUpdateRequestInput input;
  for (auto& [path, entry] : changes.newEntries) input.newEntries.push_back(entry);
  input.deletionTolvaneAppIds = std::vector<std::string>(changes.deletions.begin(), changes.deletions.end());
  Foundation::AnyError failure;
  try {
    auto update = sendRequest<void>(environment->application, CallerIsolation{}, IPCComponent::backend(),
                                    "indexer.update", std::move(input));
    co_await std::move(update);
    CurrentTask::checkCancellation();
  } catch (const Foundation::CancellationError&) {
    co_return Outcome::cancelled;
  } catch (...) {
    failure = Foundation::currentError();
  }
  if (failure) {
    // The batch's dates are dropped, so its bundles are sent again with
    // their next event.
    Log::logger::error(Log::Domains::App{}, "Failed to update index", failure);
    co_return Outcome::goOn;
  }
  for (auto& [path, date] : changes.pendingDates) memory.insert_or_assign(path, date);
  if (changes.newEntries.empty()) co_return Outcome::goOn;

  GeneralInvalidateAppIconsRequestInput icons;
  for (const auto& [path, entry] : changes.newEntries) icons.paths.push_back(path);
  try {
    auto invalidation =
        sendRequest<void>(environment->application, CallerIsolation{}, IPCComponent::frontend(FrontendIdentifier::main),
                          "general.invalidateAppIcons", std::move(icons));
    co_await std::move(invalidation);
  } catch (...) {
    failure = Foundation::currentError();
  }
  if (failure) Log::logger::error(Log::Domains::App{}, "Failed to invalidate app icons after index update", failure);
  co_return Outcome::goOn;
}

// The observer task: follows the settings notifications and restarts the
// refresh when the user's search folders change.
Async<void> observe(FileSystemWatchdog::Scopes initial, std::shared_ptr<const Environment> environment) {
  auto stream = notifications(environment->notificationCenter,
                              {Foundation::Notification::Name(FileSystemWatchdog::kSettingsUpdatedNotification)});
  auto current = std::move(initial);
  auto refresh = FileSystemWatchdog::startRefresh(current, environment);
  for (;;) {
    auto next = stream.next();
    auto notification = co_await std::move(next);
    // The sequence ends when this task is cancelled.
    if (!notification) break;
    const auto& userInfo = notification->userInfo();
    auto found = userInfo.find(std::string(FileSystemWatchdog::kExtensionIdKey));
    const auto* extensionId = found == userInfo.end() ? nullptr : std::any_cast<std::string>(&found->second);
    if (extensionId == nullptr || *extensionId != FileSystemWatchdog::kApplicationsExtensionId) continue;

    std::vector<std::string> paths;
    Foundation::AnyError failure;
    try {
      auto request = sendRequest<SettingsGetInternalExtensionSettingsRequestOutput>(
          environment->application, CallerIsolation{}, IPCComponent::backend(), "settings.getInternalExtensionSettings",
          SettingsGetInternalExtensionSettingsRequestInput{std::string(FileSystemWatchdog::kApplicationsExtensionId)});
      auto reply = co_await std::move(request);
      if (reply.meta && reply.meta->userSearchScopes) paths = std::move(*reply.meta->userSearchScopes);
    } catch (...) {
      failure = Foundation::currentError();
    }
    if (failure) {
      Log::logger::error(Log::Domains::App{}, "Failed to fetch updated user search scopes", failure);
      continue;
    }
    if (CurrentTask::isCancelled()) break;
    auto scopes = FileSystemWatchdog::makeUserSearchScopes(paths, environment->context);
    if (sameFolders(scopes, current)) continue;
    // The replaced refresh is not awaited: a request it already sent may
    // still complete after the new one has begun.
    refresh.cancel();
    refresh = FileSystemWatchdog::startRefresh(scopes, environment);
    current = std::move(scopes);
  }
  refresh.cancel();
}

}  // namespace

FileSystemWatchdog::Environment FileSystemWatchdog::Environment::current() {
  Environment environment;
  environment.context = Context::current();
  environment.application = ApplicationContext::current();
  environment.notificationCenter = Foundation::NotificationCenter::defaultCenter();
  return environment;
}

namespace {

// Starts the observer task for the initial folders.
Task<void> startObserver(const std::set<std::string>& userSearchScopes, Environment environment) {
  auto shared = std::make_shared<const Environment>(std::move(environment));
  auto scopes = FileSystemWatchdog::makeUserSearchScopes(
      std::vector<std::string>(userSearchScopes.begin(), userSearchScopes.end()), shared->context);
  // Stopped by the watchdog's destructor; it holds only shared values,
  // never the watchdog.
  return startTask([scopes = std::move(scopes), shared]() -> Async<void> { co_await observe(scopes, shared); });
}

}  // namespace

FileSystemWatchdog::FileSystemWatchdog(const std::set<std::string>& userSearchScopes, Environment environment)
    : observerTask_(startObserver(userSearchScopes, std::move(environment))) {}

FileSystemWatchdog::~FileSystemWatchdog() { observerTask_.cancel(); }

Task<void> FileSystemWatchdog::startRefresh(Scopes userSearchScopes, std::shared_ptr<const Environment> environment) {
  // Stopped by the observer task, which cancels it when the scopes change
  // and when the observer itself ends.
  return startDetachedTask(
      [userSearchScopes = std::move(userSearchScopes), environment]() -> Async<void> {
        co_await refreshAndWatchForChanges(userSearchScopes, environment);
      },
      TaskOptions{"Apps & Settings Watchdog - Refresh", std::nullopt, {}});
}

Async<void> FileSystemWatchdog::refreshAndWatchForChanges(Scopes userSearchScopes,
                                                          std::shared_ptr<const Environment> environment) {
  auto urls = folderURLs(userSearchScopes);
  Log::logger::debug(Log::Domains::App{}, "Refreshing applications", nullptr, false,
                     [&urls](Log::MessageEvent& event) { event.metadata().set("User Search Scopes", urls); });
  Foundation::AnyError failure;
  try {
    auto update = performFullUpdate(allScopes(userSearchScopes, *environment), environment);
    co_await std::move(update);
    CurrentTask::checkCancellation();
  } catch (const Foundation::CancellationError&) {
    co_return;
  } catch (...) {
    failure = Foundation::currentError();
  }
  if (failure) {
    // Nothing tries again until the scopes change.
    Log::logger::error(Log::Domains::App{}, "Failed to refresh the index", failure);
    co_return;
  }
  auto watching = watchForChanges(std::move(userSearchScopes), environment);
  co_await std::move(watching);
}

Async<void> FileSystemWatchdog::performFullUpdate(Scopes searchScopes, std::shared_ptr<const Environment> environment) {
  // Of scopes with equal folders the first counts: a user folder naming a
  // built-in one changes neither its depth nor its filter.
  auto entries = FileSystem::rootEntries(searchScopes);
  auto stream = entries.makeAsyncIterator();
  IndexerPrepopulateRequestInput input;
  for (;;) {
    auto next = stream.next();
    auto element = co_await std::move(next);
    if (!element) break;
    input.initialItems.push_back(
        makeIndexEntry(element->url, element->bundle, element->kind, std::nullopt, environment->context));
  }
  // A discovery ended by cancellation is incomplete: sending it would
  // shrink the backend's index to what was found so far.
  CurrentTask::checkCancellation();
  if (input.initialItems.empty()) {
    Log::logger::warning(Log::Domains::App{}, "No applications or settings found during discovery");
  }
  auto request = sendRequest<void>(environment->application, CallerIsolation{}, IPCComponent::backend(),
                                   "indexer.prepopulate", std::move(input));
  co_await std::move(request);
}

Async<void> FileSystemWatchdog::watchForChanges(Scopes userSearchScopes,
                                                std::shared_ptr<const Environment> environment) {
  if (CurrentTask::isCancelled()) co_return;
  auto watched = userRootScopes(environment->context);
  watched.insert(watched.end(), userSearchScopes.begin(), userSearchScopes.end());
  auto urls = folderURLs(watched);
  Log::logger::debug(Log::Domains::App{}, "Starting filesystem watcher", nullptr, false,
                     [&urls](Log::MessageEvent& event) { event.metadata().set("Search Scopes", urls); });
  // A folder that does not exist (the platform's application folders on
  // another system, a search folder on a disk not mounted) is said once
  // and watched for: when it appears, the watcher reports it as a changed
  // root and the whole list is sent again, as for a folder made again.
  for (const auto& url : urls) {
    if (exists(url.path())) continue;
    Log::logger::warning(Log::Domains::App{},
                         Log::Message("Search scope does not exist; watching for it to appear: ") +
                             std::string(trimmingTrailingSlash(url.path())),
                         nullptr, false,
                         [&url](Log::MessageEvent& event) { event.metadata().set("Search Scope", url); });
  }
  std::shared_ptr<Watcher> watcher;
  try {
    watcher = Watcher::make(urls, Watcher::Flags{Watcher::Flags::files}, 3, Watcher::Throttle{1.0, true}, std::nullopt,
                            environment->watcher, Watcher::MissingRoots::awaited);
  } catch (const Watcher::Error& error) {
    Log::logger::warning(Log::Domains::App{}, "Unable to monitor file system", error.clone());
    co_return;
  }
  auto batches = watcher->makeAsyncIterator();
  if (environment->didStartWatchingForTesting) environment->didStartWatchingForTesting();

  // The content-modification dates the backend last accepted, by path.
  std::map<std::string, Foundation::Date> memory;
  for (;;) {
    auto next = batches.next();
    auto batch = co_await std::move(next);
    if (!batch || CurrentTask::isCancelled()) co_return;
    if (bool dropped = eventsWereDropped(*batch); dropped || aRootChanged(*batch)) {
      // Only a whole list is sure to be right.
      Log::logger::info(Log::Domains::App{}, dropped
                                                 ? Log::Message("File system events were dropped; refreshing the index")
                                                 : Log::Message("A watched folder was replaced; refreshing the index"));
      Foundation::AnyError failure;
      try {
        auto update = performFullUpdate(allScopes(userSearchScopes, *environment), environment);
        co_await std::move(update);
      } catch (const Foundation::CancellationError&) {
        co_return;
      } catch (...) {
        failure = Foundation::currentError();
      }
      if (failure) Log::logger::error(Log::Domains::App{}, "Failed to refresh the index", failure);
      continue;
    }
    auto changes = collectChanges(*batch, memory, environment->context);
    if (changes.newEntries.empty() && changes.deletions.empty()) continue;
    auto sending = sendChanges(std::move(changes), memory, environment);
    auto outcome = co_await std::move(sending);
    if (outcome == Outcome::cancelled) co_return;
  }
}

}  // namespace tolvane
