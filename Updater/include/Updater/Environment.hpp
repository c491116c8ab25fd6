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
  Async<Foundation::AnyError> open(Foundation::URL url, std::vector<std::string> arguments) const;
};

}  // namespace tolvane::Updater
