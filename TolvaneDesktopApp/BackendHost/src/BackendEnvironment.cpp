/*
 * Builds the environment variables for the backend process. The asynchronous entry point first
 * gathers facts from the system, the bundle, the settings and this process, then waits for the
 * login shell's variables, and last turns the filled inputs into the map. That last step takes its
 * values from the inputs alone, while gathering also creates the private temporary folder on disk.
 * A separate minimal set, with fixed language and search path, needs none of this.
 */
#include "TolvaneDesktopApp/BackendHost/BackendEnvironment.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cstdlib>

#include "Foundation/Bundle.hpp"
#include "Foundation/Locale.hpp"
#include "Foundation/SystemFacts.hpp"
#include "Foundation/TimeZone.hpp"
#include "PrivateFolder.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/Locale+Identifiers.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Build/Version.hpp"
#include "TolvaneLog/LogFile.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/MetadataSerializable.hpp"

namespace tolvane {

// Only the home folder varies; neither the login shell's PATH nor that of this process has a say
// here.
BackendEnvironmentVariables minimalBackendEnvironment(const Environment& environment) {
  return {
      {"HOME", environment.homeDirectory.string()},
      {"LANG", "C.UTF-8"},
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
  };
}

BackendEnvironmentProvider minimalBackendEnvironmentProvider() {
  // The current environment is read when the returned coroutine runs, not when the provider is
  // made, so each call sees the state of its own time.
  return []() -> Async<BackendEnvironmentVariables> { co_return minimalBackendEnvironment(Environment::current()); };
}

namespace {

// Strips white space at both ends and keeps it inside: " /usr/bin:/bin\n" becomes "/usr/bin:/bin".
// Text that is empty or all white space gives an empty string.
std::string trimmed(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";
  auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  // Cannot come back as npos, because a character other than white space was already found above.
  auto last = text.find_last_not_of(kWhiteSpace);
  return std::string(text.substr(first, last - first + 1));
}

std::string boolText(bool value) { return value ? "true" : "false"; }

// The crash reporter's variables, in their order.
void addSentryGroup(BackendEnvironmentVariables& variables, const Log::SentrySettings& sentry,
                    const std::filesystem::path& backendScriptDirectory) {
  // Set only in this group, so without crash reporter settings the variable is absent rather than
  // "false".
  variables["SENTRY_ENABLED"] = "true";
  if (sentry.spotlightEnabled()) variables["SENTRY_SPOTLIGHT"] = "true";
  variables["SENTRY_DSN"] = sentry.dsn();
  variables["SENTRY_ENVIRONMENT"] = sentry.environment();
  variables["SENTRY_RELEASE"] = sentry.releaseName();
  variables["SENTRY_SAMPLE_RATE"] = Log::shortestDescription(sentry.samplingRate());
  variables["SENTRY_TRACES_SAMPLE_RATE"] = Log::shortestDescription(sentry.tracesSamplingRate());
  variables["SENTRY_PROFILER_BINARY_DIR"] = backendScriptDirectory.string();
  variables["SENTRY_USER_ID"] = sentry.userId();
  // An environment variable holds one string, so the tags are packed into a JSON object: a tag
  // channel with the value beta becomes {"channel":"beta"}.
  boost::json::object tags;
  for (const auto& [key, value] : sentry.tags()) tags[key] = value;
  variables["SENTRY_TAGS"] = boost::json::serialize(tags);
  if (sentry.dist()) variables["SENTRY_DISTRIBUTION"] = *sentry.dist();
}

// The locale's decimal and grouping separators; nothing for one it lacks.
std::pair<std::optional<std::string>, std::optional<std::string>> separators(const Foundation::Locale& locale) {
  // ICU reports failure through this status instead of throwing. On failure both separators stay
  // absent, and makeBackendEnvironment then leaves out both variables.
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(icu::Locale(locale.identifier().c_str()), status);
  if (U_FAILURE(status)) return {};
  auto symbol = [&](icu::DecimalFormatSymbols::ENumberFormatSymbol which) -> std::optional<std::string> {
    std::string text;
    symbols.getConstSymbol(which).toUTF8String(text);
    if (text.empty()) return std::nullopt;
    return text;
  };
  return {symbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol),
          symbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol)};
}

