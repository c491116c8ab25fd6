#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/Error.hpp"
#include "Foundation/NSAppleEventDescriptor.hpp"
#include "Foundation/URL.hpp"

namespace Foundation {

// Called once when a script run ends: with the script's result, or with the
// platform error that stopped it (a host may, wrongly, report neither).
using NSUserAppleScriptTaskCompletionHandler =
    std::function<void(std::optional<NSAppleEventDescriptor> result, AnyError error)>;

// One run of a script as the host is handed it: where the script was read
// from, its text, and the event to send it (a handler call), if any.
struct AppleScriptRun {
  URL scriptURL;
  std::string source;
  std::optional<NSAppleEventDescriptor> event;
};

// The seam behind `NSUserAppleScriptTask`: what compiles and runs
// AppleScript. This machine has no script host of its own; a program
// installs one (the simulated desktop's answers from its world), and with
// none installed every task fails to be made with `noAppleScriptHostError`.
// Safe from any thread. `prepare` is synchronous; `execute` returns at once
// and calls its completion exactly once, on a thread of the host's choice
// (never inside `execute`).
class AppleScriptHost {
 public:
  virtual ~AppleScriptHost() = default;

  // Checks that the host can run `source` (read from `scriptURL`): the
  // platform's compilation when a task is made. Throws a `Foundation::Error`
  // when it cannot.
  virtual void prepare(const URL& scriptURL, const std::string& source) = 0;
  // Runs the script, sending it the run's event if there is one.
  virtual void execute(AppleScriptRun run, NSUserAppleScriptTaskCompletionHandler completion) = 0;
};

// Installs the host behind every task made from now on; nothing puts back
// the one that refuses. Swapped atomically; tasks keep the host they were
// made with.
void installAppleScriptHost(std::shared_ptr<AppleScriptHost> host);
// The installed host (the refusing one when none is).
std::shared_ptr<AppleScriptHost> installedAppleScriptHost();

// The error of a task made with no host installed: "NSCocoaErrorDomain"
// 3328 (the feature is not supported), "No AppleScript host is installed."
NSError noAppleScriptHostError();

// The largest script file a task reads (scripts are small programs; a
// bigger file is refused rather than read whole).
inline constexpr std::size_t kMaxUserScriptSize = std::size_t{4} << 20;

// A user script task for an AppleScript file (the platform's
// `NSUserAppleScriptTask`): made for a script file, it runs the script once
// per `execute`, whole or by sending it an Apple event. A value; copies
// share the host. Any thread.
class NSUserAppleScriptTask {
 public:
  // The platform's `initWithURL:error:`: reads the script file (a regular
  // file, not a link, of at most `kMaxUserScriptSize` bytes) and has the
  // host prepare it. Throws the platform's file-reading error
  // ("NSCocoaErrorDomain" 260 missing, 257 not permitted, 262 not a file
  // URL, 256 otherwise, with the POSIX error underneath) or the host's.
  explicit NSUserAppleScriptTask(const URL& scriptURL);
  NSUserAppleScriptTask(const URL& scriptURL, std::shared_ptr<AppleScriptHost> host);

  const URL& scriptURL() const { return scriptURL_; }
  // The script's text as read when the task was made.
  const std::string& source() const { return source_; }

  // Runs the script (the platform's `executeWithAppleEvent:
  // completionHandler:`), sending it `event` when there is one; `completion`
  // runs once, on a thread of the host's choice.
  void executeWithAppleEvent(std::optional<NSAppleEventDescriptor> event,
                             NSUserAppleScriptTaskCompletionHandler completion) const;

 private:
  URL scriptURL_;
  std::string source_;
  std::shared_ptr<AppleScriptHost> host_;
};

}  // namespace Foundation
