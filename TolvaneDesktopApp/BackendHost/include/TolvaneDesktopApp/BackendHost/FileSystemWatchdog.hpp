#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Bundle.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/Records/IndexerRequests.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/FileSystem/FileSystem+RootVisitor.hpp"
#include "TolvaneMacOSUtils/FileSystem/FileSystem+Watcher.hpp"

namespace tolvane {

class ApplicationContext;

// Keeps the backend's index of applications, preference panes and settings
// extensions current. At start, and again whenever the user's extra search
// folders change, it discovers every bundle of the search scopes and sends
// the whole list ("indexer.prepopulate"); then it watches the folders where
// users install software and sends what changed ("indexer.update"), and asks
// the main page to drop the icons of the changed bundles
// ("general.invalidateAppIcons"). Events that the watcher had to drop lead
// to a whole list again.
//
// The start-up makes one watchdog (on the main actor) and keeps it for the
// life of the process; destroying it cancels its observer task, which
// cancels the current refresh task. Both tasks run on the shared pool and
// hold only shared values (the environment, their scopes), never the
// watchdog; all their state is local to them, so nothing here locks.
//
// The static members fix where bundles are looked for (the scopes), which
// are accepted, how one becomes an index entry and when one on disk is
// complete; they are pure functions of their arguments and the disk, safe
// from any thread.
class FileSystemWatchdog {
 public:
  using IndexEntry = IndexerUpdateRequestInput::UpdateIndexEntry;
  using Scopes = std::vector<FileSystem::RootScope>;

  // What discovery reads of the run: where the built-in folders lie, whose
  // home it is, and who is running.
  struct Context {
    // Every absolute folder of the built-in scopes, and the one excluded
    // extension, is taken below this folder: "/" on a real system; a
    // temporary tree in tests, or the simulated desktop's.
    std::string rootPrefix = "/";
    // The user's home folder ($HOME).
    std::string homeDirectory;
    // The running program's bundle identifier: never indexed.
    std::string ownBundleIdentifier;
    BuildFlavor flavor = BuildFlavor::production;
    // Whether the machine has an internal battery (asked when naming one
    // settings extension).
    std::function<bool()> hasBattery;

    // Returns `absolutePath` below the root prefix.
    std::string underRoot(std::string_view absolutePath) const;

    // The running program's: the root prefix from the environment variable
    // "TOLVANE_SEARCH_ROOT" (an absolute path; "/" otherwise, links
    // resolved), the home folder of the process's environment, the build's
    // identifier and flavor, the machine's power supplies.
    static Context current();
  };

  // --- Search scopes and discovery ---------------------------------------

  // The five built-in scopes where users install software; these are
  // watched. In no particular order.
  static Scopes userRootScopes(const Context& context);
  // The seven built-in scopes inside the operating system; searched at each
  // full update, never watched. In no particular order.
  static Scopes systemRootScopes(const Context& context);
  // The user's extra search folders as scopes, in their order: applications
  // directly inside each folder (depth 1), through `isIndexableApplication`.
  static Scopes makeUserSearchScopes(const std::vector<std::string>& paths, const Context& context);

  // False for the running program's own bundle and, in production builds,
  // for the internal and development editions; true otherwise (also without
  // an identifier).
  static bool isIndexableApplication(const Foundation::Bundle& bundle, const Context& context);
  // True for a System Settings extension (an ".appex" whose extension point
  // is "com.apple.Settings.extension.ui"), except the home privacy one.
  static bool isSettingsExtension(const Foundation::Bundle& bundle, const Context& context);
  // True for "Finder.app" only.
  static bool isFinder(const Foundation::Bundle& bundle);

  // The index entry of a bundle found at `url` (or reported at `path`).
  static IndexEntry makeIndexEntry(const Foundation::URL& url, const Foundation::Bundle& bundle,
                                   FileSystem::RootEntry kind, std::optional<std::string> path, const Context& context);
  // The names of a System Settings extension: the override of its English
  // name when the table has one, else that name (which may be absent) and
  // its name in the user's language.
  static std::optional<std::string> extensionName(const Foundation::Bundle& bundle, const Context& context);
  static std::string extensionLocalizedName(const Foundation::Bundle& bundle, const Context& context);
  // English names of settings extensions to the names they are given.
  using NameOverride = std::function<std::string(const Foundation::Bundle& bundle, const Context& context)>;
  static const std::map<std::string, NameOverride, std::less<>>& settingsNameOverrides();

  // Whether a bundle on disk is complete enough to be indexed: an
  // Info.plist with an executable and an identifier, the executable in
  // "Contents/MacOS", and its icon (if it names one) with content.
  static bool isCompleteBundle(const Foundation::URL& url);
  static bool hasReadyIcon(const Foundation::URL& url, const CoreFoundation::PropertyList::Dictionary& info);
  // Whether the item at `path` has a size above 0.
  static bool isNonEmptyFile(const std::string& path);

  // --- The watchdog -------------------------------------------------------

  // Where the watchdog's requests, notifications and events come from.
  struct Environment {
    Context context;
    // The context whose backend and pages receive the requests.
    std::shared_ptr<ApplicationContext> application;
    // Where the settings handler posts "tolvane_internalExtensionSettingsUpdated".
    std::shared_ptr<Foundation::NotificationCenter> notificationCenter;
    // The watcher's event source and clock (the system's when empty).
    FileSystem::Watcher::Environment watcher;
    // Called each time a watch loop listens to its new watcher; tests wait
    // for it before they script events.
    std::function<void()> didStartWatchingForTesting;

    // The running program's: `Context::current()`, the process's
    // application context and default notification centre.
    static Environment current();
  };

  // Turns the folders into user search scopes and starts the observer
  // task, which starts the first refresh at once. Returns at once.
  explicit FileSystemWatchdog(const std::set<std::string>& userSearchScopes,
                              Environment environment = Environment::current());
  ~FileSystemWatchdog();
  FileSystemWatchdog(const FileSystemWatchdog&) = delete;
  FileSystemWatchdog& operator=(const FileSystemWatchdog&) = delete;

  const Task<void>& observerTask() const { return observerTask_; }

  // Starts a detached refresh task for `userSearchScopes` on the shared pool.
  static Task<void> startRefresh(Scopes userSearchScopes, std::shared_ptr<const Environment> environment);
  // A full update over every scope, then watching; logs its failures and
  // never throws.
  static Async<void> refreshAndWatchForChanges(Scopes userSearchScopes, std::shared_ptr<const Environment> environment);
  // Discovers every bundle of `searchScopes` (of scopes with equal folders
  // the first counts) and sends them all; throws what the request throws.
  static Async<void> performFullUpdate(Scopes searchScopes, std::shared_ptr<const Environment> environment);
  // Watches the user folders and `userSearchScopes` and sends each batch's
  // changes, until the task is cancelled or the watcher ends; logs its
  // failures and never throws.
  static Async<void> watchForChanges(Scopes userSearchScopes, std::shared_ptr<const Environment> environment);

  // The notification the watchdog follows, its user-info key and the
  // extension whose settings hold the search folders.
  static constexpr std::string_view kSettingsUpdatedNotification = "tolvane_internalExtensionSettingsUpdated";
  static constexpr std::string_view kExtensionIdKey = "extensionId";
  static constexpr std::string_view kApplicationsExtensionId = "e:t:applications";

 private:
  Task<void> observerTask_;
};

}  // namespace tolvane
