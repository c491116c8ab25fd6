// The settings beyond the windows: the status item, the tidy menu bar and
// the login item through the application's services, the API environment
// with its rule, and the stored switches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SettingsHandlersTestSupport.hpp"
#include "TolvaneDesktopApp/Launch/ApplicationDataDirectory.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane::testing {
namespace {

const Defaults::Key<std::string> kEnvironmentKey{"tolvane_apiEnvironment"};
const Defaults::Key<Foundation::URL> kBackendKey{"tolvane_apiCustomBackendURL"};
const Defaults::Key<Foundation::URL> kFrontendKey{"tolvane_apiCustomFrontendURL"};
const Defaults::Key<Foundation::URL> kDictationKey{"tolvane_apiCustomDictationURL"};

class MenuBarLoginEnvironmentHandlersTest : public SettingsHandlersFixture {
 protected:
  void storeCustom() {
    defaults_.setValue(kEnvironmentKey, std::optional<std::string>("custom"));
    defaults_.setValue(kBackendKey, Foundation::URL::fromString("https://old-b.example"));
    defaults_.setValue(kFrontendKey, Foundation::URL::fromString("https://old-f.example"));
    defaults_.setValue(kDictationKey, Foundation::URL::fromString("https://old-d.example"));
  }
  std::vector<std::string> calls_;
};

TEST_F(MenuBarLoginEnvironmentHandlersTest, StatusItemAndTidyMenuBarGoToTheApplication) {
  services_.setStatusBarItemVisible = [this](bool visible) { calls_.push_back(visible ? "show" : "hide"); };
  services_.setUpTidyMenuBar = [this](bool enabled) { calls_.push_back(enabled ? "tidy" : "untidy"); };
  install();

  call("settings.menuBarItem", R"({"enabled":false})");
  call("settings.menuBarItem", R"({"enabled":true})");
  call("settings.tidyMenuBar", R"({"enabled":true})");

  EXPECT_EQ(calls_, (std::vector<std::string>{"hide", "show", "tidy"}));
}

TEST_F(MenuBarLoginEnvironmentHandlersTest, TheLoginItemsErrorIsTheRequests) {
  services_.setUpLaunchAtLogin = [this](bool enabled) -> Async<void> {
    calls_.push_back(enabled ? "register" : "unregister");
    if (enabled) throw CommonError(Log::Domains::App{}, "Login item requires approval");
    co_return;
  };
  install();

  auto refused = call("settings.openAtLogin", R"({"enabled":true})");
  auto accepted = call("settings.openAtLogin", R"({"enabled":false})");

  ASSERT_TRUE(refused.error.has_value());
  EXPECT_NE(refused.error->find("Login item requires approval"), std::string::npos) << *refused.error;
  EXPECT_EQ(accepted.json, "<none>");
  EXPECT_EQ(calls_, (std::vector<std::string>{"register", "unregister"}));
}

TEST_F(MenuBarLoginEnvironmentHandlersTest, CustomNeedsAllThreeURLsElseNothingIsStored) {
  defaults_.setValue(kEnvironmentKey, std::optional<std::string>("staging"));

  auto reply =
      call("settings.tolvaneApiEnvironment", R"({"environment":"custom","customBackendUrl":"https://b.example",)"
                                             R"("customFrontendUrl":"https://f.example"})");

  ASSERT_TRUE(reply.error.has_value());
  EXPECT_NE(reply.error->find("Custom URLs must be provided for custom environment"), std::string::npos)
      << *reply.error;
  EXPECT_EQ(defaults_.value(kEnvironmentKey), "staging");
  EXPECT_FALSE(defaults_.value(kBackendKey).has_value());
  EXPECT_FALSE(defaults_.value(kFrontendKey).has_value());
}

TEST_F(MenuBarLoginEnvironmentHandlersTest, CustomStoresTheEnvironmentAndItsThreeURLs) {
  auto reply = call("settings.tolvaneApiEnvironment",
                    R"({"environment":"custom","customBackendUrl":"https://b.example/api",)"
                    R"("customFrontendUrl":"https://f.example","customDictationUrl":"wss://d.example"})");

  EXPECT_EQ(reply.json, "<none>");
  EXPECT_EQ(defaults_.value(kEnvironmentKey), "custom");
  EXPECT_EQ(defaults_.value(kBackendKey).value().absoluteString(), "https://b.example/api");
  EXPECT_EQ(defaults_.value(kFrontendKey).value().absoluteString(), "https://f.example");
  EXPECT_EQ(defaults_.value(kDictationKey).value().absoluteString(), "wss://d.example");
}

TEST_F(MenuBarLoginEnvironmentHandlersTest, StagingWithURLsRemovesTheThreeKeys) {
  storeCustom();

  call("settings.tolvaneApiEnvironment", R"({"environment":"staging","customBackendUrl":"https://b.example"})");

  EXPECT_EQ(defaults_.value(kEnvironmentKey), "staging");
  EXPECT_FALSE(defaults_.value(kBackendKey).has_value());
  EXPECT_FALSE(defaults_.value(kFrontendKey).has_value());
  EXPECT_FALSE(defaults_.value(kDictationKey).has_value());
}

TEST_F(MenuBarLoginEnvironmentHandlersTest, AProductionBuildStoresWhatItIsSentYetAnswersProduction) {
  setFlavor(BuildFlavor::production);

  call("settings.tolvaneApiEnvironment", R"({"environment":"staging"})");

  EXPECT_EQ(defaults_.value(kEnvironmentKey), "staging");
  using Handler = ::tolvane::SettingsTolvaneApiEnvironmentHandler;
  EXPECT_EQ(Handler::current(BuildFlavor::production, defaults_.value(kEnvironmentKey), "custom"),
            Handler::Environment::production);
}

struct EnvironmentRule {
  const char* name;
  BuildFlavor flavor;
  std::optional<std::string> stored;
  std::optional<std::string> variable;
  ::tolvane::SettingsTolvaneApiEnvironmentHandler::Environment expected;
};

class ApiEnvironmentRuleTest : public ::testing::TestWithParam<EnvironmentRule> {};

TEST_P(ApiEnvironmentRuleTest, PicksTheBuildsTheStoredOrTheVariablesEnvironment) {
  const auto& rule = GetParam();
  EXPECT_EQ(::tolvane::SettingsTolvaneApiEnvironmentHandler::current(rule.flavor, rule.stored, rule.variable),
            rule.expected);
}

using Env = ::tolvane::SettingsTolvaneApiEnvironmentHandler::Environment;
INSTANTIATE_TEST_SUITE_P(
    Table, ApiEnvironmentRuleTest,
    ::testing::Values(
        EnvironmentRule{"productionIgnoresAll", BuildFlavor::production, "custom", "staging", Env::production},
        EnvironmentRule{"variableWhenNoneStored", BuildFlavor::development, std::nullopt, "staging", Env::staging},
        EnvironmentRule{"storedInvalidIsProduction", BuildFlavor::development, "Staging", "custom", Env::production},
        EnvironmentRule{"storedWins", BuildFlavor::internal, "custom", "staging", Env::custom},
        EnvironmentRule{"nothingIsProduction", BuildFlavor::staging, std::nullopt, std::nullopt, Env::production}),
    [](const ::testing::TestParamInfo<EnvironmentRule>& info) { return std::string(info.param.name); });

TEST_F(MenuBarLoginEnvironmentHandlersTest, PerformanceLogsToggleFromFalse) {
  EXPECT_EQ(call("settings.togglePerformanceLogs").json, "true");
  EXPECT_EQ(call("settings.togglePerformanceLogs").json, "false");
  EXPECT_EQ(defaults_.value(Defaults::Key<bool>("tolvane_enablePerformanceLogs")), false);
}

TEST_F(MenuBarLoginEnvironmentHandlersTest, SecureInputModeIsStoredAndAnswered) {
  EXPECT_EQ(call("settings.setHyperKeySecureInputMode", R"({"enabled":false})").json, "false");
  EXPECT_EQ(defaults_.value(Defaults::Key<bool>("tolvane_HyperKeySecureInputMode")), false);
  EXPECT_EQ(call("settings.setHyperKeySecureInputMode", R"({"enabled":true})").json, "true");
  EXPECT_EQ(defaults_.value(Defaults::Key<bool>("tolvane_HyperKeySecureInputMode")), true);
}

}  // namespace
}  // namespace tolvane::testing
