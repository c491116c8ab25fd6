/*
 * Settles which API environment applies and derives from it the folder for the application's own
 * state. The overloads with parameters hold the rules and depend only on their arguments; those
 * without gather the running program's values and pass them on. The environment becomes part of
 * the folder name, so switching it points the program at a different folder.
 */
#include "TolvaneDesktopApp/Launch/ApplicationDataDirectory.hpp"

#include "Foundation/ProcessInfo.hpp"
#include "Foundation/SystemFacts.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"

namespace tolvane {

namespace {

using Environment = SettingsTolvaneApiEnvironmentHandler::Environment;

// Exact, case-sensitive match: "Staging" gives nothing. A new enumerator must also join this list,
// or its own text counts as unknown.
std::optional<Environment> environmentFromText(std::string_view text) {
  for (auto environment : {Environment::production, Environment::staging, Environment::custom}) {
    if (SettingsTolvaneApiEnvironmentHandler::rawValue(environment) == text) return environment;
  }
  return std::nullopt;
}

}  // namespace

std::string_view SettingsTolvaneApiEnvironmentHandler::rawValue(Environment environment) {
  switch (environment) {
    case Environment::production:
      return "production";
    case Environment::staging:
      return "staging";
    case Environment::custom:
      return "custom";
  }
  return "production";
}

Environment SettingsTolvaneApiEnvironmentHandler::current(BuildFlavor flavor,
                                                          const std::optional<std::string>& userDefault,
                                                          const std::optional<std::string>& environmentVariable) {
  if (isProduction(flavor)) return Environment::production;
  // A stored default hides the variable even when its text is unknown: default "foo" with variable
  // "staging" gives production.
  const auto& text = userDefault ? userDefault : environmentVariable;
  if (!text) return Environment::production;
  return environmentFromText(*text).value_or(Environment::production);
}

Environment SettingsTolvaneApiEnvironmentHandler::current() {
  BuildFlavor flavor = currentBuildFlavor();
  // Returns early so that a production build reads neither the default nor the variable.
  if (isProduction(flavor)) return Environment::production;
  auto stored = Defaults().value(Defaults::Key<std::string>("tolvane_apiEnvironment"));
  auto variable = Foundation::ProcessInfo::processInfo().environmentValue("TOLVANE_API_ENVIRONMENT");
  return current(flavor, stored, variable);
}

Foundation::URL applicationDataDirectory(const Foundation::URL& applicationSupport, std::string_view bundleIdentifier,
                                         SettingsTolvaneApiEnvironmentHandler::Environment environment) {
  std::string component(bundleIdentifier);
  // With "com.example.app", production gives "com.example.app" and staging
  // "com.example.app-staging".
  if (environment != Environment::production) {
    component += "-";
    component += SettingsTolvaneApiEnvironmentHandler::rawValue(environment);
  }
  return applicationSupport.appendingPathComponent(component, true);
}

Foundation::URL applicationDataDirectory() {
  return applicationDataDirectory(Foundation::applicationSupportDirectory(), ReverseDNS::current().rawValue(),
                                  SettingsTolvaneApiEnvironmentHandler::current());
}

}  // namespace tolvane
