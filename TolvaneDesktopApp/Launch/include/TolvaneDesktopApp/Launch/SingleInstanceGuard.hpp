#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace tolvane {

// Keeps the application to one copy per user and data folder. The first
// copy holds an exclusive lock on "SingleInstance.lock" in the data folder
// for the life of its process (the descriptor is never closed; the kernel
// releases the lock when the process ends, and close-on-exec keeps the
// backend from inheriting it) and writes its process id into the file. A
// later copy retries for 3 seconds (15 when relaunched by the updater or
// started at login); if the lock is still held it exits quietly (relaunch)
// or tells the user, reopens the running copy and exits. Runs once, on the
// main thread, after the translocation guard.
class SingleInstanceGuard {
 public:
  // What the guard reads of the world; `current()` is the running
  // program's, tests give their own.
  struct Context {
    Foundation::URL dataDirectory;
    // "--silent-restart" or a launch as a login item.
    bool isRelaunch = false;
    pid_t processIdentifier = 0;
    std::string bundleIdentifier;
    AppKit::NSWorkspace workspace;
    // Measures the waits' deadlines.
    std::shared_ptr<const Clock> clock;
    // Blocks the calling thread for the duration (the retry and reopen
    // waits run before the main loop serves anything).
    std::function<void(Duration)> pauseThread;
  };

  static constexpr std::string_view kLockFileName = "SingleInstance.lock";

  // The running program's context: `applicationDataDirectory()`, the
  // relaunch test of `AppProcessInfo`, its process id and bundle
  // identifier, the shared workspace, the suspending clock and a real sleep.
  static Context current();

  explicit SingleInstanceGuard(Context context);

  // The launch step: when another copy holds the lock, hands over to it and
  // ends the process with status 0 through `exitProcess`.
  void enforce(const std::function<void(int status)>& exitProcess) const;

  // Takes the lock, retrying every 0.1 seconds until the deadline; true when
  // another copy holds it. An unexpected failure is logged and the process
  // goes on as the first copy, without the lock.
  bool acquire() const;
  // Writes the process id into the locked file (truncated first).
  void recordHolderPID(int descriptor) const;
  // The quiet exit of a relaunch, else the alert and the reopen of the
  // running copy; the caller then exits.
  void handleAnotherInstanceRunning() const;
  // Reopens the running copy, waiting at most 5 seconds for the request.
  void activateExistingInstance() const;
  void showAlreadyRunningAlert() const;
  // The copy whose process id the lock file holds, when the workspace knows it.
  std::optional<AppKit::NSRunningApplication> instanceFromLockFile() const;
  // The first other running application with this bundle identifier.
  std::optional<AppKit::NSRunningApplication> otherInstanceWithBundleIdentifier() const;
  // Who holds the lock, for the log ("Lock holder").
  std::string lockHolderDescription() const;

  // The lock file's path.
  std::string lockFilePath() const;

 private:
  Context context_;
};

}  // namespace tolvane
