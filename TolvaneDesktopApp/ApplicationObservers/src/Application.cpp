#include "TolvaneDesktopApp/ApplicationObservers/Application.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "ApplicationServices/AXIsProcessTrusted.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/AppToggler.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/LaunchAtLogin.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/NSWorkspace+RunningApplications.hpp"
#include "TolvaneDesktopApp/BackendHost/AppRelocationMonitor.hpp"
#include "TolvaneDesktopApp/BackendHost/CurrentUserAdmin.hpp"
#include "TolvaneDesktopApp/BackendHost/DeveloperFeatureFlags.hpp"
#include "TolvaneDesktopApp/BackendHost/EmulatedOS.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/SecureInputMonitor.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraService.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraServices.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/PermissionsMonitor.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/TidyMenuBarService.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetExpansionLease.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneHyperKey/HyperKey+Controller.hpp"
#include "TolvaneHyperKey/HyperKey+Environment.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Build/Version.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/LogFile.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneMacOSUtils/AppProcessInfo.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

namespace tolvane {
namespace {

const Defaults::Key<bool> kLogEmoji("tolvane_errorReporting_logEmoji");
const Defaults::Key<bool> kLogTraces("tolvane_errorReporting_logTraces");
const Defaults::Key<bool> kLogFileEnabled("tolvane_errorReporting_logFileEnabled");
const Defaults::Key<bool> kOptOut("tolvane_errorReporting_optOut");
const Defaults::Key<std::string> kAnonymousId("tolvane_AnonymousId");
const Defaults::Key<bool> kDebugLogging("tolvane_errorReporting_debugLoggingEnabled");
const Defaults::Key<bool> kSpotlight("tolvane_errorReporting_spotlightEnabled");

// Log files kept per file-name category.
constexpr std::int64_t kMaximumLogFilesPerCategory = 12;

std::string text(bool value) { return value ? "true" : "false"; }

// Whether the permission behind a crash-report tag is granted now; a status
// that cannot be read is not.
bool permissionGranted(const std::string& tag) {
  using Key = SystemPermission::TCCBridge::Key;
  using Status = SystemPermission::AuthorizationStatus;
  try {
    if (tag == "permission.calendars") return SystemPermission::Calendars{}.status() == Status::authorized;
    if (tag == "permission.contacts") return SystemPermission::Contacts{}.status() == Status::authorized;
    if (tag == "permission.desktop_folder")
      return SystemPermission::TCCBridge::status(Key::desktopFolder) == Status::authorized;
    if (tag == "permission.documents_folder") {
      return SystemPermission::TCCBridge::status(Key::documentsFolder) == Status::authorized;
    }
    if (tag == "permission.downloads_folder") {
      return SystemPermission::TCCBridge::status(Key::downloadsFolder) == Status::authorized;
    }
    if (tag == "permission.full_disk_access") {
      return SystemPermission::TCCBridge::status(Key::fullDiskAccess) == Status::authorized;
    }
  } catch (const Foundation::Error&) {
    return false;
  }
  return false;
}

}  // namespace

namespace ApplicationObservers {

Application::Application(double startTime, Environment environment)
    : startTime_(startTime),
      environment_(std::move(environment)),
      clipboardStream_(std::make_shared<ClipboardStream>(environment_.clipboard)),
      snippetsKeywordObserver_(environment_.snippetKeywords.fetchKeywordSnippets &&
                                       environment_.snippetKeywords.startDirector
                                   ? environment_.snippetKeywords
                                   : SnippetKeywordsObserver::Environment::standard()) {
  auto systemChanges = environment_.systemChanges;
  if (!systemChanges.cancelMainWindowStateReset) {
    systemChanges.cancelMainWindowStateReset = [windows = windows_] {
      if (auto controller = windows->lock()) controller->cancelMainWindowStateReset();
    };
  }
  systemChanges_ = SystemChangeObservers::make(std::move(systemChanges));
  auto applicationState = environment_.applicationState;
  if (!applicationState.isPageOpen) {
    applicationState.isPageOpen = [windows = windows_](FrontendIdentifier page) {
      auto controller = windows->lock();
      return controller && controller->window(page) != nullptr;
    };
  }
  applicationState_ = ApplicationStateObservers::make(std::move(applicationState));
}

Application::~Application() {
  if (hyperkeyErrorObserver_) hyperkeyErrorObserver_->cancel();
  if (hyperKeyFeedbackEvents_) hyperKeyFeedbackEvents_->cancel();
  for (const auto& observer : commandEscapeStateObservers_) observer.cancel();
}

void Application::setWindowController(std::weak_ptr<WindowControllerInterface> windows) {
  *windows_ = std::move(windows);
}

void Application::registerDefaults() {
  environment_.defaults.storage()->registerDefaults({{"WebAutomaticQuoteSubstitutionEnabled", false},
                                                     {"WebAutomaticDashSubstitutionEnabled", false},
                                                     {"WebGrammarCheckingEnabled", false}});
}

Async<void> Application::setUpLaunchAtLogin(bool enabled) {
  auto applying = tolvane::setUpLaunchAtLogin(enabled);
  co_await std::move(applying);
}

std::shared_ptr<AutoQuitApplicationServiceInterface> Application::autoQuitApplicationService() {
  MainActor::preconditionIsolated();
  if (!autoQuit_) autoQuit_ = AutoQuitApplicationService::make(environment_.autoQuit);
  return autoQuit_;
}

void Application::setupSessionObserver() { systemChanges_->setupSessionObserver(); }
void Application::setupNetworkObserver() { systemChanges_->setupNetworkObserver(); }
void Application::setUpPowerSourceObserver() { systemChanges_->setUpPowerSourceObserver(); }
void Application::setUpEventStoreObserver() { systemChanges_->setUpEventStoreObserver(); }
void Application::setUpContactsObserver() { systemChanges_->setUpContactsObserver(); }
void Application::setUpSystemIconStyleObserver() { systemChanges_->setUpSystemIconStyleObserver(); }
void Application::setUpFrontmostAppObserver() { applicationState_->setUpFrontmostAppObserver(); }
void Application::setUpMenuBarOwningAppObserver() { applicationState_->setUpMenuBarOwningAppObserver(); }
Async<void> Application::setUpKeyboardLayoutObserver() {
  auto observing = applicationState_->setUpKeyboardLayoutObserver();
  co_await std::move(observing);
}

void Application::setUpClipboard(bool enabled) { clipboardStream_->setUp(enabled); }

void Application::setUpSnippetActorsObserver(SnippetActor::Configuration configuration) {
  snippetsKeywordObserver_.setUp(std::move(configuration));
}

void Application::installFrontmostEntityHistory(std::size_t capacity) {
  // A capacity beyond the history's count type cannot be kept: the largest
  // one stands for it (the launch asks for 5).
  const auto entries = static_cast<std::ptrdiff_t>(
      std::min<std::size_t>(capacity, static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max())));
  NSWorkspace::setFrontmostEntityHistory(FrontmostEntityHistory::make(entries));
}

void Application::setAppTogglerBehavior(AppToggler::Behavior behavior) { AppToggler::shared().setBehavior(behavior); }

void Application::setUpApplicationsObserver() {
  MainActor::preconditionIsolated();
  // Made now, so that its initial fill runs before the first request.
  NSWorkspace::RunningApplications::shared();
  applicationState_->setUpApplicationsObserver();
}

void Application::setUpSecureInputMonitor() {
  MainActor::preconditionIsolated();
  if (secureInputMonitor_) return;
  secureInputMonitor_ = SecureInputMonitor::make();
}

void Application::setUpPermissionsMonitor() {
  MainActor::preconditionIsolated();
  if (permissionsMonitor_) return;
  permissionsMonitor_ = PermissionsMonitor::make();
  permissionsMonitor_->schedulePush();
  permissionsMonitor_->observeAccessChanges();
}

Async<void> Application::setUpNotesMenuBarToggle(bool enabled, bool showToggle) {
  auto service = MenuBarExtras::menuBarExtraServices().menuBarExtraService();
  auto setting = service->setUpNotesToggle(enabled, showToggle);
  co_await std::move(setting);
}

void Application::setUpTidyMenuBar(bool enabled) {
  Dispatch::preconditionMainThread("Application.setUpTidyMenuBar");
  auto& tidy = *tidyMenuBar_;
  if (tidy.terminationBegan) return;
  if (!enabled) {
    tidy.service.reset();
    return;
  }
  if (tidy.service) return;
  auto sendDisabled = environment_.setTidyMenuBarInBackend;
  if (!sendDisabled) {
    sendDisabled = [](bool value) -> Async<void> {
      auto sending = IPCClient{}.backend.settings.setTidyMenuBar(SettingsTidyMenuBarRequestInput{value});
      co_await std::move(sending);
    };
  }
  auto onDisabledByUser = [weak = std::weak_ptr<TidyMenuBarState>(tidyMenuBar_), sendDisabled] {
    auto state = weak.lock();
    if (!state) return;
    state->service.reset();
    // The request ends with its reply, which the IPC core bounds; its
    // outcome is not looked at.
    MainActor::startDetachedTask([sendDisabled]() -> Async<void> {
      try {
        auto sending = sendDisabled(false);
        co_await std::move(sending);
      } catch (...) {
      }
    });
  };
  tidy.service = TidyMenuBarService::make(std::move(onDisabledByUser), {environment_.tidyMenuBarClock});
}

Async<void> Application::cleanUpMenuBarForTermination() {
  auto tidying = MainActor::startTask([state = tidyMenuBar_]() -> Async<void> {
    state->terminationBegan = true;
    auto position = TidyMenuBarService::preferredPosition();
    if (auto service = std::exchange(state->service, nullptr)) service->cleanupForTermination();
    TidyMenuBarService::writePreferredPosition(position);
    co_return;
  });
  auto tidied = tidying.value();
  co_await std::move(tidied);
  auto service = MenuBarExtras::menuBarExtraServices().menuBarExtraService();
  auto cleaning = service->cleanupForTermination();
  co_await std::move(cleaning);
}

void Application::setUpLogOptions() {
  const bool fallback = isPrivate(environment_.flavor);
  const bool emoji = environment_.defaults.value(kLogEmoji).value_or(fallback);
  const bool traces = environment_.defaults.value(kLogTraces).value_or(fallback);
  Log::setSystemLogs(Log::SystemSettings(emoji, traces));
}

void Application::setUpFileLog() {
  if (!environment_.defaults.value(kLogFileEnabled).value_or(true)) return;
  const auto identifier = ReverseDNS::current();
  Log::File::clearOldEntries(tolvaneLogsDirectory(identifier), std::nullopt, kMaximumLogFilesPerCategory);

  const auto flags = DeveloperFeatureFlags::read(environment_.defaults, environment_.flavor);
  Log::File::CustomHeader header;
  header.insertOrAssign("Admin User", text(isCurrentUserAdmin()));
  header.insertOrAssign("Commit Hash", gitCommitHash().value_or(""));
  header.insertOrAssign("Launched at Login", text(AppProcessInfo::isLaunchedAtLogin()));
  header.insertOrAssign("Silent Restart", text(AppProcessInfo::isSilentRestart()));
  header.insertOrAssign("Performance Metrics", text(flags.enablePerformanceMetrics));
  header.insertOrAssign("Root Search Perfomance Tracing", text(flags.enableRootSearchPerformanceTracing));
  header.insertOrAssign("Root Search Logs", text(flags.enableRootSearchLogs));
  header.insertOrAssign("Use Single Web Process", text(flags.useSingleWebProcess));

  std::shared_ptr<Log::File> file;
  try {
    file = std::make_shared<Log::File>("tolvane-m", identifier,
                                       Foundation::Date::fromTimeIntervalSinceReferenceDate(startTime()), header);
  } catch (const Foundation::Error& error) {
    Log::logger::error(Log::Domains::App{}, "\U0001F525 File logging couldn't be set up.", error.clone());
    return;
  }
  Log::setFileLogs(file);
  Log::logger::info(Log::Domains::App{}, "Set up file logging", nullptr, false,
                    [&file](Log::MessageEvent& event) { event.metadata().set("URL", file->url().absoluteString()); });
}

void Application::setUpSentry() {
  const auto& defaults = environment_.defaults;
  if (defaults.value(kOptOut).value_or(false)) {
    Log::logger::info(Log::Domains::App{}, "\u26A0\uFE0F Sentry reporting disabled", nullptr, false);
    return;
  }
  auto anonymousId = defaults.value(kAnonymousId);
  if (!anonymousId) {
    anonymousId = Foundation::UUID().uuidString();
    defaults.setValue(kAnonymousId, anonymousId);
  }
  Log::logger::info(Log::Domains::App{}, "Sentry anonymous id", nullptr, false,
                    [&anonymousId](Log::MessageEvent& event) { event.metadata().set("Id", *anonymousId); });

  const auto flavor = environment_.flavor;
  const auto flags = DeveloperFeatureFlags::read(defaults, flavor);
  const bool trusted = environment_.isAccessibilityTrusted ? environment_.isAccessibilityTrusted()
                                                           : ApplicationServices::AXIsProcessTrusted();
  const auto granted = [this](const std::string& tag) {
    return text(environment_.isPermissionGranted ? environment_.isPermissionGranted(tag) : permissionGranted(tag));
  };
  const Log::SentrySettings::Tags tags{
      {"embedded_node", text(flags.useEmbeddedNode)},
      {"user.is_admin", text(isCurrentUserAdmin())},
      {"permission.accessibility", text(trusted)},
      {"permission.calendars", granted("permission.calendars")},
      {"permission.contacts", granted("permission.contacts")},
      {"permission.desktop_folder", granted("permission.desktop_folder")},
      {"permission.documents_folder", granted("permission.documents_folder")},
      {"permission.downloads_folder", granted("permission.downloads_folder")},
      {"permission.full_disk_access", granted("permission.full_disk_access")},
  };
  std::string environmentName(rawValue(flavor));
  for (auto& character : environmentName) character = static_cast<char>(std::tolower(character));
  const bool production = isProduction(flavor);
  const bool debugLogging = defaults.value(kDebugLogging).value_or(false);
  const bool spotlight = isPrivate(flavor) && defaults.value(kSpotlight).value_or(false);
  try {
    Log::SentrySettings settings(environment_.sentryDsn, *anonymousId, Version::current().description(),
                                 environmentName, gitCommitHash(), std::nullopt, true, production ? 0.1 : 1.0,
                                 production ? 0.05 : 1.0, true, false, tags, debugLogging, spotlight);
    Log::setSentryLogs(std::move(settings));
  } catch (const Foundation::Error& error) {
    Log::logger::error(Log::Domains::App{}, "\U0001F525 Sentry reporting couldn't be set up.", error.clone());
  }
}

void Application::setUpAppRelocationMonitor() {
  if (environment_.startRelocationMonitor) {
    environment_.startRelocationMonitor();
  } else {
    tolvane::setUpAppRelocationMonitor();
  }
}

void Application::setUpWebKitLogging() { systemChanges_->setUpWebKitLogging(); }

}  // namespace ApplicationObservers
}  // namespace tolvane
