#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/ReleasesHandlers.hpp"
#include "TolvaneDesktopApp/BackendHost/SMAppService+Enabled.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Stream.hpp"
#include "TolvaneMacOSUtilsUpdater/Updater+Messages.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

using InstallError = ReleasesPerformInstallUpdateHandler::Error;
using ServiceManagement::SMAppService;
using ServiceManagement::SMAppServiceStatus;

constexpr const char* kInstallAgentPlist = "Updater.plist";
constexpr const char* kInstallDaemonPlist = "Updater-Daemon.plist";
constexpr const char* kToggleOffOnSuggestion =
    "Try to toggle off/on the app in System Settings > Login Items > App Background Activity";
constexpr const char* kToggleOnSuggestion =
    "Toggle on the app in System Settings > Login Items > App Background Activity";

std::string installUnderlyingDescription(const Foundation::AnyError& error) {
  return error ? error->localizedDescription() : std::string();
}

struct InstallAgentFailures {
  [[noreturn]] static void requiresApproval() { throw InstallError::launchAgentRequiresApproval(); }
  [[noreturn]] static void unableToRegister(Foundation::AnyError error) {
    throw InstallError::unableToRegisterLaunchAgent(std::move(error));
  }
  [[noreturn]] static void invalidStatus(SMAppServiceStatus status) {
    throw InstallError::invalidLaunchAgentStatus(status);
  }
};

struct InstallDaemonFailures {
  [[noreturn]] static void requiresApproval() { throw InstallError::launchDaemonRequiresApproval(); }
  [[noreturn]] static void unableToRegister(Foundation::AnyError error) {
    throw InstallError::unableToRegisterDaemon(std::move(error));
  }
  [[noreturn]] static void invalidStatus(SMAppServiceStatus status) { throw InstallError::invalidDaemonStatus(status); }
};

SMAppService installAgentService(const std::string& plist) {
  auto manager = services().serviceManagement;
  return manager ? SMAppService::agent(plist, std::move(manager)) : SMAppService::agent(plist);
}

SMAppService installDaemonService(const std::string& plist) {
  auto manager = services().serviceManagement;
  return manager ? SMAppService::daemon(plist, std::move(manager)) : SMAppService::daemon(plist);
}

}  // namespace

// --- The error ---------------------------------------------------------------

InstallError InstallError::invalidLaunchAgentStatus(SMAppServiceStatus status) {
  Error error(Kind::invalidLaunchAgentStatus);
  error.status_ = status;
  return error;
}
InstallError InstallError::unableToRegisterLaunchAgent(Foundation::AnyError underlying) {
  Error error(Kind::unableToRegisterLaunchAgent);
  error.underlying_ = std::move(underlying);
  return error;
}
InstallError InstallError::invalidDaemonStatus(SMAppServiceStatus status) {
  Error error(Kind::invalidDaemonStatus);
  error.status_ = status;
  return error;
}
InstallError InstallError::unableToRegisterDaemon(Foundation::AnyError underlying) {
  Error error(Kind::unableToRegisterDaemon);
  error.underlying_ = std::move(underlying);
  return error;
}
InstallError InstallError::failedToBootstrap(Foundation::AnyError underlying) {
  Error error(Kind::failedToBootstrap);
  error.underlying_ = std::move(underlying);
  return error;
}
InstallError InstallError::failedToUpdate(std::string reason) {
  Error error(Kind::failedToUpdate);
  error.reason_ = std::move(reason);
  return error;
}
InstallError InstallError::unknownFailure(Foundation::AnyError underlying) {
  Error error(Kind::unknownFailure);
  error.underlying_ = std::move(underlying);
  return error;
}

