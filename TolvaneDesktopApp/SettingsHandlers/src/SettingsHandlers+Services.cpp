#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"

#include <atomic>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/CGWindowList.hpp"
#include "Carbon/SecureEventInput.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/SystemFacts.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/HyperKeyDiagnosticLogger.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopApp/RequestDispatch/SendRequest.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Director.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor.hpp"
#include "TolvaneHyperKey/HyperKey+Controller.hpp"
#include "TolvaneIPC/IPCClientSchema.hpp"
#include "TolvaneMacOSUtils/Keyboard/SecureInputStateNotifications.hpp"

namespace tolvane::SettingsHandlers {

namespace {

std::atomic<std::shared_ptr<const Services>>& installedSettingsHandlerServices() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const Services>>> slot(
      std::make_shared<const Services>());
  return *slot;
}

Async<SettingsGetInternalExtensionSettingsRequestOutput> fetchFromProcessBackend(std::string extensionId) {
  auto sending = sendRequest<SettingsGetInternalExtensionSettingsRequestOutput>(
      ApplicationContext::current(), CallerIsolation(), IPCComponent::backend(),
      "settings.getInternalExtensionSettings",
      SettingsGetInternalExtensionSettingsRequestInput{std::move(extensionId)});
  co_return co_await std::move(sending);
}

Async<void> stopSharedDirector() {
  auto stopping = startTask(
      []() -> Async<void> {
        SnippetActor::Director::shared()->stop();
        co_return;
      },
      TaskOptions{std::nullopt, std::nullopt, SnippetActor::shared().executor()});
  co_await stopping.value();
}

Async<SettingsGetGeneralSettingsRequestOutput> fetchGeneralSettingsFromProcessBackend() {
  auto sending = sendRequest<SettingsGetGeneralSettingsRequestOutput>(ApplicationContext::current(), CallerIsolation(),
                                                                      IPCComponent::backend(),
                                                                      "settings.getGeneralSettings", AbsentArgument());
  co_return co_await std::move(sending);
}

HyperKey::Environment::RunningApplication runningApplicationOf(const AppKit::NSRunningApplication& application) {
  return {application.processIdentifier, application.bundleIdentifier, application.localizedName, std::nullopt};
}

// Fills each empty source with the system's own.
void fillHyperKeyHealthSources(HyperKeyHealthSources& sources) {
  if (!sources.isActive) sources.isActive = [] { return HyperKey::Controller::isHyperKeyActive(); };
  if (!sources.activePhysicalKey) sources.activePhysicalKey = [] { return HyperKey::Controller::activePhysicalKey(); };
  if (!sources.activeHealth) sources.activeHealth = [] { return HyperKey::Controller::activeHealth(); };
  if (!sources.startupFailure) sources.startupFailure = [] { return HyperKey::Controller::startupFailure(); };
  if (!sources.remappedKeyboards) {
    sources.remappedKeyboards = [] {
      std::vector<std::string> names;
      for (const auto& keyboard : KeyRemapper::keyboardsWithActiveKeyMap()) names.push_back(keyboard.name);
      return names;
    };
  }
  if (!sources.capsLockModifierMappingConflicts) {
    sources.capsLockModifierMappingConflicts = [] {
      return HyperKeyDiagnosticLogger::capsLockModifierMappingConflicts();
    };
  }
  if (!sources.conflictingApplications) {
    sources.conflictingApplications = [] { return HyperKey::Environment::conflictingApplications(); };
  }
  if (!sources.otherHyperKeyProcesses) {
    sources.otherHyperKeyProcesses = [] { return HyperKey::Environment::otherHyperKeyProcesses(); };
  }
  if (!sources.karabinerSnapshot) {
    sources.karabinerSnapshot = [](std::optional<HID::Key> key) {
      return KeyRemapper::karabinerVirtualKeyboardSnapshot(key, Foundation::homeDirectoryForCurrentUser());
    };
  }
  if (!sources.isSecureEventInputEnabled)
    sources.isSecureEventInputEnabled = [] { return Carbon::IsSecureEventInputEnabled(); };
  if (!sources.secureInputProcessID) sources.secureInputProcessID = [] { return SkyLight::secureInputProcessID(); };
  if (!sources.runningApplication) {
    sources.runningApplication = [](pid_t pid) -> std::optional<HyperKey::Environment::RunningApplication> {
      auto application = AppKit::NSWorkspace::shared().runningApplication(pid);
      if (!application) return std::nullopt;
      return runningApplicationOf(*application);
    };
  }
  if (!sources.runningApplications) {
    sources.runningApplications = [](std::string_view bundleIdentifier) {
      std::vector<HyperKey::Environment::RunningApplication> found;
      for (const auto& application :
           AppKit::NSWorkspace::shared().runningApplicationsWithBundleIdentifier(bundleIdentifier)) {
        found.push_back(runningApplicationOf(application));
      }
      return found;
    };
  }
  if (!sources.onScreenWindows) {
    sources.onScreenWindows = [] {
      using ApplicationServices::CGWindowListOption;
      return ApplicationServices::CGWindowListCopyWindowInfo(
          CGWindowListOption::optionOnScreenOnly() | CGWindowListOption::excludeDesktopElements(),
          ApplicationServices::kCGNullWindowID);
    };
  }
}

}  // namespace

void setServices(Services services) {
  installedSettingsHandlerServices().store(std::make_shared<const Services>(std::move(services)));
}

Services services() {
  Services installed = *installedSettingsHandlerServices().load();
  if (!installed.defaults) installed.defaults = [] { return Defaults(); };
  if (!installed.flavor) installed.flavor = [] { return currentBuildFlavor(); };
  if (!installed.fetchExtensionSettings) installed.fetchExtensionSettings = fetchFromProcessBackend;
  if (!installed.stopSnippetExpansion) installed.stopSnippetExpansion = stopSharedDirector;
  if (!installed.enableHyperKey) {
    installed.enableHyperKey = [](HID::Key key, bool includeShift, std::optional<HyperKey::QuickPressAction> action) {
      HyperKey::Controller::enable(key, includeShift, action);
    };
  }
  if (!installed.disableHyperKey) installed.disableHyperKey = [] { HyperKey::Controller::disable(); };
  if (!installed.fetchGeneralSettings) installed.fetchGeneralSettings = fetchGeneralSettingsFromProcessBackend;
  if (!installed.hyperKeyDiagnosticLogger) installed.hyperKeyDiagnosticLogger = HyperKeyDiagnosticLogger::shared();
  fillHyperKeyHealthSources(installed.hyperKeyHealth);
  if (!installed.notificationCenter) installed.notificationCenter = Foundation::NotificationCenter::defaultCenter();
  return installed;
}

}  // namespace tolvane::SettingsHandlers