// Tells unset from empty: an unset variable gives no value, one set to nothing gives an empty
// string. The text is copied at once, since getenv returns a pointer into the process environment.
std::optional<std::string> processVariable(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read only; the application sets none.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

// Optional inputs decide whether a variable exists at all, while the plain ones are written even
// when empty. Keep that difference when adding a variable, since a reader can tell absent from
// empty.
BackendEnvironmentVariables makeBackendEnvironment(const BackendEnvironmentInputs& inputs) {
  BackendEnvironmentVariables variables;
  // Every flavor other than development maps to "production".
  variables["NODE_ENV"] = inputs.flavor == BuildFlavor::development ? "development" : "production";
  variables["OS_NAME"] = inputs.operatingSystemName;
  variables["OS_ARCH"] = inputs.architecture;
  // Family and version joined by a space: "Linux" and "6.1" give "Linux 6.1".
  variables["OS_IDENTIFIER"] = inputs.operatingSystemFamily + " " + inputs.operatingSystemVersion;
  variables["OS_VERSION"] = inputs.operatingSystemVersion;
  variables["TOLVANE_VERSION"] = inputs.version;
  variables["GIT_COMMIT_HASH"] = inputs.gitCommitHash;
  variables["LC_ALL"] = inputs.localeIdentifier;
  if (inputs.decimalSeparator) variables["TOLVANE_LOCALE_DECIMAL_SEPARATOR"] = *inputs.decimalSeparator;
  if (inputs.groupingSeparator) variables["TOLVANE_LOCALE_GROUPING_SEPARATOR"] = *inputs.groupingSeparator;
  variables["TZ"] = inputs.timeZone;
  variables["HOME"] = inputs.homeDirectory.string();
  variables["TMPDIR"] = inputs.temporaryDirectory.string();
  variables["APPLICATION_CACHE_DIR"] = inputs.applicationCacheDirectory.string();
  variables["APPLICATION_SUPPORT_DIR"] = inputs.applicationSupportDirectory.string();
  variables["APPLICATION_LOGS_DIR"] = inputs.applicationLogsDirectory.string();
  variables["APPLICATION_PATH"] = inputs.applicationPath.string();
  if (inputs.bundleIdentifier) variables["APPLICATION_BUNDLE_ID"] = *inputs.bundleIdentifier;
  variables["TOLVANE_LOG"] = "error";
  // Written in both states, as "true" or "false", unlike the hang detector's variable below, which
  // appears only when it is on.
  variables["TOLVANE_ENABLE_PERFORMANCE_LOGS"] = boolText(inputs.flags.enablePerformanceLogs);
  if (inputs.hangDetectorEnabled) variables["TOLVANE_ENABLE_HANG_DETECTOR"] = "true";
  if (inputs.sentry) addSentryGroup(variables, *inputs.sentry, inputs.backendScriptDirectory);
  variables["RELEASE_API_TOKEN"] = "";
  variables["TOLVANE_API_ENVIRONMENT"] =
      std::string(SettingsTolvaneApiEnvironmentHandler::rawValue(inputs.apiEnvironment));
  if (inputs.customBackendURL) variables["TOLVANE_API_CUSTOM_BACKEND_URL"] = *inputs.customBackendURL;
  if (inputs.customFrontendURL) variables["TOLVANE_API_CUSTOM_FRONTEND_URL"] = *inputs.customFrontendURL;
  variables["ENABLE_ROOT_SEARCH_LOGS"] = boolText(inputs.flags.enableRootSearchLogs);
  variables["POSTHOG_API_KEY"] = inputs.analyticsKey;
  variables["RUST_LOG"] = "info,refinery_core=off,tantivy=warn,quickwit_actors=warn";
  // The login shell's PATH wins over that of this process, even if it is blank after trimming. If
  // neither has one, the map holds no PATH entry.
  auto shellPath = inputs.loginShellEnvironment.find("PATH");
  if (shellPath != inputs.loginShellEnvironment.end()) {
    variables["PATH"] = trimmed(shellPath->second);
  } else if (inputs.processPath) {
    variables["PATH"] = *inputs.processPath;
  }
  if (inputs.backendRequests) variables["TOLVANE_BACKEND_REQUESTS"] = *inputs.backendRequests;
  return variables;
}

// Creates the folders from the outside in and returns the innermost: "/c" and "app.id" give
// "/c/app.id/tmp". Failures leave as exceptions, which gatherInputs catches and logs.
std::filesystem::path makeApplicationTemporaryDirectory(const std::filesystem::path& cachesDirectory,
                                                        const std::string& bundleIdentifier) {
  // The caches folder is the user's and keeps its mode.
  std::filesystem::create_directories(cachesDirectory);
  auto application = cachesDirectory / bundleIdentifier;
  makePrivateFolder(application);
  makePrivateFolder(application / "tmp");
  return application / "tmp";
}

namespace {

// Everything but the login shell's variables, read now.
BackendEnvironmentInputs gatherInputs(const BackendEnvironmentSources& sources) {
  const auto& identifier = ReverseDNS::current().rawValue();
  const auto& system = OperatingSystemFacts::current();
  const auto& emulated = EmulatedOS::current();
  const auto caches = std::filesystem::path(Foundation::cachesDirectory().path());
  const auto& bundle = Foundation::Bundle::main();
  auto locale = Foundation::Locale::current();
  auto localeSeparators = separators(locale);

  BackendEnvironmentInputs inputs;
  inputs.flavor = sources.flavor;
  inputs.operatingSystemName = operatingSystemName(system, emulated);
  inputs.operatingSystemVersion = operatingSystemVersionString(system, emulated);
  inputs.operatingSystemFamily = system.systemName;
  inputs.architecture = system.architecture;
  inputs.version = Version::current().description();
  // An unknown hash becomes an empty string, so GIT_COMMIT_HASH is still present in the map.
  inputs.gitCommitHash = gitCommitHash().value_or("");
  inputs.localeIdentifier = Foundation::bcp47IdentifierForRuntime(locale);
  inputs.decimalSeparator = std::move(localeSeparators.first);
  inputs.groupingSeparator = std::move(localeSeparators.second);
  inputs.timeZone = Foundation::TimeZone::current().identifier();
  inputs.homeDirectory = Foundation::homeDirectoryForCurrentUser();
  // The same path that makeApplicationTemporaryDirectory returns, assigned first so that it stays
  // in place if the call throws.
  inputs.temporaryDirectory = caches / identifier / "tmp";
  try {
    inputs.temporaryDirectory = makeApplicationTemporaryDirectory(caches, identifier);
  } catch (const Foundation::Error& error) {
    // The backend gets the path anyway: its temporary files then fail
    // rather than land in a shared folder.
    Log::logger::error(Log::Domains::App{}, "Failed to make the temporary folder", error.clone());
  } catch (const std::filesystem::filesystem_error& error) {
    Log::logger::error(Log::Domains::App{}, Log::message("Failed to make the temporary folder: ", error.what()));
  }
  // The parent of the temporary folder above, so both lie under the same identifier.
  inputs.applicationCacheDirectory = caches / identifier;
  inputs.applicationSupportDirectory = sources.locations.applicationDataDirectory;
  inputs.applicationLogsDirectory = tolvaneLogsDirectory(ReverseDNS::current()).path();
  // Without a main bundle the application path keeps its initial value and APPLICATION_BUNDLE_ID
  // is left out.
  if (bundle) {
    inputs.applicationPath = bundle->bundlePath();
    inputs.bundleIdentifier = bundle->bundleIdentifier();
  }
  inputs.flags = sources.flags;
  // A preference that was never set counts as off.
  inputs.hangDetectorEnabled = sources.defaults.value(kBackendHangDetectorEnabledKey).value_or(false);
  inputs.sentry = sources.sentry;
  inputs.backendScriptDirectory = sources.locations.backendScriptURL().parent_path();
  inputs.apiEnvironment = SettingsTolvaneApiEnvironmentHandler::current();
  // The custom addresses are passed on whenever they are set, whichever API environment is
  // selected.
  if (auto url = sources.defaults.value(kApiCustomBackendURLKey)) inputs.customBackendURL = url->absoluteString();
  if (auto url = sources.defaults.value(kApiCustomFrontendURLKey)) inputs.customFrontendURL = url->absoluteString();
  inputs.analyticsKey = sources.analyticsKey;
  inputs.processPath = processVariable("PATH");
  inputs.backendRequests = processVariable("TOLVANE_BACKEND_REQUESTS");
  return inputs;
}

}  // namespace

// Takes the sources by value so that they live in the coroutine across the suspension.
Async<BackendEnvironmentVariables> backendEnvironment(BackendEnvironmentSources sources) {
  auto inputs = gatherInputs(sources);
  // The only suspension: the login shell's capture.
  auto shell = sources.shell;
  auto capture = shell->cachedEnvironment();
  // Fills the one field gatherInputs leaves open; makeBackendEnvironment must run after this, or
  // PATH would come from this process instead.
  inputs.loginShellEnvironment = co_await std::move(capture);
  co_return makeBackendEnvironment(inputs);
}

}  // namespace tolvane
