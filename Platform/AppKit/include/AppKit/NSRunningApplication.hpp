#pragma once

#include <sys/types.h>
#include <optional>
#include <string>

#include "Foundation/URL.hpp"

namespace AppKit {

// A running application as the workspace reports it: a snapshot taken when
// it was asked for, so an application that quits afterwards keeps the
// values it had. Only the members the system reads. A plain value.
struct NSRunningApplication {
  pid_t processIdentifier = 0;
  // The application's bundle folder, when it has one.
  std::optional<Foundation::URL> bundleURL;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> localizedName;

  bool operator==(const NSRunningApplication&) const = default;
};

}  // namespace AppKit
