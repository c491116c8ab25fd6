#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"

#include <atomic>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopApp/RequestDispatch/SendRequest.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Director.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor.hpp"
#include "TolvaneHyperKey/HyperKey+Controller.hpp"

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
  if (!installed.notificationCenter) installed.notificationCenter = Foundation::NotificationCenter::defaultCenter();
  return installed;
}

}  // namespace tolvane::SettingsHandlers
