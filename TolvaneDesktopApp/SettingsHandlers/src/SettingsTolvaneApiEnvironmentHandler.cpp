/*
 * Stores which API environment is chosen, together with the custom backend, frontend and dictation
 * URLs. The environment is kept as its raw text, the same text the lookup compares with. Choosing
 * a fixed environment clears the three URLs, while the custom one is accepted only with all of
 * them.
 */
#include <string>
#include <utility>

#include "SettingsHandlers+Keys.hpp"
#include "TolvaneDesktopApp/BackendHost/BackendEnvironment.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/MenuBarLoginEnvironmentHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

std::optional<SettingsTolvaneApiEnvironmentHandler::Environment> fromRawValue(
    Tag<SettingsTolvaneApiEnvironmentHandler::Environment>, std::string_view text) {
  using Environment = SettingsTolvaneApiEnvironmentHandler::Environment;
  // The spellings live in rawValue alone, and the match is exact, letter case included. An
  // environment missing from this list would never be recognised.
  for (auto environment : {Environment::production, Environment::staging, Environment::custom}) {
    if (SettingsTolvaneApiEnvironmentHandler::rawValue(environment) == text) return environment;
  }
  return std::nullopt;
}

}  // namespace tolvane

namespace tolvane::SettingsHandlers {

Async<void> SettingsTolvaneApiEnvironmentHandler::handle(Input input, IPCComponent /*source*/) {
  auto requested = std::string(::tolvane::SettingsTolvaneApiEnvironmentHandler::rawValue(input.environment));
  Log::logger::debug(Log::Domains::App{}, "SettingsTolvaneApiEnvironmentHandler", nullptr, false,
                     [&requested](Log::MessageEvent& event) { event.metadata().set("environment", requested); });
  auto defaults = services().defaults();
  if (input.environment != Environment::custom) {
    // Custom URLs sent with another environment are ignored.
    defaults.setValue(keys::kApiEnvironment, std::optional<std::string>(requested));
    // Empty values replace the URLs of an earlier custom environment, so none of them lingers
    // beside a fixed one.
    defaults.setValue(kApiCustomBackendURLKey, std::optional<Foundation::URL>());
    defaults.setValue(kApiCustomFrontendURLKey, std::optional<Foundation::URL>());
    defaults.setValue(keys::kApiCustomDictationURL, std::optional<Foundation::URL>());
    co_return;
  }
  // All three or nothing: a half-stored custom environment would mix hosts.
  if (!input.customBackendUrl || !input.customFrontendUrl || !input.customDictationUrl) {
    throw CommonError(Log::Domains::App{}, "Custom URLs must be provided for custom environment");
  }
  // The check above comes before the first write, so a refused request leaves the stored
  // environment and its URLs as they were.
  defaults.setValue(keys::kApiEnvironment, std::optional<std::string>(requested));
  defaults.setValue(kApiCustomBackendURLKey, input.customBackendUrl);
  defaults.setValue(kApiCustomFrontendURLKey, input.customFrontendUrl);
  defaults.setValue(keys::kApiCustomDictationURL, input.customDictationUrl);
}

}  // namespace tolvane::SettingsHandlers
