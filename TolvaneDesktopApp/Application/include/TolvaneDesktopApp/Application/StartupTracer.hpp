#pragma once

#include <utmpx.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "TolvaneLog/Trace.hpp"

namespace tolvane {

// The entry type of a user process in the user-accounting database.
inline constexpr short kUserProcessEntryType = USER_PROCESS;

// One entry of the user-accounting database, as far as the startup trace
// reads it. A plain value.
struct UserAccountingEntry {
  short type = 0;
  // The terminal line, without the padding NULs ("console", "tty1", ":0").
  std::string line;
  // The time stamp: seconds since 1970 and the microseconds beyond them.
  std::int64_t seconds = 0;
  std::int64_t microseconds = 0;
};

// The user-accounting database, walked from its first entry: open, read
// entry by entry, close. The system's one is glibc's (`setutxent`,
// `getutxent`, `endutxent`); tests feed entries of their own. A database is
// walked by one caller at a time.
class UserAccountingDatabase {
 public:
  virtual ~UserAccountingDatabase() = default;
  // Starts a walk at the first entry.
  virtual void open() = 0;
  // Returns the next entry, or nothing at the end.
  virtual std::optional<UserAccountingEntry> next() = 0;
  // Ends the walk.
  virtual void close() = 0;

  // The system's database. Linux has no "console" line, so a walk of it
  // finds no console login.
  static std::shared_ptr<UserAccountingDatabase> system();
};

// Returns the console user's login time in absolute time (seconds since 1
// January 2001): the whole seconds of the first user-process entry whose
// line is exactly "console"; nothing when the walk ends without one. The
// database is closed in both cases.
std::optional<double> consoleLoginTime(UserAccountingDatabase& database);

// The "startup" trace of one launch of the application: from the creation
// of the shared application (its start time) until the main window's
// launcher page is first ready, as a signpost interval and a crash-reporter
// transaction. While it is open it hands out the trace's distributed
// metadata, so that the backend's start-up continues it as a child.
//
// One per launch, made in did-finish-launching and shared by the backend
// start task and the main window, which ends it. The trace is touched on the
// main actor only; the distributed metadata is read from any thread under
// the tracer's lock.
class StartupTracer {
 public:
  // Opens the trace in "macos-app": id "startup", message "Startup",
  // submission "app", the tag "launched_at_login" ("true" or "false") and,
  // when launched at login and the console login time is known, the
  // measurement "login_to_startup_duration" (`startTime` minus that time,
  // in seconds, unclamped). The database is read only when launched at
  // login. Never fails.
  StartupTracer(double startTime, bool wasLaunchedAtLogin,
                std::shared_ptr<UserAccountingDatabase> database = UserAccountingDatabase::system());
  StartupTracer(const StartupTracer&) = delete;
  StartupTracer& operator=(const StartupTracer&) = delete;

  // Returns a copy of the open trace's distributed metadata; nothing after
  // `end()` (or when the trace has none). Any thread.
  std::optional<Trace::DistributedMetadata> distributedMetadata() const;

  // Ends the trace with status ok, its duration running from the start time
  // to now; later calls do nothing. Main actor only: anywhere else stops the
  // process.
  void end();

 private:
  // Guards only the copy in and out of the metadata.
  mutable std::mutex distributedMetadataMutex_;
  std::optional<Trace::DistributedMetadata> distributedMetadata_;
  // On the main actor.
  std::optional<Trace::State> startupTrace_;
};

}  // namespace tolvane
