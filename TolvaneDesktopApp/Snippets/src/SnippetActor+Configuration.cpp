#include "TolvaneDesktopApp/Snippets/SnippetActor+Configuration.hpp"

#include "Foundation/Bundle.hpp"

namespace tolvane::SnippetActor {
namespace {

using Settings = Configuration::Settings;

double delaySeconds(std::optional<Settings::InjectionDelay> delay) {
  switch (delay.value_or(Settings::InjectionDelay::none)) {
    case Settings::InjectionDelay::none:
      return 0;
    case Settings::InjectionDelay::short_:
      return 0.12;
    case Settings::InjectionDelay::regular:
      return 0.25;
    case Settings::InjectionDelay::long_:
      return 0.4;
    case Settings::InjectionDelay::extraLong:
      return 0.65;
  }
  return 0;
}

}  // namespace

Configuration Configuration::make(const Settings& settings) {
  Configuration configuration;
  configuration.enabled = settings.autoExpansionEnabled.value_or(true);
  switch (settings.expansionMode.value_or(Settings::ExpansionMode::immediately)) {
    case Settings::ExpansionMode::afterDelimiterKeeping:
    case Settings::ExpansionMode::afterDelimiterDiscarding:
      configuration.expansion.kind = Expansion::Kind::afterDelimiter;
      configuration.expansion.keepsDelimiter = settings.expansionMode == Settings::ExpansionMode::afterDelimiterKeeping;
      break;
    case Settings::ExpansionMode::immediately:
      configuration.expansion.kind = Expansion::Kind::immediately;
      configuration.expansion.delay = delaySeconds(settings.injectionDelay);
      configuration.expansion.supersedesSystemSnippets = settings.overrideSystemSnippets.value_or(false);
      break;
  }
  configuration.exactMatch = !settings.expandWithinWords.value_or(false);
  configuration.responseTime = settings.responseTime.value_or(ResponseTime::default_);
  if (settings.disabledApplications) {
    for (const auto& application : *settings.disabledApplications) {
      auto bundle = Foundation::Bundle::at(application.tolvaneAppId);
      if (!bundle) continue;
      if (auto identifier = bundle->bundleIdentifier()) configuration.excludedBundleIdentifiers.insert(*identifier);
    }
  }
  configuration.completionSound = settings.completionSound;
  return configuration;
}

}  // namespace tolvane::SnippetActor
