/*
 * Restarts the app with the help of a launch agent and turns what can go wrong into one error
 * type. The restart first has the agent's status checked, then opens a stream to its Mach service,
 * sends an optional crash reporting setup followed by the restart request, and follows the steps
 * the agent announces until the stream ends. Once the agent awaits the restart, the stream is
 * deactivated before the app is asked to terminate. Each error carries just the payload its kind
 * needs, and the description methods pick their text by that kind.
 */
#include "TolvaneDesktopApp/BackendHost/Application+Restart.hpp"

#include "TolvaneDesktopApp/BackendHost/SMAppService+Enabled.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Stream.hpp"
#include "TolvaneMacOSUtilsUpdater/Updater+Messages.hpp"

namespace tolvane::Application {

namespace {

using ServiceManagement::SMAppService;
using ServiceManagement::SMAppServiceStatus;

constexpr const char* kToggleSuggestion =
    "Try to toggle off/on the app in System Settings > Login Items > App Background Activity";
constexpr const char* kUpdaterPlist = "Updater.plist";

// A null error gives an empty string rather than no value, so failureReason still returns
// something for the kinds that carry an underlying error.
std::string underlyingDescription(const Foundation::AnyError& error) {
  return error ? error->localizedDescription() : std::string();
}

}  // namespace

// The status is this kind's only payload. It shows up as a number in errorDescription, and
// failureReason has nothing to add to it.
Error Error::invalidLaunchAgentStatus(SMAppServiceStatus status) {
  Error error(Kind::invalidLaunchAgentStatus);
  error.status_ = status;
  return error;
}

Error Error::unableToRegisterLaunchAgent(Foundation::AnyError underlying) {
  Error error(Kind::unableToRegisterLaunchAgent);
  error.underlying_ = std::move(underlying);
  return error;
}

Error Error::failedToBootstrap(Foundation::AnyError underlying) {
  Error error(Kind::failedToBootstrap);
  error.underlying_ = std::move(underlying);
  return error;
}

// The reason is kept as plain text because it comes from the agent's failed step, not from an
// error object on this side.
Error Error::failedToRestart(std::string reason) {
  Error error(Kind::failedToRestart);
  error.reason_ = std::move(reason);
  return error;
}

Error Error::unknownFailure(Foundation::AnyError underlying) {
  Error error(Kind::unknownFailure);
  error.underlying_ = std::move(underlying);
  return error;
}

Error Error::launchAgentRequiresApproval() { return Error(Kind::launchAgentRequiresApproval); }

std::optional<std::string> Error::errorDescription() const {
  switch (kind_) {
    case Kind::invalidLaunchAgentStatus:
      // The raw value is printed, so a status with raw value 2 reads "Invalid LaunchAgent status
      // (2)".
      return "Invalid LaunchAgent status (" + std::to_string(static_cast<std::int64_t>(status_)) + ")";
    case Kind::unableToRegisterLaunchAgent:
      return "Unable to register LaunchAgent";
    case Kind::failedToBootstrap:
      return "Failed to send message to LaunchAgent";
    case Kind::failedToRestart:
      return "Failed to restart";
    case Kind::unknownFailure:
      return "Unknown failure";
    case Kind::launchAgentRequiresApproval:
      return "LaunchAgent requires approval";
  }
  // Reached only by a kind without a case above. The switch has no default label, so a compiler
  // that warns about unhandled enumerators can point here when a kind is added.
  return std::nullopt;
}

std::optional<std::string> Error::failureReason() const {
  switch (kind_) {
    case Kind::unableToRegisterLaunchAgent:
    case Kind::failedToBootstrap:
    case Kind::unknownFailure:
      return underlyingDescription(underlying_);
    case Kind::failedToRestart:
      return reason_;
    case Kind::invalidLaunchAgentStatus:
    case Kind::launchAgentRequiresApproval:
      return std::nullopt;
  }
  return std::nullopt;
}

// Only the kinds that the user can act on in System Settings get a suggestion; the others return
// no value.
std::optional<std::string> Error::recoverySuggestion() const {
  switch (kind_) {
    case Kind::invalidLaunchAgentStatus:
    case Kind::unableToRegisterLaunchAgent:
      return kToggleSuggestion;
    case Kind::launchAgentRequiresApproval:
      return "Toggle on the app in System Settings > Login Items > App Background Activity";
    case Kind::failedToBootstrap:
    case Kind::failedToRestart:
    case Kind::unknownFailure:
      return std::nullopt;
  }
  return std::nullopt;
}

// Joins description and reason: failedToRestart with the reason "disk full" gives
// "Application.Error(Failed to restart: disk full)". Without a reason the colon is left out too.
std::string Error::debugDescription() const {
  std::string text = "Application.Error(" + errorDescription().value_or("");
  if (auto reason = failureReason()) text += ": " + *reason;
  return text + ")";
}

namespace {

// The restart's errors for the shared status walk.
struct RestartAgentFailures {
  // Each handler must throw: being noreturn, it never hands control back to enabledBackgroundItem.
  [[noreturn]] static void requiresApproval() { throw Error::launchAgentRequiresApproval(); }
  [[noreturn]] static void unableToRegister(Foundation::AnyError error) {
    throw Error::unableToRegisterLaunchAgent(std::move(error));
  }
  [[noreturn]] static void invalidStatus(SMAppServiceStatus status) { throw Error::invalidLaunchAgentStatus(status); }
};

}  // namespace

SMAppService launchAgent(const std::string& plist,
                         std::shared_ptr<ServiceManagement::ServiceManagementService> serviceManagement) {
  Log::logger::debug(Log::Domains::App{}, "Checking LaunchAgent status...");
  // A null serviceManagement selects the overload that takes the plist alone.
  auto service =
      serviceManagement ? SMAppService::agent(plist, std::move(serviceManagement)) : SMAppService::agent(plist);
  return enabledBackgroundItem<RestartAgentFailures>(std::move(service));
}

// Takes the context by value so that the coroutine keeps its own copy across the awaits. It
// returns normally when the stream ends or is cancelled, and throws an Error for a failed send, a
// failed step or an unexpected failure while reading.
Async<void> restart(RestartContext context) {
  // Called for its check alone: it throws before a stream is opened or a message sent if the agent
  // cannot be used.
  launchAgent(kUpdaterPlist, context.serviceManagement);
  auto machPort = context.bundleIdentifier.appending(XPC::kUpdaterService).rawValue();
  Log::logger::debug(Log::Domains::App{}, "Starting LaunchAgent...", nullptr, false,
                     [&](Log::MessageEvent& event) { event.metadata().set("MachPort", machPort); });
  auto stream = XPCSession::makeStream(XPCSession::Target::mach(machPort));
  Log::logger::debug(Log::Domains::App{}, "Restarting app...");

  // A missing provider and a provider that returns nothing both skip this message. It goes out
  // before the restart request, on the same session.
  if (auto configuration = context.sentryConfiguration ? context.sentryConfiguration() : std::nullopt) {
    try {
      XPCSession::send(stream->session(), Updater::Request::ConfigureSentry(std::move(*configuration)));
    } catch (const Foundation::Error&) {
      // The restart goes on without the agent's crash reporting.
    }
  }
  auto backendDirectory = Foundation::URL::fileURL((context.applicationDataDirectory / "node").string(), true);
  try {
    XPCSession::send(stream->session(), Updater::Request::Restart(context.bundleURL, std::move(backendDirectory)));
  } catch (const Foundation::Error& error) {
    Log::logger::error(Log::Domains::App{}, "Restart message couldn't be sent to the LaunchAgent", error.clone());
    // Nothing will read the stream after a failed request, so it is deactivated before the error
    // leaves.
    stream->deactivate(true);
    throw Error::failedToBootstrap(error.clone());
  }

  // The agent's steps. Failures are caught here once, as a value, so that
  // the awaits stay outside the handlers.
  Foundation::AnyError failure;
  try {
    while (true) {
      auto message = co_await stream->next();
      // An empty message means the stream has finished, which counts as success.
      if (!message) {
        stream->deactivate(true);
        co_return;
      }
      auto announcement = XPCReceivedMessage::decode<Updater::Announcement::Restart>(*message);
      Log::logger::debug(Log::Domains::App{}, "Restart message received", nullptr, false,
                         [&](Log::MessageEvent& event) { event.metadata().set("Status", announcement.step); });
      switch (announcement.step.kind()) {
        // These steps ask for nothing here. Success does not end the loop either; only the end of
        // the stream or an exception does.
        case Updater::RestartStep::Kind::preparation:
        case Updater::RestartStep::Kind::succceeded:
          break;
        case Updater::RestartStep::Kind::awaitingRestart:
          Log::logger::debug(Log::Domains::App{}, "Terminating app...");
          stream->deactivate(true);
          if (context.termination) context.termination->terminate();
          // The next step ends at once with the stream's cancellation.
          break;
        case Updater::RestartStep::Kind::failed:
          stream->deactivate(true);
          throw Error::failedToRestart(announcement.step.reason());
      }
    }
  } catch (const Foundation::CancellationError&) {
    // Cancellation is the expected end after awaitingRestart has deactivated the stream, so it is
    // no error.
    Log::logger::debug(Log::Domains::App{}, "Stream was cancelled");
    co_return;
  } catch (const Error&) {
    // Passes on the failedToRestart thrown inside the loop; without this handler the catch-all
    // below would turn it into unknownFailure.
    throw;
  } catch (...) {
    failure = Foundation::currentError();
  }
  // Only the catch-all leads here, since the breaks above leave the switch and not the loop. A
  // message that fails to decode is one such case.
  Log::logger::error(Log::Domains::App{}, "Stream unexpectantly cancel", failure);
  throw Error::unknownFailure(failure);
}

}  // namespace tolvane::Application
