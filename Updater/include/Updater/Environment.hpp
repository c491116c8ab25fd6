#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Sentry.hpp"
#include "XPC/XPCSession.hpp"

namespace tolvane::Updater {

// The job's side of its client's session: one-way sends and the end.
// The program's is an XPC session; tests record.
class AgentSession {
 public:
  virtual ~AgentSession() = default;
  // Sends one coded message; throws the transport's error.
  virtual void send(std::string payload) = 0;
  virtual void cancel(const std::string& reason) = 0;
};

// The agent session over an XPC session.
std::shared_ptr<AgentSession> agentSession(::XPC::XPCSession session);

// The job's connection to the privileged replacement daemon: one
// synchronous request with its reply, then the end.
class DaemonConnection {
 public:
  virtual ~DaemonConnection() = default;
  // Sends a request and waits for its reply; throws the transport's error.
  virtual std::string sendSync(std::string payload) = 0;
  virtual void cancel(const std::string& reason) = 0;
};

// The processes of the machine as the leftover sweep reads them. The
// program's reads /proc; tests give a table of their own.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // Every process id, in the system's order; nothing when the list cannot
  // be read.
  virtual std::optional<std::vector<pid_t>> processIdentifiers() const = 0;
  // The real user of a process, or nothing when it cannot be read.
  virtual std::optional<uid_t> userOf(pid_t pid) const = 0;
  // The executable's path as the system reports it, or nothing.
  virtual std::optional<std::string> executableOf(pid_t pid) const = 0;
  virtual pid_t currentProcess() const = 0;
  virtual uid_t currentUser() const = 0;
  // Sends `signal`; the result is ignored by the sweep.
  virtual int kill(pid_t pid, int signal) const = 0;
};

// The machine's process table over /proc: "Uid:" (the real user) of
// "/proc/<pid>/status" and the link "/proc/<pid>/exe".
std::shared_ptr<const ProcessTable> procProcessTable();

// What the agent works with: its clock, how the process ends, the
// workspace, Launch Services and the process table. Every member has the
// program's default; tests replace them.
struct Environment {
  // The suspending clock: time while the machine sleeps does not count.
  std::shared_ptr<const Clock> clock = suspendingClock();
  // Ends the process with a status (the program's never returns).
  std::function<void(int)> exit;
  // The workspace the application is observed, ended and opened through
  // (the installed one when empty).
  std::optional<AppKit::NSWorkspace> workspace;
  // `LSRegisterURL` (the platform's when empty).
  std::function<std::int32_t(const Foundation::URL&, bool)> registerURL;
  // Opens the application at a bundle with launch arguments: no error once
  // it runs (the workspace's open request when empty; its configuration
  // carries no arguments yet, so they are dropped there).
  std::function<Async<Foundation::AnyError>(const Foundation::URL&, std::vector<std::string>)> openApplication;
  std::shared_ptr<const ProcessTable> processes;
  // The disk image tool: this path when set (the setting that points at a
  // stand-in), else "hdiutil" on the search path.
  std::optional<std::string> diskImageToolPath;
  // The clock of the disk image tool's time limits (`clock` when empty):
  // the tool runs for real, whatever clock the agent's waits take.
  std::shared_ptr<const Clock> toolClock;
  // Where the update's temporary folders go (`userTemporaryDirectory()`
  // when empty).
  std::optional<std::string> temporaryDirectory;
  // The publisher's Ed25519 public key (32 bytes as 64 hexadecimal digits)
  // that every update's "<archive>.sig" must verify with; the key pinned in
  // the build when empty (`TOLVANE_UPDATE_PUBLIC_KEY`, none: every update
  // is refused).
  std::optional<std::string> publisherKey;
  // Puts the bundle at the first URL in the place of the second
  // (`NSFileManager::replaceBundle` when empty).
  std::function<void(const Foundation::URL&, const Foundation::URL&)> replaceItem;
  // Opens a privileged session to the named daemon; throws when it cannot
  // (a named service of this user's runtime folder when empty: the
  // privileged transport is not built yet).
  std::function<std::shared_ptr<DaemonConnection>(const std::string&)> connectDaemon;
  // Executables whose processes the sweep never ends, besides the agent
  // itself: the desktop's daemon, which lies inside the bundle here.
  std::set<std::string> sparedExecutables;
  // Applies the client's crash-report settings with the process name.
  std::function<void(const XPC::SentryConfiguration&, const std::string&)> applySentry;
  // Wraps an accepted session for the job.
  std::function<std::shared_ptr<AgentSession>(const ::XPC::XPCSession&)> wrapSession;

  // The workspace to use.
  AppKit::NSWorkspace resolvedWorkspace() const;
  std::int32_t registerApplication(const Foundation::URL& url) const;
  const ProcessTable& processTable() const;
  // The tool's executable; throws the platform's ENOENT when none is found.
  Foundation::URL diskImageTool() const;
  Async<Foundation::AnyError> open(Foundation::URL url, std::vector<std::string> arguments) const;
};

}  // namespace tolvane::Updater
