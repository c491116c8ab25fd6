#include "TolvaneDesktopApp/Harmonization/ExtensionSettings+Apply.hpp"

#include <utility>
#include <vector>

namespace tolvane::ExtensionSettingsApplication {

void applyApplications(const NeighbourServices& services, const ExtensionSettings& settings, bool startService) {
  std::optional<AppToggler::Behavior> behavior;
  std::vector<AutoQuitApplicationServiceInterface::Rule> rules;
  if (settings.meta) {
    behavior = settings.meta->hotkeyBehavior;
    if (settings.meta->autoQuitRules) rules = *settings.meta->autoQuitRules;
  }
  const auto& application = services.application;
  if (behavior) application->setAppTogglerBehavior(*behavior);
  // Updated whatever `enabled` says, also without `meta`.
  auto service = application->autoQuitApplicationService();
  if (startService) service->start();
  service->update(std::move(rules));
}

void applyClipboard(const NeighbourServices& services, const ExtensionSettings& settings) {
  services.application->setUpClipboard(settings.enabled);
}

Async<void> applyNotes(const NeighbourServices& services, const ExtensionSettings& settings) {
  const bool showToggle = settings.meta && settings.meta->showMenuBarToggle.value_or(false);
  auto settingUp = services.application->setUpNotesMenuBarToggle(settings.enabled, showToggle);
  co_await std::move(settingUp);
}

void applyWindowManagement(const NeighbourServices& services, const ExtensionSettings& settings) {
  if (!settings.meta || !settings.meta->respectStageManager) return;
  services.setRespectStageManager(*settings.meta->respectStageManager);
}

std::optional<SnippetActor::Configuration> snippetExpansionConfiguration(const ExtensionSettings& settings) {
  if (!settings.enabled || !settings.meta || !settings.meta->autoExpansionEnabled.value_or(false)) {
    return std::nullopt;
  }
  return SnippetActor::Configuration::make(*settings.meta);
}

}  // namespace tolvane::ExtensionSettingsApplication
