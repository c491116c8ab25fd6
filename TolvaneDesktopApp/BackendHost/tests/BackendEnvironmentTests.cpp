// The backend's environment: the merged table, and the gathering from the
// process, its defaults and its login shell.
#include "TolvaneDesktopApp/BackendHost/BackendEnvironment.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane {
namespace {

// Has the shape TheAnalyticsKeyIsTheBuildSetting demands of the real one: "phc_" plus 10 digits,
// 26 lower-case and 7 upper-case letters make 47 characters.
constexpr const char* kAnalyticsKey = "phc_0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";

// Only the three values that the cases vary are parameters. The fixed 0.25 comes out as
// SENTRY_TRACES_SAMPLE_RATE and the channel tag as the JSON in SENTRY_TAGS. Rates are written as
// decimals: 1 becomes "1.0" and 0.1 stays "0.1".
Log::SentrySettings sentrySettings(double samplingRate, std::optional<std::string> dist, bool spotlight) {
  return Log::SentrySettings("https://key@reports.example/1", "user-1", "1.2.3", "production", std::move(dist),
                             std::nullopt, false, samplingRate, 0.25, true, true, {{"channel", "beta"}}, false,
                             spotlight);
}

// A production build on macOS 26.2.1 with everything present.
BackendEnvironmentInputs baseInputs() {
  // Optional features such as crash reporting, the hang detector, custom URLs and typed backend
  // requests stay unset here, so that each case can switch on just its own.
  BackendEnvironmentInputs inputs;
  inputs.flavor = BuildFlavor::production;
  inputs.operatingSystemName = "Tahoe";
  // Used twice in the table: alone as OS_VERSION, and behind the family name as OS_IDENTIFIER,
  // "macOS 26.2.1".
  inputs.operatingSystemVersion = "26.2.1";
  inputs.operatingSystemFamily = "macOS";
  inputs.architecture = "arm64";
  inputs.version = "0.71.5.0";
  inputs.gitCommitHash = "abc123";
  inputs.localeIdentifier = "de-DE-u-ca-gregory";
  inputs.decimalSeparator = ",";
  inputs.groupingSeparator = ".";
  inputs.timeZone = "Europe/Berlin";
  inputs.homeDirectory = "/home/ada";
  inputs.temporaryDirectory = "/home/ada/.cache/com.tolvane-m.macos/tmp";
  inputs.applicationCacheDirectory = "/home/ada/.cache/com.tolvane-m.macos";
  inputs.applicationSupportDirectory = "/home/ada/.local/share/com.tolvane-m.macos";
  inputs.applicationLogsDirectory = "/home/ada/.local/state/Logs/com.tolvane-m.macos";
  inputs.applicationPath = "/opt/Tolvane.app";
  inputs.bundleIdentifier = "com.tolvane-m.macos";
  // Appears in the environment only with crash reporting on, as SENTRY_PROFILER_BINARY_DIR.
  inputs.backendScriptDirectory = "/opt/Tolvane.app/Contents/Resources/macos-app_TolvaneDesktopApp.bundle/backend";
  inputs.analyticsKey = kAnalyticsKey;
  // The line feed after the path is there to be trimmed, and EDITOR is there to be left out: of
  // the shell's variables only PATH may reach the backend.
  inputs.loginShellEnvironment = {{"PATH", "/opt/homebrew/bin:/usr/bin\n"}, {"EDITOR", "vi"}};
  // Differs from the shell's PATH, so the result shows which of the two was used.
  inputs.processPath = "/usr/bin:/bin";
  return inputs;
}

// Compares whole maps, so a variable too many fails just as a missing one does. A new
// unconditional variable in makeBackendEnvironment therefore has to be added here as well.
TEST(BackendEnvironment, TheMergedTableCarriesEveryVariable) {
  BackendEnvironmentVariables expected{
      {"NODE_ENV", "production"},
      {"OS_NAME", "Tahoe"},
      {"OS_ARCH", "arm64"},
      {"OS_IDENTIFIER", "macOS 26.2.1"},
      {"OS_VERSION", "26.2.1"},
      {"TOLVANE_VERSION", "0.71.5.0"},
      {"GIT_COMMIT_HASH", "abc123"},
      {"LC_ALL", "de-DE-u-ca-gregory"},
      {"TOLVANE_LOCALE_DECIMAL_SEPARATOR", ","},
      {"TOLVANE_LOCALE_GROUPING_SEPARATOR", "."},
      {"TZ", "Europe/Berlin"},
      {"HOME", "/home/ada"},
      {"TMPDIR", "/home/ada/.cache/com.tolvane-m.macos/tmp"},
      {"APPLICATION_CACHE_DIR", "/home/ada/.cache/com.tolvane-m.macos"},
      {"APPLICATION_SUPPORT_DIR", "/home/ada/.local/share/com.tolvane-m.macos"},
      {"APPLICATION_LOGS_DIR", "/home/ada/.local/state/Logs/com.tolvane-m.macos"},
      {"APPLICATION_PATH", "/opt/Tolvane.app"},
      {"APPLICATION_BUNDLE_ID", "com.tolvane-m.macos"},
      {"TOLVANE_LOG", "error"},
      {"TOLVANE_ENABLE_PERFORMANCE_LOGS", "false"},
      {"RELEASE_API_TOKEN", ""},
      {"TOLVANE_API_ENVIRONMENT", "production"},
      {"ENABLE_ROOT_SEARCH_LOGS", "false"},
      {"POSTHOG_API_KEY", kAnalyticsKey},
      {"RUST_LOG", "info,refinery_core=off,tantivy=warn,quickwit_actors=warn"},
      // The login shell's, its line feed trimmed; nothing else of the shell.
      {"PATH", "/opt/homebrew/bin:/usr/bin"},
  };
  EXPECT_EQ(makeBackendEnvironment(baseInputs()), expected);
}

// Each case changes the base inputs and lists only the variables it cares about; the others are
// not looked at. The staging case shows that NODE_ENV follows "production" for every flavour tried
// here except development.
TEST(BackendEnvironment, ConditionalVariablesFollowTheirSettings) {
  struct Case {
    std::string name;
    std::function<void(BackendEnvironmentInputs&)> change;
    std::map<std::string, std::optional<std::string>> expected;  // nothing: absent
  };
  const std::vector<Case> cases = {
      {"development build",
       [](auto& inputs) {
         // The two log flags are independent inputs, set here along with the flavour to check
         // three variables in one case.
         inputs.flavor = BuildFlavor::development;
         inputs.flags.enableRootSearchLogs = true;
         inputs.flags.enablePerformanceLogs = true;
       },
       {{"NODE_ENV", "development"}, {"ENABLE_ROOT_SEARCH_LOGS", "true"}, {"TOLVANE_ENABLE_PERFORMANCE_LOGS", "true"}}},
      {"staging build", [](auto& inputs) { inputs.flavor = BuildFlavor::staging; }, {{"NODE_ENV", "production"}}},
      {"no grouping separator",
       [](auto& inputs) { inputs.groupingSeparator.reset(); },
       {{"TOLVANE_LOCALE_GROUPING_SEPARATOR", std::nullopt}, {"TOLVANE_LOCALE_DECIMAL_SEPARATOR", ","}}},
      {"no bundle identifier",
       [](auto& inputs) { inputs.bundleIdentifier.reset(); },
       {{"APPLICATION_BUNDLE_ID", std::nullopt}}},
      {"hang detector on",
       [](auto& inputs) { inputs.hangDetectorEnabled = true; },
       {{"TOLVANE_ENABLE_HANG_DETECTOR", "true"}}},
      {"hang detector off", [](auto&) {}, {{"TOLVANE_ENABLE_HANG_DETECTOR", std::nullopt}}},
      {"custom URLs in production",
       [](auto& inputs) {
         // The URLs are passed on although the API environment stays production. The next case is
         // the reverse: the custom environment alone brings no URL, so neither setting depends on
         // the other.
         inputs.customBackendURL = "https://api.example.test/v1";
         inputs.customFrontendURL = "https://app.example.test/";
       },
       {{"TOLVANE_API_ENVIRONMENT", "production"},
        {"TOLVANE_API_CUSTOM_BACKEND_URL", "https://api.example.test/v1"},
        {"TOLVANE_API_CUSTOM_FRONTEND_URL", "https://app.example.test/"}}},
      {"custom API environment",
       [](auto& inputs) { inputs.apiEnvironment = SettingsTolvaneApiEnvironmentHandler::Environment::custom; },
       {{"TOLVANE_API_ENVIRONMENT", "custom"}, {"TOLVANE_API_CUSTOM_BACKEND_URL", std::nullopt}}},
      {"login shell without PATH",
       [](auto& inputs) {
         // The shell did answer, but without a PATH, so the process's own "/usr/bin:/bin" takes
         // its place, just as when the shell yields nothing at all.
         inputs.loginShellEnvironment = {{"EDITOR", "vi"}};
       },
       {{"PATH", "/usr/bin:/bin"}}},
      {"login shell failed", [](auto& inputs) { inputs.loginShellEnvironment.clear(); }, {{"PATH", "/usr/bin:/bin"}}},
      {"no PATH anywhere",
       [](auto& inputs) {
         // Both sources have to go, since either one alone would still supply a PATH. The variable
         // is then left out, not set to an empty text.
         inputs.loginShellEnvironment.clear();
         inputs.processPath.reset();
       },
       {{"PATH", std::nullopt}}},
      {"shell PATH in white space",
       [](auto& inputs) {
         // Space, tab, carriage return and line feed are trimmed at both ends: "
         // \t/usr/local/bin:/usr/bin \r\n" becomes "/usr/local/bin:/usr/bin".
         inputs.loginShellEnvironment = {{"PATH", " \t/usr/local/bin:/usr/bin \r\n"}};
       },
       {{"PATH", "/usr/local/bin:/usr/bin"}}},
      {"no typed backend requests", [](auto&) {}, {{"TOLVANE_BACKEND_REQUESTS", std::nullopt}}},
      {"typed backend requests",
       [](auto& inputs) { inputs.backendRequests = "/run/user/1000/tolvane/desktop/backend-requests"; },
       {{"TOLVANE_BACKEND_REQUESTS", "/run/user/1000/tolvane/desktop/backend-requests"}}},
      {"crash reporting off",
       [](auto&) {},
       {{"SENTRY_ENABLED", std::nullopt}, {"SENTRY_DSN", std::nullopt}, {"SENTRY_SAMPLE_RATE", std::nullopt}}},
      {"crash reporting on",
       [](auto& inputs) { inputs.sentry = sentrySettings(1, std::nullopt, false); },
       {{"SENTRY_ENABLED", "true"},
        {"SENTRY_SPOTLIGHT", std::nullopt},
        {"SENTRY_DSN", "https://key@reports.example/1"},
        {"SENTRY_ENVIRONMENT", "production"},
        {"SENTRY_RELEASE", "1.2.3"},
        {"SENTRY_SAMPLE_RATE", "1.0"},
        {"SENTRY_TRACES_SAMPLE_RATE", "0.25"},
        {"SENTRY_PROFILER_BINARY_DIR",
         "/opt/Tolvane.app/Contents/Resources/macos-app_TolvaneDesktopApp.bundle/backend"},
        {"SENTRY_USER_ID", "user-1"},
        {"SENTRY_TAGS", R"({"channel":"beta"})"},
        {"SENTRY_DISTRIBUTION", std::nullopt}}},
      {"crash reporting with a distribution and the viewer",
       [](auto& inputs) { inputs.sentry = sentrySettings(0.1, "arm64", true); },
       {{"SENTRY_SPOTLIGHT", "true"}, {"SENTRY_DISTRIBUTION", "arm64"}, {"SENTRY_SAMPLE_RATE", "0.1"}}},
  };
  for (const auto& testCase : cases) {
    // Fresh inputs for each case, so no change carries over to the next.
    auto inputs = baseInputs();
    testCase.change(inputs);
    auto environment = makeBackendEnvironment(inputs);
    for (const auto& [name, value] : testCase.expected) {
      auto found = environment.find(name);
      if (value) {
        // Fatal, because the next line reads through the iterator, which must not be the end.
        ASSERT_NE(found, environment.end()) << testCase.name << ": " << name;
        EXPECT_EQ(found->second, *value) << testCase.name << ": " << name;
      } else {
        // Absent means no entry at all; a variable present with an empty value fails here.
        EXPECT_EQ(found, environment.end()) << testCase.name << ": " << name;
      }
    }
  }
}

// Checks the form of the key built into this binary, its length and prefix, but not its value.
TEST(BackendEnvironment, TheAnalyticsKeyIsTheBuildSetting) {
  auto key = analyticsProjectKey();
  EXPECT_EQ(key.size(), 47u);
  EXPECT_EQ(key.substr(0, 4), "phc_");
}

// The process's inputs, its folders in a private place.
class BackendEnvironmentGatheringTest : public ::testing::Test {
 protected:
  // Writes a script that stands in for the login shell, printing fixed text whatever its arguments
  // are. The output becomes the format of printf inside single quotes, so callers write "\\n" for
  // a line feed that printf expands, and a quote or a percent sign would change the script. Every
  // call overwrites the same file, so one test can use only one shell text at a time.
  std::shared_ptr<ShellActor> shell(const std::string& output) const {
    auto path = folder_ / "shell";
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before anything runs it.
    std::ofstream(path) << "#!/bin/sh\nprintf '" << output << "'\n";
    // The new file is not executable, and the shell actor could not start it without this.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return ShellActor::make({[path] { return path.string(); }, kLoginShellBound});
  }

