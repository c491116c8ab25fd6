#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/NSAppleEventDescriptor.hpp"

namespace ApplicationServices {

// The Apple-event permission's results, by the platform's names.
// NOLINTBEGIN(readability-identifier-naming): the platform's names
inline constexpr std::int32_t errAEEventNotPermitted = -1743;
inline constexpr std::int32_t errAEEventWouldRequireUserConsent = -1744;
inline constexpr std::int32_t procNotFound = -600;
// The wild-card event class and id ('****').
inline constexpr std::uint32_t typeWildCard = Foundation::fourCharCode("****");
// The descriptor type of an application named by its bundle identifier.
inline constexpr std::uint32_t typeApplicationBundleID = Foundation::fourCharCode("bund");
// NOLINTEND(readability-identifier-naming)

// The seam behind the Apple-event permission and the screen-capture access
// calls: this process's privacy decisions for them. The simulated desktop
// answers from its world. Any thread; `determinePermissionToAutomate` with
// `askUserIfNeeded` occupies the caller until the user decided, as the
// platform's call does (the simulation decides at once).
class PermissionService {
 public:
  virtual ~PermissionService() = default;
  virtual std::int32_t determinePermissionToAutomate(const std::string& bundleIdentifier, std::uint32_t eventClass,
                                                     std::uint32_t eventID, bool askUserIfNeeded) const = 0;
  virtual bool preflightScreenCaptureAccess() const = 0;
  // Asks the user when it was never decided; returns whether access is held
  // now (the answer comes later).
  virtual bool requestScreenCaptureAccess() const = 0;
};

// Installs the service behind the calls below; swapped atomically.
void installPermissionService(std::shared_ptr<const PermissionService> service);

// The descriptor that names an application by its bundle identifier (the
// platform's `descriptorWithBundleIdentifier:`).
Foundation::NSAppleEventDescriptor descriptorWithBundleIdentifier(const std::string& bundleIdentifier);

// The platform's `AEDeterminePermissionToAutomateTarget`: 0 when this
// process may send the event to the target, else the reason. A target that
// is not an application by bundle identifier, or no service, gives
// `procNotFound`.
// NOLINTNEXTLINE(readability-identifier-naming): the platform's name
std::int32_t AEDeterminePermissionToAutomateTarget(const Foundation::NSAppleEventDescriptor& target,
                                                   std::uint32_t eventClass, std::uint32_t eventID,
                                                   bool askUserIfNeeded);

// The platform's screen-capture preflight and request; false without a
// service.
bool CGPreflightScreenCaptureAccess();  // NOLINT(readability-identifier-naming): the platform's name
bool CGRequestScreenCaptureAccess();    // NOLINT(readability-identifier-naming): the platform's name

}  // namespace ApplicationServices
