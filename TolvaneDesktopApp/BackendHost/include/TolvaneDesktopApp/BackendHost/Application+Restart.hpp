#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "ServiceManagement/SMAppService.hpp"
#include "TolvaneDesktopApp/BackendHost/NormalTermination.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Sentry.hpp"

namespace tolvane::Application {

// Why a restart through the updater agent failed. Cases with a payload
// come first in the platform-error codes (in this order), then
// `launchAgentRequiresApproval`.
class Error : public Foundation::ErrorBase<Error> {
 public:
  enum class Kind : std::uint8_t {
    invalidLaunchAgentStatus,
    unableToRegisterLaunchAgent,
    failedToBootstrap,
    failedToRestart,
    unknownFailure,
    launchAgentRequiresApproval,
  };

  static Error invalidLaunchAgentStatus(ServiceManagement::SMAppServiceStatus status);
  static Error unableToRegisterLaunchAgent(Foundation::AnyError underlying);
  static Error failedToBootstrap(Foundation::AnyError underlying);
  static Error failedToRestart(std::string reason);
  static Error unknownFailure(Foundation::AnyError underlying);
  static Error launchAgentRequiresApproval();

  Kind kind() const { return kind_; }
  ServiceManagement::SMAppServiceStatus status() const { return status_; }
  const std::string& reason() const { return reason_; }
  const Foundation::AnyError& underlying() const { return underlying_; }

  std::string typeName() const override { return "TolvaneDesktopApp.Application.Error"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(kind_); }
  std::optional<std::string> errorDescription() const override;
  std::optional<std::string> failureReason() const override;
  std::optional<std::string> recoverySuggestion() const override;
  std::string debugDescription() const override;

 private:
  explicit Error(Kind kind) : kind_(kind) {}

  Kind kind_;
  ServiceManagement::SMAppServiceStatus status_ = ServiceManagement::SMAppServiceStatus::notRegistered;
  std::string reason_;
  Foundation::AnyError underlying_;
};

// Returns the registered launch agent named by `plist`: an enabled agent
// as it is, a not registered or not found one after registering it.
// Throws `launchAgentRequiresApproval` when the user turned it off,
// `unableToRegisterLaunchAgent` when the registration fails and
// `invalidLaunchAgentStatus` (with the status read again) otherwise.
// Synchronous; called on the main actor.
ServiceManagement::SMAppService launchAgent(
    const std::string& plist, std::shared_ptr<ServiceManagement::ServiceManagementService> serviceManagement);

// What a restart works with.
struct RestartContext {
  // The service manager (the installed one when empty).
  std::shared_ptr<ServiceManagement::ServiceManagementService> serviceManagement;
  // The application bundle the agent relaunches.
  Foundation::URL bundleURL = Foundation::URL::fileURL("/");
  // The application's data folder; the agent is told its "node" folder.
  std::filesystem::path applicationDataDirectory;
  // The bundle identifier the agent's service name is made from.
  ReverseDNS bundleIdentifier = ReverseDNS::current();
  std::shared_ptr<NormalTermination> termination;
  // The crash-report settings handed to the agent first, if any.
  std::function<std::optional<XPC::SentryConfiguration>()> sentryConfiguration = XPC::SentryConfiguration::current;
};

// Restarts the application through the updater agent: makes sure the agent
// ("Updater.plist") is registered, opens a session to its named service
// ("<bundle id>.updater"), sends the crash-report settings (when there are
// any; a failure is ignored) and the restart request, then follows the
// agent's steps: on "awaiting restart" the session is ended and the
// application asked to terminate; the call then returns. Throws
// `Application::Error` (the agent's failure as `failedToRestart`, an
// unreadable reply or broken session as `unknownFailure`, an undeliverable
// request as `failedToBootstrap`) or the service name's and the session's
// own errors. Returns normally when the session ends without a step.
// Runs on the main actor.
Async<void> restart(RestartContext context);

}  // namespace tolvane::Application
