#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include "AppKit/NSRunningApplication.hpp"
#include "Foundation/Date.hpp"

namespace AppKit {

// The seam behind the platform's `NSRunningApplication.launchDate`: the
// simulated desktop answers from its world. Any thread; answers at once.
class ApplicationLaunchDateService {
 public:
  virtual ~ApplicationLaunchDateService() = default;
  // When the process's application was launched; nothing for one that is
  // unknown or has ended.
  virtual std::optional<Foundation::Date> launchDate(pid_t processIdentifier) const = 0;
};

// Installs the service later look-ups ask (replacing the one before); an
// empty pointer removes it. Any thread.
void installApplicationLaunchDateService(std::shared_ptr<const ApplicationLaunchDateService> service);

// The application's launch date, asked live; nothing without a service.
std::optional<Foundation::Date> launchDate(const NSRunningApplication& application);

}  // namespace AppKit
