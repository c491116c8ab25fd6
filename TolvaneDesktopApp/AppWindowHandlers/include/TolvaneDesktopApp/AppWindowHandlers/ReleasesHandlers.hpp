#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Error.hpp"
#include "ServiceManagement/SMAppService.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The "releases" requests: whether the background items that install
// updates are usable, and the installation of a downloaded update through
// the updater agent. Stateless; they run off the main actor and log in the
// application's domain.
namespace tolvane::AppWindowHandlers {

// The status text of a background item: "notRegistered", "enabled",
// "requiresApproval", and "notFound" for not found and any other value.
std::string_view backgroundItemStatusText(ServiceManagement::SMAppServiceStatus status);

// "releases.getUpdaterBackgroundItemStatus": the agent's and the daemon's
// status texts and whether this process may replace the running bundle.
// Registers nothing; never fails.
struct ReleasesGetUpdaterBackgroundItemStatusHandler {
  struct Output {
    std::string agentStatus;
    std::string daemonStatus;
    bool bundleReplaceable = false;
    bool operator==(const Output&) const = default;
  };
  static constexpr std::string_view method = "releases.getUpdaterBackgroundItemStatus";
  static Async<Output> handle(IPCComponent source);
};

// "releases.performInstallUpdate": checks (and registers) the agent and,
// for a bundle this process cannot replace, the daemon; hands the disk
// image to the agent over its named service and follows its steps until it
// shuts the application down (success, then termination), fails, the
// stream ends (success, the application keeps running) or breaks.
struct ReleasesPerformInstallUpdateHandler {
  struct Input {
    // A file URL or a plain path; another scheme is reduced to its path.
    std::string path;
    bool silent = false;
  };

  // Why an installation failed; the description is the page's text.
  class Error final : public Foundation::ErrorBase<Error> {
   public:
    enum class Kind : std::uint8_t {
      invalidLaunchAgentStatus,
      unableToRegisterLaunchAgent,
      invalidDaemonStatus,
      unableToRegisterDaemon,
      failedToBootstrap,
      failedToUpdate,
      unknownFailure,
      invalidArchiveURL,
      requiresManualInstallation,
      launchAgentRequiresApproval,
      launchDaemonRequiresApproval,
    };

    static Error invalidLaunchAgentStatus(ServiceManagement::SMAppServiceStatus status);
    static Error unableToRegisterLaunchAgent(Foundation::AnyError underlying);
    static Error invalidDaemonStatus(ServiceManagement::SMAppServiceStatus status);
    static Error unableToRegisterDaemon(Foundation::AnyError underlying);
    static Error failedToBootstrap(Foundation::AnyError underlying);
    static Error failedToUpdate(std::string reason);
    static Error unknownFailure(Foundation::AnyError underlying);
    static Error invalidArchiveURL() { return Error(Kind::invalidArchiveURL); }
    static Error requiresManualInstallation() { return Error(Kind::requiresManualInstallation); }
    static Error launchAgentRequiresApproval() { return Error(Kind::launchAgentRequiresApproval); }
    static Error launchDaemonRequiresApproval() { return Error(Kind::launchDaemonRequiresApproval); }

    Kind kind() const { return kind_; }
    ServiceManagement::SMAppServiceStatus status() const { return status_; }
    const std::string& reason() const { return reason_; }
    const Foundation::AnyError& underlying() const { return underlying_; }

    std::string typeName() const override { return "TolvaneDesktopApp.ReleasesPerformInstallUpdateHandler.Error"; }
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

  static constexpr std::string_view method = "releases.performInstallUpdate";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);

  // The enabled agent or daemon of the property list, registered when
  // needed; throws only `Error`.
  static ServiceManagement::SMAppService launchAgent(const std::string& plist);
  static ServiceManagement::SMAppService launchDaemon(const std::string& plist);

  // The disk image's file URL from the request's "path": a file URL as it
  // is, anything else its path (not percent-encoded) as a file URL; none
  // when there is no path at all.
  static std::optional<Foundation::URL> archiveURL(const std::string& path);
};

BOOST_DESCRIBE_STRUCT(ReleasesGetUpdaterBackgroundItemStatusHandler::Output, (),
                      (agentStatus, daemonStatus, bundleReplaceable))
BOOST_DESCRIBE_STRUCT(ReleasesPerformInstallUpdateHandler::Input, (), (path, silent))

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

// Puts the two handlers into their slots.
RequestHandlerSlots& replaceReleasesHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
