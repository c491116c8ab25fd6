#pragma once

#include <cstdint>
#include <memory>

namespace tolvane {

// What launch asks of the process and of the subsystems that exist already
// (logging, the launch guards, the process's launch facts), so that every
// launch step goes through the services object and a test can record it:
// the in-memory log ring, the launch-location guard, the single-instance
// guard and its hand-over, the end of the process, the manual crash-reporter
// session (its start and its end) and the two launch facts. Main actor only (the guards run on the
// main thread before the main loop serves anything).
class LaunchProcessServices {
 public:
  LaunchProcessServices() = default;
  LaunchProcessServices(const LaunchProcessServices&) = delete;
  LaunchProcessServices& operator=(const LaunchProcessServices&) = delete;
  virtual ~LaunchProcessServices() = default;

  // Turns on the ring of the last `capacity` records.
  virtual void setBufferLogs(std::int64_t capacity) = 0;
  // Returns when the application runs from a supported location; otherwise
  // tells the user and ends the process.
  virtual void terminateIfRunningFromUnsupportedLocation() = 0;
  // Takes the single-instance lock; true when another copy holds it.
  virtual bool acquireSingleInstance() = 0;
  // Hands over to the running copy (or leaves quietly after a relaunch).
  virtual void handleAnotherInstanceRunning() = 0;
  // Ends the process with `status`; in a program it does not return.
  virtual void exitProcess(int status) = 0;
  // Starts the manual crash-reporter session of the process.
  virtual void startProcessSession() = 0;
  // Ends that session (and flushes what it holds) as the application will
  // terminate; nothing when none is open.
  virtual void endProcessSession() = 0;
  // The launch facts: opened as a login item; started with "--silent-restart".
  virtual bool isLaunchedAtLogin() = 0;
  virtual bool isSilentRestart() = 0;

  // The program's: `Log::setBufferLogs`, `TranslocationGuard` on the main
  // bundle, `SingleInstanceGuard::current()`, the standard streams flushed
  // and `_Exit`, `Log::startProcessSession`,
  // `Log::endProcessSession`, `AppProcessInfo`.
  static std::shared_ptr<LaunchProcessServices> program();
};

}  // namespace tolvane