  // The data and bundle folders lie in the test's private folder. The defaults suite has the same
  // name as the one the first test writes to, which is how its settings get here. Crash reporting
  // is off unless a test sets sentry afterwards.
  BackendEnvironmentSources sources(std::shared_ptr<ShellActor> shellActor) const {
    BackendEnvironmentSources sources{NodeBackendLocations{folder_ / "data", folder_ / "bundle"},
                                      *Defaults::suite("environment"),
                                      nullptr,
                                      DeveloperFeatureFlags{},
                                      std::nullopt,
                                      kAnalyticsKey,
                                      BuildFlavor::production};
    sources.shell = std::move(shellActor);
    return sources;
  }

  // The sources are captured by value, so the work does not depend on the caller's object.
  BackendEnvironmentVariables gather(const BackendEnvironmentSources& sources) const {
    return testing::runBlocking([sources]() { return backendEnvironment(sources); });
  }

  // Has to come first, because the two variables below take their paths from it. They move the
  // user's configuration and cache folders in here, so that a run leaves the real ones alone.
  testing::TemporaryFolder folder_{"backend-environment"};
  testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", (folder_ / "config").c_str()};
  testing::ScopedEnvironment caches_{"XDG_CACHE_HOME", (folder_ / "caches").c_str()};
};

TEST_F(BackendEnvironmentGatheringTest, DefaultsShellAndFoldersReachTheEnvironment) {
  auto defaults = *Defaults::suite("environment");
  // Written before gather(), which reads the suite while it builds the environment.
  defaults.setValue(kApiCustomBackendURLKey,
                    std::optional(*Foundation::URL::fromString("https://api.example.test/v1")));
  defaults.setValue(kBackendHangDetectorEnabledKey, std::optional(true));

  // The script prints two lines, NOISE and then the PATH. The first has no equals sign and must
  // not disturb the reading of the second, as shells may print other text at login.
  auto environment = gather(sources(shell("NOISE\\nPATH=/login/bin:/usr/bin\\n")));

  EXPECT_EQ(environment.at("PATH"), "/login/bin:/usr/bin");
  EXPECT_EQ(environment.at("TOLVANE_API_CUSTOM_BACKEND_URL"), "https://api.example.test/v1");
  EXPECT_EQ(environment.at("TOLVANE_ENABLE_HANG_DETECTOR"), "true");
  EXPECT_EQ(environment.at("POSTHOG_API_KEY"), kAnalyticsKey);
  EXPECT_EQ(environment.at("APPLICATION_SUPPORT_DIR"), (folder_ / "data").string());
  EXPECT_FALSE(environment.contains("SENTRY_ENABLED"));
  EXPECT_EQ(environment.at("NODE_ENV"), "production");
  // Compared with the facts of the running machine, because name and architecture differ from host
  // to host.
  EXPECT_EQ(environment.at("OS_NAME"), OperatingSystemFacts::current().name);
  EXPECT_EQ(environment.at("OS_ARCH"), OperatingSystemFacts::current().architecture);

  // The temporary folder is the application's own, private, never /tmp.
  auto temporary = std::filesystem::path(environment.at("TMPDIR"));
  // With XDG_CACHE_HOME redirected this is caches, then the application's identifier, then tmp,
  // all below the private folder.
  EXPECT_EQ(temporary, folder_ / "caches" / ReverseDNS::current().rawValue() / "tmp");
  struct stat facts {};
  // lstat does not follow links, so a symbolic link in the folder's place would fail the directory
  // check instead of passing for its target.
  ASSERT_EQ(::lstat(temporary.c_str(), &facts), 0);
  EXPECT_TRUE(S_ISDIR(facts.st_mode));
  // The mask keeps the set-user, set-group and sticky bits too, so the mode has to be exactly
  // 0700.
  EXPECT_EQ(facts.st_mode & 07777, 0700u);
  // The folder above has to be closed to others as well, as whoever may write there could replace
  // tmp.
  ASSERT_EQ(::lstat(temporary.parent_path().c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0700u);
}

TEST_F(BackendEnvironmentGatheringTest, CrashReportSettingsBringTheirGroup) {
  auto withSentry = sources(shell("PATH=/usr/bin\\n"));
  // Replaces the empty setting from sources(); this alone makes the SENTRY variables appear.
  withSentry.sentry = sentrySettings(1, "arm64", false);
  auto environment = gather(std::move(withSentry));
  EXPECT_EQ(environment.at("SENTRY_ENABLED"), "true");
  EXPECT_EQ(environment.at("SENTRY_SAMPLE_RATE"), "1.0");
  EXPECT_EQ(environment.at("SENTRY_DISTRIBUTION"), "arm64");
  // Follows the bundle folder given in the locations, with "backend" appended.
  EXPECT_EQ(environment.at("SENTRY_PROFILER_BINARY_DIR"), (folder_ / "bundle" / "backend").string());
}

}  // namespace
}  // namespace tolvane
