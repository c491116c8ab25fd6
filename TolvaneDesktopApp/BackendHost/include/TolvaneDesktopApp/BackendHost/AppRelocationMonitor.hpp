#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/FileSystem/FileSystem+Watcher.hpp"

namespace tolvane {

// Watches the folder that holds the application's bundle. Once the bundle's
// launch path has been gone for a second (moved, renamed or deleted), it
// tells the user to quit and reopen the application and ends the process at
// once, without the termination tasks (the running application's forced
// end, not the normal terminate path).
//
// Lives on the main actor; owned through `shared_ptr` by the application
// (one per process, `setUpAppRelocationMonitor`). Its watching task runs on
// the main actor and holds it weakly; releasing it cancels the task.
class AppRelocationMonitor : public std::enable_shared_from_this<AppRelocationMonitor> {
 public:
  // Ends the process; in a program it does not return.
  using ForceTerminate = std::function<void()>;

  struct Environment {
    // The watcher's event source and clock (the system's when empty).
    FileSystem::Watcher::Environment watcher;
    // The clock of the one-second confirmation (continuous when empty).
    std::shared_ptr<const Clock> clock;
    // The process's forced end (`forceTerminateCurrentProcess` when empty).
    ForceTerminate forceTerminate;
    // Called once the watching task listens to its watcher; tests wait for
    // it before they script events.
    std::function<void()> didStartWatchingForTesting;
  };

  // Creates the monitor for the bundle at `bundlePath` and starts watching
  // (`observeBundle`). Call on the main actor.
  static std::shared_ptr<AppRelocationMonitor> make(std::string bundlePath, Environment environment = {});
  ~AppRelocationMonitor();
  AppRelocationMonitor(const AppRelocationMonitor&) = delete;
  AppRelocationMonitor& operator=(const AppRelocationMonitor&) = delete;

  // Starts the watching task ("App Relocation Monitor", low priority, on
  // the main actor) and keeps it.
  void observeBundle();
  // When the bundle is gone, and still gone a second later: logs, shows the
  // alert and ends the process. Does nothing once it has acted.
  Async<void> terminateIfBundleRelocated();
  // Shows the alert, then ends the process whatever the answer.
  void showBundleRelocatedAlert();

  const std::string& bundlePath() const { return bundlePath_; }
  bool isTerminating() const { return isTerminating_; }

  // Ends the process at once with status 0: no termination tasks, no
  // destructors, standard streams flushed.
  [[noreturn]] static void forceTerminateCurrentProcess();

 private:
  AppRelocationMonitor(std::string bundlePath, Environment environment);

  const std::string bundlePath_;
  Environment environment_;
  std::optional<Task<void>> observer_;  // on the main actor
  bool isTerminating_ = false;          // on the main actor; never goes back
};

// Creates the process's one relocation monitor for the main bundle (the
// running executable's path when the program has no bundle) unless it
// exists, and keeps it for the life of the process. Call on the main
// actor, after the single-instance guard.
void setUpAppRelocationMonitor(AppRelocationMonitor::Environment environment = {});

}  // namespace tolvane
