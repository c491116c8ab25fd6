#pragma once

#include <sys/types.h>
#include <cstdint>
#include <optional>
#include <string>

#include "AppKit/WindowServerConnection.hpp"
#include "Foundation/URL.hpp"

namespace AppKit {

// How an application is brought to the front (the platform's option bits):
// with all its windows, or even while another application is active.
struct NSApplicationActivationOptions {
  std::uint64_t rawValue = 0;

  static constexpr NSApplicationActivationOptions activateAllWindows() { return {1}; }
  static constexpr NSApplicationActivationOptions activateIgnoringOtherApps() { return {2}; }

  friend constexpr NSApplicationActivationOptions operator|(NSApplicationActivationOptions a,
                                                            NSApplicationActivationOptions b) {
    return {a.rawValue | b.rawValue};
  }
  friend constexpr bool operator==(NSApplicationActivationOptions, NSApplicationActivationOptions) = default;
};

// A running application as the workspace reports it: a snapshot taken when
// it was asked for, so an application that quits afterwards keeps the
// values it had. Only the members the system reads. A plain value.
struct NSRunningApplication {
  pid_t processIdentifier = 0;
  // The application's bundle folder, when it has one.
  std::optional<Foundation::URL> bundleURL;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> localizedName;
  // How it takes part in the user interface (regular, accessory, prohibited).
  NSApplicationActivationPolicy activationPolicy = NSApplicationActivationPolicy::regular;

  // This process's application as the installed workspace reports it now
  // (`NSWorkspace::shared()`, which must be installed); only the process id
  // when the workspace does not list this process.
  static NSRunningApplication current();
  // Whether it is the frontmost application now, as the installed
  // workspace says (not part of the snapshot: the platform's `isActive`
  // is live).
  bool isActive() const;
  // Asks the application to quit (`terminate`) or ends it without asking
  // (`forceTerminate`), through the installed workspace; false when the
  // request could not be made (an application that ended, a process the
  // workspace may not end).
  bool terminate() const;
  bool forceTerminate() const;
  // Hides the application's windows; false when that could not be asked.
  bool hide() const;
  // Shows its windows again; false when that could not be asked.
  bool unhide() const;
  // Whether it is hidden now, as the installed workspace says (live, as
  // `isActive`).
  bool isHidden() const;
  // Asks the application to come to the front with `options`, through the
  // installed workspace; false when that could not be asked (an application
  // that ended or may not be active).
  bool activate(NSApplicationActivationOptions options = {}) const;

  bool operator==(const NSRunningApplication&) const = default;
};

}  // namespace AppKit
