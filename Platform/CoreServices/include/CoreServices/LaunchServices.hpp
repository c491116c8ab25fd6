#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Foundation/URL.hpp"

namespace CoreServices {

// The roles an application can take for an item (the platform's values).
using LSRolesMask = std::uint32_t;
inline constexpr LSRolesMask kLSRolesNone = 0x00000001;
inline constexpr LSRolesMask kLSRolesViewer = 0x00000002;
inline constexpr LSRolesMask kLSRolesEditor = 0x00000004;
inline constexpr LSRolesMask kLSRolesShell = 0x00000008;
inline constexpr LSRolesMask kLSRolesAll = 0xFFFFFFFF;

// The seam behind the Launch Services look-ups: which installed
// applications open a URL. The simulated desktop answers from the bundles
// its world knows; tests install a double. Implementations answer from any
// thread, at once.
class LaunchServicesService {
 public:
  virtual ~LaunchServicesService() = default;
  // The applications that open `url` in one of the roles of `roles`, best
  // first; nothing when the database has no answer.
  virtual std::optional<std::vector<Foundation::URL>> applicationURLsForURL(const Foundation::URL& url,
                                                                            LSRolesMask roles) const = 0;
  // The application that opens `url` by default in one of the roles, or
  // nothing.
  virtual std::optional<Foundation::URL> defaultApplicationURLForURL(const Foundation::URL& url,
                                                                     LSRolesMask roles) const = 0;
};

// Installs the service behind the calls below; null removes it. Readers on
// other threads see the old or the new one.
void installLaunchServicesService(std::shared_ptr<const LaunchServicesService> service);

// The platform's `LSCopyApplicationURLsForURL`: nothing when no service is
// installed or it has no answer.
// NOLINTNEXTLINE(readability-identifier-naming): the platform's name
std::optional<std::vector<Foundation::URL>> LSCopyApplicationURLsForURL(const Foundation::URL& url, LSRolesMask roles);
// The platform's `LSCopyDefaultApplicationURLForURL`: nothing when no
// service is installed or no application opens the URL.
// NOLINTNEXTLINE(readability-identifier-naming): the platform's name
std::optional<Foundation::URL> LSCopyDefaultApplicationURLForURL(const Foundation::URL& url, LSRolesMask roles);

// The results of `LSRegisterURL` that callers tell apart (the platform's
// values).
inline constexpr std::int32_t kLSNoRegistrationInfoErr = -10824;
inline constexpr std::int32_t kLSDataErr = -10817;
inline constexpr std::int32_t kParamErr = -50;

// The platform's `LSRegisterURL` for an application bundle: 0 when its
// "Contents/Info.plist" reads as a dictionary with the text values
// "CFBundleIdentifier" and "CFBundleExecutable"; `kLSNoRegistrationInfoErr`
// when the file is missing or lacks either; `kLSDataErr` when it is there
// but does not read as a dictionary; `kParamErr` for a URL that is not a
// file URL or whose path holds a NUL. Nothing is kept: the simulated
// workspace opens bundles by their own Info.plist. Any thread.
// NOLINTNEXTLINE(readability-identifier-naming): the platform's name
std::int32_t LSRegisterURL(const Foundation::URL& url, bool update);

}  // namespace CoreServices
