#pragma once

#include <sys/types.h>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "AppKit/NSRunningApplication.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"

namespace AppKit {

// How the workspace opens an application (the platform's
// `NSWorkspace.OpenConfiguration`, with the options the system sets).
struct NSWorkspaceOpenConfiguration {
  // Whether the opened application comes to the front.
  bool activates = true;

  bool operator==(const NSWorkspaceOpenConfiguration&) const = default;
};

// Called once when an open request ends: no error on success. It runs on a
// thread of the service's choice.
using NSWorkspaceOpenCompletion = std::function<void(Foundation::AnyError)>;

// The seam behind `NSWorkspace`: what the running applications and the
// installed ones are. The simulated desktop answers from its world; tests
// install a double. Implementations answer from any thread, at once and
// without waiting for the main thread.
class WorkspaceService {
 public:
  virtual ~WorkspaceService() = default;

  // Returns the running application with the process id, or nothing.
  virtual std::optional<NSRunningApplication> runningApplication(pid_t processIdentifier) const = 0;
  // Returns the frontmost application, or nothing when there is none.
  virtual std::optional<NSRunningApplication> frontmostApplication() const = 0;
  // Returns every running application, in the workspace's order.
  virtual std::vector<NSRunningApplication> runningApplications() const = 0;
  // Opens (or reopens) the application at `applicationURL` and calls
  // `completion` when that has happened or failed; it returns at once.
  virtual void openApplication(const Foundation::URL& applicationURL, const NSWorkspaceOpenConfiguration& configuration,
                               NSWorkspaceOpenCompletion completion) const = 0;
  // Returns the application that owns the menu bar, or nothing.
  virtual std::optional<NSRunningApplication> menuBarOwningApplication() const = 0;
  // Returns the location of the application registered under the bundle
  // identifier, or nothing.
  virtual std::optional<Foundation::URL> urlForApplication(std::string_view bundleIdentifier) const = 0;
  // Returns the process that holds the typing focus, as the window server
  // reports it (a private call there), or nothing when it cannot tell. It
  // sits here until the window server has a seam of its own.
  virtual std::optional<pid_t> typingFocusProcessIdentifier() const = 0;
};

}  // namespace AppKit