std::optional<std::string> InstallError::errorDescription() const {
  switch (kind_) {
    case Kind::invalidLaunchAgentStatus:
      return "Invalid LaunchAgent status (" + std::to_string(static_cast<std::int64_t>(status_)) + ")";
    case Kind::unableToRegisterLaunchAgent:
      return "Unable to register LaunchAgent";
    case Kind::invalidDaemonStatus:
      return "Invalid LaunchDaemon status (" + std::to_string(static_cast<std::int64_t>(status_)) + ")";
    case Kind::unableToRegisterDaemon:
      return "Unable to register LaunchDaemon";
    case Kind::failedToBootstrap:
      return "Failed to send message to LaunchAgent";
    case Kind::failedToUpdate:
      return "Failed to update";
    case Kind::unknownFailure:
      return "Unknown failure";
    case Kind::invalidArchiveURL:
      return "Invalid archive URL";
    case Kind::requiresManualInstallation:
      return "Update requires manual installation";
    case Kind::launchAgentRequiresApproval:
      return "LaunchAgent requires approval";
    case Kind::launchDaemonRequiresApproval:
      return "LaunchDaemon requires approval";
  }
  return std::nullopt;
}

std::optional<std::string> InstallError::failureReason() const {
  switch (kind_) {
    case Kind::unableToRegisterLaunchAgent:
    case Kind::unableToRegisterDaemon:
    case Kind::failedToBootstrap:
    case Kind::unknownFailure:
      return installUnderlyingDescription(underlying_);
    case Kind::failedToUpdate:
      return reason_;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> InstallError::recoverySuggestion() const {
  switch (kind_) {
    case Kind::invalidLaunchAgentStatus:
    case Kind::unableToRegisterLaunchAgent:
    case Kind::invalidDaemonStatus:
    case Kind::unableToRegisterDaemon:
      return kToggleOffOnSuggestion;
    case Kind::launchAgentRequiresApproval:
    case Kind::launchDaemonRequiresApproval:
      return kToggleOnSuggestion;
    default:
      return std::nullopt;
  }
}

std::string InstallError::debugDescription() const {
  std::string text = "ReleasesPerformInstallUpdateHandler.Error(" + errorDescription().value_or("");
  if (auto reason = failureReason()) text += ": " + *reason;
  return text + ")";
}

// --- The background items ------------------------------------------------------

SMAppService ReleasesPerformInstallUpdateHandler::launchAgent(const std::string& plist) {
  Log::logger::debug(Log::Domains::App{}, "Checking LaunchAgent status...");
  return Application::enabledBackgroundItem<InstallAgentFailures>(installAgentService(plist));
}

SMAppService ReleasesPerformInstallUpdateHandler::launchDaemon(const std::string& plist) {
  Log::logger::debug(Log::Domains::App{}, "Checking LaunchDaemon status...");
  return Application::enabledBackgroundItem<InstallDaemonFailures>(installDaemonService(plist));
}

std::optional<Foundation::URL> ReleasesPerformInstallUpdateHandler::archiveURL(const std::string& path) {
  std::string filePath = path;
  if (auto url = Foundation::URL::fromString(path); url && !url->scheme().empty()) {
    if (url->isFileURL()) return *url;
    // Another scheme counts by its path only: trust in the file is the
    // agent's, which verifies the image before it mounts it.
    filePath = url->path();
  }
  if (filePath.empty()) return std::nullopt;
  return Foundation::URL::fileURL(filePath, !filePath.empty() && filePath.back() == '/');
}

// --- The installation ----------------------------------------------------------

Async<void> ReleasesPerformInstallUpdateHandler::handle(Input input, IPCComponent /*source*/) {
  auto installed = services();
  const auto bundleURL = installed.bundleURL();
  if (!bundleURL) throw RequestHandlerError(RequestHandlerErrorReason::failedToProcess());
  const auto targetURL = *bundleURL;

  if (!input.silent && installAgentService(kInstallAgentPlist).status() == SMAppServiceStatus::requiresApproval) {
    throw Error::launchAgentRequiresApproval();
  }
  if (!installed.isBundleReplaceable(*bundleURL)) {
    if (input.silent) {
      if (installDaemonService(kInstallDaemonPlist).status() != SMAppServiceStatus::enabled) {
        throw Error::requiresManualInstallation();
      }
    } else {
      launchDaemon(kInstallDaemonPlist);
    }
  }
  auto archive = archiveURL(input.path);
  std::error_code ignored;
  if (!archive || !std::filesystem::exists(std::filesystem::symlink_status(archive->path(), ignored))) {
    throw Error::invalidArchiveURL();
  }
  launchAgent(kInstallAgentPlist);

  auto machPort = installed.bundleIdentifier().appending(XPC::kUpdaterService).rawValue();
  Log::logger::debug(Log::Domains::App{}, "Starting LaunchAgent...", nullptr, false,
                     [&](Log::MessageEvent& event) { event.metadata().set("MachPort", machPort); });
  auto stream = XPCSession::makeStream(XPCSession::Target::mach(machPort));
  if (auto configuration = installed.sentryConfiguration()) {
    try {
      XPCSession::send(stream->session(), Updater::Request::ConfigureSentry(std::move(*configuration)));
    } catch (const Foundation::Error&) {
      // The update goes on without the agent's crash reporting.
    }
  }
  Log::logger::debug(Log::Domains::App{}, "Bootstraping update...", nullptr, false, [&](Log::MessageEvent& event) {
    event.metadata().set("Bundle", *bundleURL);
    event.metadata().set("DMG", *archive);
    event.metadata().set("Target", targetURL);
  });
  auto backendDirectory = Foundation::URL::fileURL((installed.applicationDataDirectory() / "node").string(), false);
  try {
    XPCSession::send(stream->session(), Updater::Request::Update(*bundleURL, *archive, targetURL, input.silent,
                                                                 std::move(backendDirectory)));
  } catch (const Foundation::Error& error) {
    Log::logger::error(Log::Domains::App{}, "Bootstrap message couldn't be sent", error.clone());
    stream->deactivate(true);
    throw Error::failedToBootstrap(error.clone());
  }
  Log::logger::debug(Log::Domains::App{}, "Listening for update status...");

  // Failures are caught once, as a value, so that no await sits in a
  // handler.
  Foundation::AnyError failure;
  try {
    while (true) {
      auto next = stream->next();
      auto message = co_await std::move(next);
      if (!message) {
        // The agent went away before it took the application down: the
        // update did not happen, and the application keeps running.
        stream->deactivate(true);
        throw Error::unknownFailure(nullptr);
      }
      auto announcement = XPCReceivedMessage::decode<Updater::Announcement::Update>(*message);
      Log::logger::info(Log::Domains::App{}, "Received update status", nullptr, false,
                        [&](Log::MessageEvent& event) { event.metadata().set("Status", announcement.step); });
      switch (announcement.step.kind()) {
        case Updater::UpdateStep::Kind::shuttingDownApp: {
          Log::logger::debug(Log::Domains::App{}, "Terminating app...");
          stream->deactivate(true);
          // The ordinary termination, in a main-actor task of its own: the
          // reply goes first, nothing waits for it.
          MainActor::startDetachedTask([terminate = installed.terminateApplication]() -> Async<void> {
            terminate();
            co_return;
          });
          co_return;
        }
        case Updater::UpdateStep::Kind::failed:
          stream->deactivate(true);
          throw Error::failedToUpdate(announcement.step.reason());
        default:
          break;
      }
    }
  } catch (const Foundation::CancellationError&) {
    Log::logger::debug(Log::Domains::App{}, "Stream was cancelled");
    co_return;
  } catch (const Error&) {
    throw;
  } catch (...) {
    failure = Foundation::currentError();
  }
  Log::logger::error(Log::Domains::App{}, "Stream was unexpectantly cancelled", failure);
  throw Error::unknownFailure(failure);
}

}  // namespace tolvane::AppWindowHandlers
