#pragma once

#include <cstdint>
#include <string>

#include "Foundation/Error.hpp"
#include "ServiceManagement/SMAppService.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// Why the login item could not follow the setting.
class LaunchAtLoginError final : public Foundation::ErrorBase<LaunchAtLoginError> {
 public:
  enum class Case : std::uint8_t { unknownStatus, requiresApproval };

  static LaunchAtLoginError unknownStatus(ServiceManagement::SMAppServiceStatus status) {
    return LaunchAtLoginError(Case::unknownStatus, status);
  }
  static LaunchAtLoginError requiresApproval() {
    return LaunchAtLoginError(Case::requiresApproval, ServiceManagement::SMAppServiceStatus::requiresApproval);
  }

  Case value;
  // The status the platform reported.
  ServiceManagement::SMAppServiceStatus status;

  std::string typeName() const override { return "TolvaneDesktopApp.LaunchAtLoginError"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(value); }
  std::string debugDescription() const override;
  bool operator==(const LaunchAtLoginError& other) const { return value == other.value && status == other.status; }

 private:
  LaunchAtLoginError(Case value, ServiceManagement::SMAppServiceStatus status) : value(value), status(status) {}
};

// Brings the main application's login item into line with `enabled`:
// enabled and wanted, or not registered (or not found) and not wanted,
// return at once; otherwise it registers ("registering-login-item") or
// unregisters ("unregistering-login-item") inside a trace, throwing the
// platform's error. A status that requires approval throws
// `requiresApproval` whatever is wanted; an unknown one `unknownStatus`.
// Stateless: each call reads the status afresh. Any executor; only the
// unregistering suspends.
Async<void> setUpLaunchAtLogin(bool enabled,
                               ServiceManagement::SMAppService service = ServiceManagement::SMAppService::mainApp());

}  // namespace tolvane
